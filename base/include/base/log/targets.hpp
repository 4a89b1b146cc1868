// Log targets of the system's modules. A target is a module path with "::" between its parts; a
// filter directive for "mxc::client" also covers "mxc::client::sync" (see filter.hpp).
#pragma once

#include <string_view>

namespace base::log::targets {

inline constexpr std::string_view kApp = "app";                   // the application (namespace app)
inline constexpr std::string_view kCore = "matrix_core";          // the core
inline constexpr std::string_view kMatrixClient = "mxc::client";  // the Matrix client library
inline constexpr std::string_view kLog = "base::log";  // the log facility's own events
inline constexpr std::string_view kFs = "base::fs";

// Targets of modules still to come (the timeline and key backup of the Matrix client library),
// named here because the default filter already keeps them quiet.
inline constexpr std::string_view kTimelineEventHandler = "mxc::ui::timeline::event_handler";
inline constexpr std::string_view kTimelineStateTransaction =
    "mxc::ui::timeline::state_transaction";
inline constexpr std::string_view kKeyBackup = "mxc::crypto::backup";

}  // namespace base::log::targets

#pragma once
// The front end's reach into the application log and a few application-wide operations:
// front-end log lines and crash reports (clipped to bounded single-line texts), the log folder,
// restart and the edit actions of the focused window. All run synchronously on the main thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/ipc/command_table.hpp"
#include "base/log/level.hpp"

namespace app::commands {

inline constexpr std::string_view kFrontendLogTarget = "app::frontend";
inline constexpr std::string_view kFrontendCrashTarget = "app::frontend_crash";
inline constexpr std::size_t kFrontendMessageLimit = 8192;

// One front-end crash report; every field may be missing.
struct FrontendCrashReport {
  std::string source;
  std::string message;
  std::optional<std::string> stack;
  std::optional<std::string> component_stack;
  std::string route;
  std::string window_label;
  std::string app_version;
  std::string platform;
};

// CR and LF each become a space; a text longer than `limit` bytes is cut at the last character
// boundary at or before `limit` and ends with "…".
std::string clip_log_text(std::string_view text, std::size_t limit);

// "debug", "warn"/"warning" and "error" after White_Space trimming and ASCII lower-casing; info
// for everything else.
base::log::Level frontend_log_level(std::string_view text);

// app_log_frontend, app_log_crash, app_open_log_directory, app_restart, edit_clipboard.
void register_app_log_commands(ipc::CommandTable& table);

}  // namespace app::commands

namespace base::json {
template <>
struct Codec<app::commands::FrontendCrashReport> : Record<app::commands::FrontendCrashReport> {
  using R = app::commands::FrontendCrashReport;
  static constexpr std::string_view name = "FrontendCrashReport";
  static constexpr auto fields = Fields{
      field("source", &R::source, defaulted),
      field("message", &R::message, defaulted),
      field("stack", &R::stack, defaulted),
      field("componentStack", &R::component_stack, defaulted),
      field("route", &R::route, defaulted),
      field("windowLabel", &R::window_label, defaulted),
      field("appVersion", &R::app_version, defaulted),
      field("platform", &R::platform, defaulted),
  };
};
extern template struct Record<app::commands::FrontendCrashReport>;
}  // namespace base::json

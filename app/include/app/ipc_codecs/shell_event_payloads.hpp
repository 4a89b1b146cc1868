#pragma once
// The payloads of the shell's own events (windows, menus, sign-in, the tool call detail window, a
// bridge explorer upload) as the pages receive them, so that the front end's contract module
// gives each event's payload its type.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/events/event_payload.hpp"
#include "app/events/events.hpp"
#include "app/ipc_codecs/requests.hpp"
#include "base/json/codec.hpp"

namespace app::ipc {

// The settings section an open request selects: {"section": ...}.
struct SettingsSectionPayload {
  std::string section;
};

// How much of a bridge explorer upload has been sent, to the window that started it.
struct BridgeExplorerUploadProgress {
  std::string upload_id;
  std::uint64_t uploaded = 0;
  std::uint64_t total = 0;
};

// Calls `visit` with the events::EventPayload of each of the shell's events.
template <class Visit>
void for_each_event_payload(Visit&& visit) {
  using events::EventPayload;
  namespace e = events;
  for (std::string_view name :
       {e::kLoginCompleting, e::kScreenCaptureShortcut, e::kUpstreamReauthCallbackLoaded,
        e::kUpstreamReauthWindowClosed, e::kEditUndo, e::kEditRedo, e::kEditSelectAll}) {
    visit(EventPayload<void>{name});
  }
  // The window's new title.
  visit(EventPayload<std::string>{e::kWindowTitleChanged});
  // Whether the window now has the focus.
  visit(EventPayload<bool>{e::kWindowFocusChanged});
  visit(EventPayload<SettingsSectionPayload>{e::kSettingsOpenSection});
  visit(EventPayload<ToolCallDetailPayload>{e::kToolCallDetailUpdated});
  // The session id of the call whose detail window closed.
  visit(EventPayload<std::string>{e::kToolCallDetailClosed});
  visit(EventPayload<BridgeExplorerUploadProgress>{e::kBridgeExplorerUploadProgress});
}

}  // namespace app::ipc

namespace base::json {

template <>
struct Codec<app::ipc::SettingsSectionPayload> : Record<app::ipc::SettingsSectionPayload> {
  using R = app::ipc::SettingsSectionPayload;
  static constexpr std::string_view name = "SettingsSectionPayload";
  static constexpr auto fields = Fields{field("section", &R::section)};
};
extern template struct Record<app::ipc::SettingsSectionPayload>;

template <>
struct Codec<app::ipc::BridgeExplorerUploadProgress>
    : Record<app::ipc::BridgeExplorerUploadProgress> {
  using R = app::ipc::BridgeExplorerUploadProgress;
  static constexpr std::string_view name = "BridgeExplorerUploadProgress";
  static constexpr auto fields = Fields{
      field("uploadId", &R::upload_id),
      field("uploaded", &R::uploaded),
      field("total", &R::total),
  };
};
extern template struct Record<app::ipc::BridgeExplorerUploadProgress>;

}  // namespace base::json

#pragma once
// What the shell exchanges with its own windows: the saved window-state document, and the
// organisation selection, screen capture payload, HTML preview tab strip and pending meeting
// invitations written for pages and events.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/contacts/contacts.hpp"

namespace app::ipc {

// One entry of ".window-state.json" (snake_case keys; further keys of the store are skipped).
struct PersistedWindowState {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool maximized = false;
  bool fullscreen = false;
  std::optional<std::string> monitor_name;

  friend bool operator==(const PersistedWindowState&, const PersistedWindowState&) = default;
};

struct WindowStateDocument {
  std::map<std::string, PersistedWindowState> windows;
  // Labels whose entry could not be read, with the reason; the other entries still count.
  std::vector<std::pair<std::string, std::string>> skipped;
};

// Reads the document: not an object (or not JSON) is an error; an unreadable entry is skipped and
// reported, so one damaged window does not cost the others their saved state. A label given twice
// keeps its later entry.
std::expected<WindowStateDocument, std::string> read_window_state_document(std::string_view text);

struct OrganizationSelection {
  matrix_core::OrganizationOption current;
  std::vector<matrix_core::OrganizationOption> organizations;
};

struct ScreenCapturePayload {
  std::string session_id;
  std::string data_url;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale_factor = 1.0;
  bool show_magnifier = false;
};

struct HtmlPreviewTabPayload {
  std::uint64_t tab_id = 0;
  std::string label;
  std::string title;
  std::string path;
  std::string notice;
  std::string src;
};

struct HtmlPreviewTabsPayload {
  std::vector<HtmlPreviewTabPayload> tabs;
  std::optional<std::uint64_t> active_tab_id;
  bool pinnable = false;
  bool pinned = false;
  std::string pin_label;
  std::string unpin_label;
};

struct MeetingInvitation {
  std::optional<std::string> room_id;
  std::string event_id;
  std::string sender_id;
  std::string sender_display_name;
  std::string code;
  std::string join_url;
  std::optional<std::uint64_t> expires_in_seconds;  // key left out when absent
};

}  // namespace app::ipc

namespace base::json {

template <>
struct Codec<app::ipc::PersistedWindowState> : Record<app::ipc::PersistedWindowState> {
  using R = app::ipc::PersistedWindowState;
  static constexpr std::string_view name = "PersistedWindowState";
  static constexpr auto fields = Fields{
      field("width", &R::width),
      field("height", &R::height),
      field("x", &R::x),
      field("y", &R::y),
      field("maximized", &R::maximized),
      field("fullscreen", &R::fullscreen),
      field("monitor_name", &R::monitor_name, defaulted),
  };
};
extern template struct Record<app::ipc::PersistedWindowState>;

template <>
struct Codec<app::ipc::OrganizationSelection> : Record<app::ipc::OrganizationSelection> {
  using R = app::ipc::OrganizationSelection;
  static constexpr std::string_view name = "OrganizationSelection";
  static constexpr auto fields = Fields{
      field("current", &R::current),
      field("organizations", &R::organizations),
  };
};
extern template struct Record<app::ipc::OrganizationSelection>;

template <>
struct Codec<app::ipc::ScreenCapturePayload> : Record<app::ipc::ScreenCapturePayload> {
  using R = app::ipc::ScreenCapturePayload;
  static constexpr std::string_view name = "ScreenCapturePayload";
  static constexpr auto fields = Fields{
      field("sessionId", &R::session_id),
      field("dataUrl", &R::data_url),
      field("width", &R::width),
      field("height", &R::height),
      field("scaleFactor", &R::scale_factor),
      // Absent (the capture page's result) reads as false.
      field("showMagnifier", &R::show_magnifier, defaulted),
  };
};
extern template struct Record<app::ipc::ScreenCapturePayload>;

template <>
struct Codec<app::ipc::HtmlPreviewTabPayload> : Record<app::ipc::HtmlPreviewTabPayload> {
  using R = app::ipc::HtmlPreviewTabPayload;
  static constexpr std::string_view name = "HtmlPreviewTabPayload";
  static constexpr auto fields = Fields{
      field("tabId", &R::tab_id), field("label", &R::label),   field("title", &R::title),
      field("path", &R::path),    field("notice", &R::notice), field("src", &R::src),
  };
};
extern template struct Record<app::ipc::HtmlPreviewTabPayload>;

template <>
struct Codec<app::ipc::HtmlPreviewTabsPayload> : Record<app::ipc::HtmlPreviewTabsPayload> {
  using R = app::ipc::HtmlPreviewTabsPayload;
  static constexpr std::string_view name = "HtmlPreviewTabsPayload";
  static constexpr auto fields = Fields{
      field("tabs", &R::tabs),          field("activeTabId", &R::active_tab_id),
      field("pinnable", &R::pinnable),  field("pinned", &R::pinned),
      field("pinLabel", &R::pin_label), field("unpinLabel", &R::unpin_label),
  };
};
extern template struct Record<app::ipc::HtmlPreviewTabsPayload>;

template <>
struct Codec<app::ipc::MeetingInvitation> : Record<app::ipc::MeetingInvitation> {
  using R = app::ipc::MeetingInvitation;
  static constexpr std::string_view name = "MeetingInvitation";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("eventId", &R::event_id),
      field("senderId", &R::sender_id),
      field("senderDisplayName", &R::sender_display_name),
      field("code", &R::code),
      field("joinUrl", &R::join_url),
      field("expiresInSeconds", &R::expires_in_seconds, omit_when_absent),
  };
};
extern template struct Record<app::ipc::MeetingInvitation>;

}  // namespace base::json

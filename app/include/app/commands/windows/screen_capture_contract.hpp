#pragma once
// The typed contract of the screen capture commands: the capture started from the main window
// (answering the captured region, or a payload without an image when the user cancelled), and
// the calls of the capture overlays' pages.

#include <optional>
#include <string>

#include "app/ipc/typed_command.hpp"
#include "app/ipc_codecs/window_payloads.hpp"
#include "base/json/codec.hpp"

namespace app::commands::screen_capture_contract {

struct OpenRequest {
  std::optional<bool> hide_main_window;
};

struct SessionRequest {
  std::string session_id;
};

struct CompleteRequest {
  ipc::ScreenCapturePayload payload;
};

// The pointer relative to the calling overlay, in logical pixels, and whether it is over it.
struct CursorPosition {
  double x = 0;
  double y = 0;
  bool inside = false;
};

inline constexpr ipc::TypedCommand<OpenRequest, ipc::ScreenCapturePayload> kOpen{
    "screen_capture_open"};
inline constexpr ipc::TypedCommand<SessionRequest, void> kReady{"screen_capture_ready"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, CursorPosition> kCursorPosition{
    "screen_capture_cursor_position"};
inline constexpr ipc::TypedCommand<CompleteRequest, void> kComplete{"screen_capture_complete"};
inline constexpr ipc::TypedCommand<SessionRequest, void> kCancel{"screen_capture_cancel"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kOpen);
  visit(kReady);
  visit(kCursorPosition);
  visit(kComplete);
  visit(kCancel);
}

}  // namespace app::commands::screen_capture_contract

namespace base::json {

template <>
struct Codec<app::commands::screen_capture_contract::OpenRequest>
    : Record<app::commands::screen_capture_contract::OpenRequest> {
  using R = app::commands::screen_capture_contract::OpenRequest;
  static constexpr std::string_view name = "ScreenCaptureOpenArgs";
  static constexpr auto fields = Fields{field("hideMainWindow", &R::hide_main_window)};
};
extern template struct Record<app::commands::screen_capture_contract::OpenRequest>;

template <>
struct Codec<app::commands::screen_capture_contract::SessionRequest>
    : Record<app::commands::screen_capture_contract::SessionRequest> {
  using R = app::commands::screen_capture_contract::SessionRequest;
  static constexpr std::string_view name = "ScreenCaptureSessionArgs";
  static constexpr auto fields = Fields{field("sessionId", &R::session_id)};
};
extern template struct Record<app::commands::screen_capture_contract::SessionRequest>;

template <>
struct Codec<app::commands::screen_capture_contract::CompleteRequest>
    : Record<app::commands::screen_capture_contract::CompleteRequest> {
  using R = app::commands::screen_capture_contract::CompleteRequest;
  static constexpr std::string_view name = "ScreenCaptureCompleteArgs";
  static constexpr auto fields = Fields{field("payload", &R::payload)};
};
extern template struct Record<app::commands::screen_capture_contract::CompleteRequest>;

template <>
struct Codec<app::commands::screen_capture_contract::CursorPosition>
    : Record<app::commands::screen_capture_contract::CursorPosition> {
  using R = app::commands::screen_capture_contract::CursorPosition;
  static constexpr std::string_view name = "ScreenCaptureCursorPosition";
  static constexpr auto fields = Fields{
      field("x", &R::x),
      field("y", &R::y),
      field("inside", &R::inside),
  };
};
extern template struct Record<app::commands::screen_capture_contract::CursorPosition>;

}  // namespace base::json

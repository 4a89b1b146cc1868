/*
 * Pairs each window command's name with a request struct and an answer type, and gives each
 * request struct defined here the JSON codec that maps its members to the page's camelCase keys. A
 * call's arguments are one JSON object: most structs only wrap a type from window_requests.hpp
 * under "payload" or "request", and commands without arguments use ipc::NoArgs. Everything is a
 * compile-time constant or a plain type, with no shared state. A new command needs its constant,
 * its line in `for_each_command` and, when it takes arguments, a struct with its codec and extern
 * declaration; these have to change together.
 */
#pragma once
// The typed contract of the auxiliary windows' commands: the opening commands (each answers
// null once its window is open or has its payload), the main window brought forward, a window's
// own pin (answering the state it has now), the tool-call detail window's update (true when the
// open window took it) and the media preview's close finished by its page.

#include <cstdint>
#include <optional>
#include <string>

#include "app/commands/windows/window_requests.hpp"
#include "app/ipc/typed_command.hpp"
#include "app/ipc_codecs/requests.hpp"
#include "base/json/codec.hpp"

namespace app::commands::window_contract {

// The extra level mirrors the JSON: the arguments are {"payload": {"title": ..., "diff": ...}}, so
// the code view's own keys sit one level down, not beside "payload".
struct OpenCodeViewWindowArgs {
  CodeViewPayload payload;
};

// Wrapped under "request", where the code view and the media preview use "payload". The key
// belongs to the command's contract, so making the two alike here would also mean changing the
// page's call.
struct OpenEventSourceWindowArgs {
  EventSourceWindowRequest request;
};

struct OpenMediaPreviewWindowArgs {
  MediaPreviewPayload payload;
};

// Without a request (or a workspace in it) the open window only comes forward.
struct OpenMinutesWindowArgs {
  // Absence is possible at two levels: no request at all, or a request whose `workspace_id` is
  // empty. Check the outer optional before reading the inner one.
  std::optional<OpenMinutesWindowRequest> request;
};

struct OpenScheduleWindowArgs {
  OpenScheduleWindowRequest request;
};

// The section is an argument in its own right, without a wrapping request object.
// `open_settings_window_internal` takes the same optional, and sends "settings:open-section" only
// when a section is given.
struct OpenSettingsWindowArgs {
  std::optional<std::string> section;
};

struct OpenTaskBoardWindowArgs {
  OpenTaskBoardWindowRequest request;
};

struct OpenBridgeExplorerWindowArgs {
  OpenBridgeExplorerWindowRequest request;
};

// The payload names its session and revision; the keys of the same names beside it are
// accepted and not read.
struct OpenToolCallDetailWindowArgs {
  ipc::ToolCallDetailPayload payload;
  // Optional, so a call decodes with or without these two keys. `ToolCallDetailState::open` takes
  // the payload alone, which is why a value here that disagrees with the payload has no effect.
  std::optional<std::string> session_id;
  std::optional<std::uint64_t> revision;
};

// Carries a whole payload again, not a difference. It is measured against the session held by
// `ToolCallDetailState`: with revision 5 shown, another 5 is refused and a 6 of the same session
// is taken, unless the shown status is already final.
struct UpdateToolCallDetailWindowArgs {
  ipc::ToolCallDetailPayload payload;
};

struct OpenWexelTaskListWindowArgs {
  OpenWexelTaskListWindowRequest request;
};

struct OpenWexelTaskDetailWindowArgs {
  OpenWexelTaskDetailWindowRequest request;
};

// Names no window: the pin applies to the window that makes the call, so a page cannot pin another
// one through these arguments.
struct SetWindowPinArgs {
  bool pinned = false;
};

// In each constant the first template argument is the type of the arguments and the second that of
// the answer, `void` where there is nothing to return. The text is the name the page calls by;
// renaming the constant touches C++ only, while changing the text breaks the callers.
inline constexpr ipc::TypedCommand<OpenBridgeExplorerWindowArgs, void> kOpenBridgeExplorerWindow{
    "open_bridge_explorer_window"};
inline constexpr ipc::TypedCommand<OpenCodeViewWindowArgs, void> kOpenCodeViewWindow{
    "open_code_view_window"};
inline constexpr ipc::TypedCommand<OpenEventSourceWindowArgs, void> kOpenEventSourceWindow{
    "open_event_source_window"};
inline constexpr ipc::TypedCommand<OpenMediaPreviewWindowArgs, void> kOpenMediaPreviewWindow{
    "open_media_preview_window"};
inline constexpr ipc::TypedCommand<OpenMinutesWindowArgs, void> kOpenMinutesWindow{
    "open_minutes_window"};
inline constexpr ipc::TypedCommand<OpenScheduleWindowArgs, void> kOpenScheduleWindow{
    "open_schedule_window"};
inline constexpr ipc::TypedCommand<OpenSettingsWindowArgs, void> kOpenSettingsWindow{
    "open_settings_window"};
inline constexpr ipc::TypedCommand<OpenTaskBoardWindowArgs, void> kOpenTaskBoardWindow{
    "open_task_board_window"};
inline constexpr ipc::TypedCommand<OpenToolCallDetailWindowArgs, void> kOpenToolCallDetailWindow{
    "open_tool_call_detail_window"};
inline constexpr ipc::TypedCommand<OpenWexelTaskDetailWindowArgs, void> kOpenWexelTaskDetailWindow{
    "open_wexel_task_detail_window"};
inline constexpr ipc::TypedCommand<OpenWexelTaskListWindowArgs, void> kOpenWexelTaskListWindow{
    "open_wexel_task_list_window"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, void> kFocusMainWindow{"focus_main_window"};
inline constexpr ipc::TypedCommand<SetWindowPinArgs, bool> kSetWindowPin{"set_window_pin"};
// Reads the pin without changing it. A window that accepts pins also gets its stored state at
// creation through the `__MessengerWindowPinned__` global, which covers the time before this
// command answers.
inline constexpr ipc::TypedCommand<ipc::NoArgs, bool> kWindowPinState{"window_pin_state"};
inline constexpr ipc::TypedCommand<UpdateToolCallDetailWindowArgs, bool> kUpdateToolCallDetailWindow{
    "update_tool_call_detail_window"};
// Second half of the media preview's close: the window's first close request is handed to the page
// when it listens, and the page calls this once it is done. A page that never calls it does not
// keep the window open for good, since a repeated close request destroys the window.
inline constexpr ipc::TypedCommand<ipc::NoArgs, void> kCompleteMediaPreviewClose{
    "complete_media_preview_close"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  // The calls run one after another on the same `visit` object, so a visitor can collect state
  // across them. Each constant has its own type, so the visitor must accept them all, for example
  // a lambda with an `auto` parameter. A command left out here still compiles but is missed by
  // whatever walks the family.
  visit(kOpenBridgeExplorerWindow);
  visit(kOpenCodeViewWindow);
  visit(kOpenEventSourceWindow);
  visit(kOpenMediaPreviewWindow);
  visit(kOpenMinutesWindow);
  visit(kOpenScheduleWindow);
  visit(kOpenSettingsWindow);
  visit(kOpenTaskBoardWindow);
  visit(kOpenToolCallDetailWindow);
  visit(kOpenWexelTaskDetailWindow);
  visit(kOpenWexelTaskListWindow);
  visit(kFocusMainWindow);
  visit(kSetWindowPin);
  visit(kWindowPinState);
  visit(kUpdateToolCallDetailWindow);
  visit(kCompleteMediaPreviewClose);
}

}  // namespace app::commands::window_contract

namespace base::json {

// The codecs have to live in base::json, where the primary template is. A specialisation must be
// declared before anything instantiates `Codec` for its type, so code that encodes or decodes
// these arguments belongs after this block, and `TypedCommand` must not need the codec merely to
// define the constants above.
template <>
struct Codec<app::commands::window_contract::OpenCodeViewWindowArgs>
    : Record<app::commands::window_contract::OpenCodeViewWindowArgs> {
  using R = app::commands::window_contract::OpenCodeViewWindowArgs;
  static constexpr std::string_view name = "OpenCodeViewWindowArgs";
  // Each entry ties a JSON key to a member pointer. The key is the contract with the page and the
  // member name is not, so a member can be renamed freely as long as its key text stays.
  static constexpr auto fields = Fields{
      field("payload", &R::payload),
  };
};
// Keeps each including source file from instantiating the record's code again. In return, exactly
// one source file must hold the matching `template struct` definition; a new record declared this
// way without one fails at link time.
extern template struct Record<app::commands::window_contract::OpenCodeViewWindowArgs>;

template <>
struct Codec<app::commands::window_contract::OpenEventSourceWindowArgs>
    : Record<app::commands::window_contract::OpenEventSourceWindowArgs> {
  using R = app::commands::window_contract::OpenEventSourceWindowArgs;
  static constexpr std::string_view name = "OpenEventSourceWindowArgs";
  static constexpr auto fields = Fields{
      field("request", &R::request),
  };
};
extern template struct Record<app::commands::window_contract::OpenEventSourceWindowArgs>;

template <>
struct Codec<app::commands::window_contract::OpenMediaPreviewWindowArgs>
    : Record<app::commands::window_contract::OpenMediaPreviewWindowArgs> {
  using R = app::commands::window_contract::OpenMediaPreviewWindowArgs;
  static constexpr std::string_view name = "OpenMediaPreviewWindowArgs";
  static constexpr auto fields = Fields{
      field("payload", &R::payload),
  };
};
extern template struct Record<app::commands::window_contract::OpenMediaPreviewWindowArgs>;

template <>
struct Codec<app::commands::window_contract::OpenMinutesWindowArgs>
    : Record<app::commands::window_contract::OpenMinutesWindowArgs> {
  using R = app::commands::window_contract::OpenMinutesWindowArgs;
  static constexpr std::string_view name = "OpenMinutesWindowArgs";
  // The member is optional and the field carries no marker, the same form as the other optional
  // members in these codecs.
  static constexpr auto fields = Fields{
      field("request", &R::request),
  };
};
extern template struct Record<app::commands::window_contract::OpenMinutesWindowArgs>;

template <>
struct Codec<app::commands::window_contract::OpenScheduleWindowArgs>
    : Record<app::commands::window_contract::OpenScheduleWindowArgs> {
  using R = app::commands::window_contract::OpenScheduleWindowArgs;
  static constexpr std::string_view name = "OpenScheduleWindowArgs";
  static constexpr auto fields = Fields{
      field("request", &R::request),
  };
};
extern template struct Record<app::commands::window_contract::OpenScheduleWindowArgs>;

template <>
struct Codec<app::commands::window_contract::OpenSettingsWindowArgs>
    : Record<app::commands::window_contract::OpenSettingsWindowArgs> {
  using R = app::commands::window_contract::OpenSettingsWindowArgs;
  static constexpr std::string_view name = "OpenSettingsWindowArgs";
  static constexpr auto fields = Fields{
      field("section", &R::section),
  };
};
extern template struct Record<app::commands::window_contract::OpenSettingsWindowArgs>;

template <>
struct Codec<app::commands::window_contract::OpenTaskBoardWindowArgs>
    : Record<app::commands::window_contract::OpenTaskBoardWindowArgs> {
  using R = app::commands::window_contract::OpenTaskBoardWindowArgs;
  static constexpr std::string_view name = "OpenTaskBoardWindowArgs";
  static constexpr auto fields = Fields{
      field("request", &R::request),
  };
};
extern template struct Record<app::commands::window_contract::OpenTaskBoardWindowArgs>;

template <>
struct Codec<app::commands::window_contract::OpenBridgeExplorerWindowArgs>
    : Record<app::commands::window_contract::OpenBridgeExplorerWindowArgs> {
  using R = app::commands::window_contract::OpenBridgeExplorerWindowArgs;
  static constexpr std::string_view name = "OpenBridgeExplorerWindowArgs";
  static constexpr auto fields = Fields{
      field("request", &R::request),
  };
};
extern template struct Record<app::commands::window_contract::OpenBridgeExplorerWindowArgs>;

template <>
struct Codec<app::commands::window_contract::OpenToolCallDetailWindowArgs>
    : Record<app::commands::window_contract::OpenToolCallDetailWindowArgs> {
  using R = app::commands::window_contract::OpenToolCallDetailWindowArgs;
  static constexpr std::string_view name = "OpenToolCallDetailWindowArgs";
  // The two extra keys are listed although their values go unused, so that they remain a declared
  // part of the arguments.
  static constexpr auto fields = Fields{
      field("payload", &R::payload),
      field("sessionId", &R::session_id),
      field("revision", &R::revision),
  };
};
extern template struct Record<app::commands::window_contract::OpenToolCallDetailWindowArgs>;

template <>
struct Codec<app::commands::window_contract::UpdateToolCallDetailWindowArgs>
    : Record<app::commands::window_contract::UpdateToolCallDetailWindowArgs> {
  using R = app::commands::window_contract::UpdateToolCallDetailWindowArgs;
  static constexpr std::string_view name = "UpdateToolCallDetailWindowArgs";
  static constexpr auto fields = Fields{
      field("payload", &R::payload),
  };
};
extern template struct Record<app::commands::window_contract::UpdateToolCallDetailWindowArgs>;

template <>
struct Codec<app::commands::window_contract::OpenWexelTaskListWindowArgs>
    : Record<app::commands::window_contract::OpenWexelTaskListWindowArgs> {
  using R = app::commands::window_contract::OpenWexelTaskListWindowArgs;
  static constexpr std::string_view name = "OpenWexelTaskListWindowArgs";
  static constexpr auto fields = Fields{
      field("request", &R::request),
  };
};
extern template struct Record<app::commands::window_contract::OpenWexelTaskListWindowArgs>;

// The inner request has its own codec in window_requests.hpp, which is included above and
// therefore declared before this one refers to it.
template <>
struct Codec<app::commands::window_contract::OpenWexelTaskDetailWindowArgs>
    : Record<app::commands::window_contract::OpenWexelTaskDetailWindowArgs> {
  using R = app::commands::window_contract::OpenWexelTaskDetailWindowArgs;
  static constexpr std::string_view name = "OpenWexelTaskDetailWindowArgs";
  static constexpr auto fields = Fields{
      field("request", &R::request),
  };
};
extern template struct Record<app::commands::window_contract::OpenWexelTaskDetailWindowArgs>;

template <>
struct Codec<app::commands::window_contract::SetWindowPinArgs>
    : Record<app::commands::window_contract::SetWindowPinArgs> {
  using R = app::commands::window_contract::SetWindowPinArgs;
  static constexpr std::string_view name = "SetWindowPinArgs";
  static constexpr auto fields = Fields{
      field("pinned", &R::pinned),
  };
};
extern template struct Record<app::commands::window_contract::SetWindowPinArgs>;

}  // namespace base::json

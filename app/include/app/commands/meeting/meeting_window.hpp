#pragma once
// The meeting window ("tamsi-meeting"): opening it on the meeting service's pages, the bridge
// that answers the page's callbacks in the application's URL scheme, the meeting-created
// callback, and the two small windows around it (the invitee picker and the member-invite
// window) with the meeting's always-on-top pin.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/core/app_state.hpp"
#include "app/commands/core/meeting_state.hpp"
#include "app/ipc/command_table.hpp"
#include "app/ipc_codecs/meeting_window_request.hpp"
#include "minutes/capture/system_audio_devices.hpp"
#include "base/runtime/task.hpp"
#include "base/url/url.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"

namespace base::http {
class Client;
}  // namespace base::http

namespace app::commands {

inline constexpr double kMeetingWindowWidth = 1040;
inline constexpr double kMeetingWindowHeight = 680;
inline constexpr std::string_view kMeetingOpenBlockedScript =
    "window.dispatchEvent(new CustomEvent('messenger-meeting-open-blocked'));";

// Sets the meeting window's pin to `desired`, keeps the attached picker and the member-invite
// window level with it, and reports the effective state to the page (with `requested`, the state
// the page asked for, if any). Answers the effective state; false without a meeting window.
// On the main thread.
bool apply_meeting_always_on_top(shell::App& app, MeetingState& state, bool desired,
                                 std::optional<bool> requested, bool record);

// The invitee picker over the meeting window (replacing an open one). On the main thread.
matrix_core::CoreResult<void> open_meeting_invitee_picker(shell::App& app);
// A meeting's room id in form: not empty, "!" first and no NUL. Otherwise InvalidArgument
// "meeting room id: {}" with the identifier rule's reason.
matrix_core::CoreResult<void> check_meeting_room_id(std::string_view room_id);
// The invitee picker of a room, without a meeting: always on top. Keys typed into the window
// `opened_from` while the picker opens reach its search. On the main thread.
matrix_core::CoreResult<void> open_room_meeting_invitee_picker_window(
    shell::App& app, std::string_view room_id, std::optional<std::string_view> workspace_id,
    std::optional<std::string_view> opened_from = std::nullopt);
// Destroys the picker; errors are ignored.
void close_meeting_invitee_picker(shell::App& app);
// Destroys the meeting's picker (not one opened from a room) and the member-invite window.
void close_meeting_auxiliary_windows(shell::App& app);
// Opens the member-invite window with `payload_json` (a compact JSON text), or hands the
// payload to the open one.
matrix_core::CoreResult<void> open_meeting_member_invite_window(shell::App& app,
                                                                const std::string& payload_json);

// The meeting-created callback, from a deep link or the meeting window: false when `url` is no
// such callback, true when it was handled, else why it was refused. On the main thread.
std::expected<bool, std::string> handle_meeting_callback(shell::App& app, const base::url::Url& url);

// What the meeting webview's handlers work with, captured when the window is built.
struct MeetingBridgeContext {
  shell::App* app = nullptr;
  std::shared_ptr<AppState> state;
  // The seamless sign-in's flow: the operation that built the window.
  std::string flow;
  // Where the page's sign-in handshake is delivered; empty once delivered.
  std::shared_ptr<OAuthCallbackSlot> handshake;
};

// What the desktop tells the meeting page before it loads: the features it supports and the
// system's default audio devices (`devices_json`, as `minutes::capture::snapshot_json` writes it).
std::string meeting_init_script(std::string_view devices_json);
// Hands the meeting page the system's default audio devices (its global and the DOM event
// "messenger-system-audio-devices-changed") while the meeting window shows a page of
// `meeting_origin`; nothing otherwise. On the main thread.
void push_meeting_audio_devices(shell::App& app, const base::url::Origin& meeting_origin,
                                const minutes::capture::SystemAudioSnapshot& snapshot);

// The meeting context a `ready` callback reports: its code must be the one of the join URL, and
// the join URL must be on the configured meeting origin. Else why not: "Meeting ready code does
// not match join URL", "Meeting origin is unavailable" or "Meeting ready join URL origin does not
// match configuration", checked in that order.
std::expected<void, std::string> validate_meeting_ready_context(std::string_view code, const MeetingState& state,
                                                                const base::url::Url& join_url);

// Every navigation of the meeting webview: https pages by the meeting state's rules, the
// application scheme's callbacks dispatched and never loaded. On the main thread.
shell::NavigationDecision meeting_navigation_handler(MeetingBridgeContext& context,
                                                     const shell::NavigationRequest& request);
// Camera, microphone and screen share only for pages of the meeting service's own origin.
bool meeting_permission_allowed(const MeetingState& state, const shell::PermissionRequest& request);
// Links for a new window go to the system browser when safe; no window is ever created.
shell::NewWindowDecision meeting_new_window_handler(shell::App& app,
                                                    const shell::NavigationRequest& request);

// Brings the open meeting window to the front, refuses while a meeting runs in it, or opens it
// afresh for the request. True when shown, false when superseded or refused.
base::Task<matrix_core::CoreResult<bool>> activate_or_open_meeting_window(
    shell::App& app, std::shared_ptr<AppState> state, ipc::OpenMeetingWindowRequest request);

// A meeting join link that came as a deep link: opened at once when an account is signed in,
// else kept until the next sign-in. Runs as a task; reports only to the log.
void dispatch_meeting_deep_link(shell::App& app, std::string join_url);
// After a session restore or a completed sign-in: opens the meeting of a join link kept meanwhile,
// unless it waited more than five minutes. Runs as a task; reports only to the log.
void replay_pending_meeting_join(shell::App& app);

// Announces a created meeting: the invitation message in its room, mentioning the invitees who
// are members, and personal invitations to the others (to all, without a room). Runs as a task;
// reports only to the log.
void start_meeting_invitation_delivery(shell::App& app, std::string code, std::string join_url,
                                       std::vector<std::string> invitees, std::optional<std::string> room_id);

// Incoming meeting invitations. An invitation whose join link belongs to the configured meeting
// service and whose meeting is not over joins the invitations list; its status is then polled
// until it expires, the meeting ends or it leaves the list. Runs as a task; reports to the log.
void receive_meeting_invitation(shell::App& app, matrix_core::IncomingMeetingInvitation invitation);
// The sender withdrew the invitation of this call.
void withdraw_meeting_invitation(shell::App& app, const std::string& call_id);
// Every pending invitation goes (their polls end), and the invitations window closes.
void clear_meeting_invitations(shell::App& app);
// The same, then `then` on the main thread once the invitations window has been refreshed (closed,
// the list being empty); at once when there is no invitation state.
void clear_meeting_invitations(shell::App& app, std::function<void()> then);

enum class InvitationAvailability { Available, Unavailable, Unknown };
// The join link with the path "/v1/meetings/{code}" and no query or fragment.
std::expected<std::string, std::string> meeting_invitation_status_url(std::string_view join_url, std::string_view code);
// Never fails: every problem is Unknown (and asked again later).
base::Task<InvitationAvailability> query_invitation_availability(base::http::Client& client, std::string status_url);

// `open_meeting_window`, `open_room_meeting_invitee_picker` and `send_meeting_invitation`.
void register_meeting_window_commands(ipc::CommandTable& table);
void register_meeting_invitation_send_commands(ipc::CommandTable& table);
// The meeting application's minutes and meeting records.
void register_meeting_service_commands(ipc::CommandTable& table);

}  // namespace app::commands

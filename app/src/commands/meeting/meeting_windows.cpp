// The meeting window's always-on-top pin and the two windows that open beside it.

#include <atomic>

#include "app/commands/meeting/meeting_auxiliary_windows.hpp"
#include "app/commands/meeting/meeting_window.hpp"
#include "app/commands/windows/auxiliary_window_placement.hpp"
#include "app/commands/windows/typed_ahead.hpp"
#include "app/settings/ui_texts.hpp"
#include "app/tray/tray.hpp"
#include "app/window_entry/window_entry.hpp"
#include "base/json/write.hpp"
#include "base/log/log.hpp"

namespace app::commands {
namespace {

using matrix_core::CoreError;

// Tag under which the log lines of this part are written.
constexpr std::string_view kLog = "app::meeting";
constexpr std::string_view kPickerPage = "pages/meeting-invitee-picker.html";
constexpr std::string_view kMemberInvitePage = "pages/meeting-member-invite.html";
// Serves as initial, minimum and maximum size alike, so both auxiliary windows stay fixed at 920
// by 640.
constexpr shell::Size kSmallWindow{920, 640};

// True while the open invitee picker belongs to the meeting window.
std::atomic<bool> MEETING_INVITEE_PICKER_ATTACHED{false};

// The step text is joined to the shell's message with nothing between them, so callers end it with
// a colon and a space. The result converts to any CoreResult, whatever its value type.
std::unexpected<CoreError> other(std::string_view step, const shell::Error& error) {
  return std::unexpected(CoreError::other(std::string(step) + error.message));
}

// Gathers what both auxiliary windows share. Pin, parent and init scripts are left to the caller,
// who must also place and show the window, because it is built hidden.
shell::WindowOptions small_window(shell::App& app, std::string_view label, std::string_view page,
                                  settings::UiText title) {
  shell::WindowOptions o;
  o.label = std::string(label);
  o.url = shell::WindowUrl::app(std::string(page));
  o.page_tooltips = true;
  o.title = settings::ui_text(app, title);
  o.inner_size = kSmallWindow;
  o.min_inner_size = kSmallWindow;
  o.max_inner_size = kSmallWindow;
  o.resizable = false;
  // Built hidden so that it can be centred first; otherwise it could appear in one place and then
  // jump to another.
  o.visible = false;
  o.on_navigation = window_entry::allow_entry_navigation(std::string(label), std::string(page));
  return o;
}

// A window that isn't open is no error, and a failed destroy is ignored, so callers can use this
// for cleanup without checking anything.
void destroy_if_open(shell::App& app, std::string_view label) {
  if (auto window = app.window(label)) (void)window->destroy();
}

// Reads the pin from the window itself, not from MeetingState. No meeting window, or a failed
// query, counts as not pinned.
bool meeting_pin(shell::Window* meeting) {
  return meeting ? meeting->is_always_on_top().value_or(false) : false;
}

// Over the meeting window the picker belongs to; over the main window without one.
shell::Result<void> center_over_meeting(shell::App& app, shell::Window& window,
                                        shell::Window* meeting) {
  if (meeting) return center_window_over(*meeting, window);
  return position_at_main_window_center(app, window);
}

}  // namespace

// Sets the pin on the meeting window, then passes the outcome to the stored state, the auxiliary
// windows and the meeting page. The return value is the pin in effect, not success: unpinning as
// asked returns false too. Without a meeting window nothing is changed, not even the state.
bool apply_meeting_always_on_top(shell::App& app, MeetingState& state, bool desired,
                                 std::optional<bool> requested, bool record) {
  auto meeting = app.window(kMeetingWindowLabel);
  if (!meeting) {
    base::log::warn(kLog, "meeting window is unavailable for always-on-top update",
                    {{"desired", desired}});
    return false;
  }
  bool effective = desired;
  bool ok = true;
  if (auto r = meeting->set_always_on_top(desired); !r) {
    base::log::warn(kLog, "failed to update Meeting always-on-top",
                    {{"error", r.error().message}, {"desired", desired}});
    // After a failed change the window is asked for its real pin, so everything below follows what
    // the user sees. With desired and requested true, a failed call on an unpinned window reports
    // alwaysOnTop false, ok false, requested true.
    effective = meeting->is_always_on_top().value_or(false);
    ok = false;
  }
  // Without record the window changes but the remembered setting stays as it was.
  if (record) state.set_always_on_top(effective);
  // A picker opened from a room, without a meeting, stays on top whatever the meeting's pin.
  if (MEETING_INVITEE_PICKER_ATTACHED.load()) {
    sync_meeting_auxiliary_window_always_on_top(app, kMeetingInviteePickerLabel, effective);
  }
  sync_meeting_auxiliary_window_always_on_top(app, kMeetingMemberInviteLabel, effective);
  // Only booleans and null go into this JSON, so nothing needs escaping. A null for requested
  // means the caller passed no requested value.
  std::string detail = std::string(R"({"alwaysOnTop":)") + (effective ? "true" : "false") +
                       R"(,"ok":)" + (ok ? "true" : "false") + R"(,"requested":)" +
                       (requested ? (*requested ? "true" : "false") : "null") + "}";
  // The global is set before the event is dispatched, so a listener that reads it sees the new
  // value, and a script that starts listening too late for the event can still find the state
  // there.
  std::string script = std::string("window.__MessengerMeetingAlwaysOnTopState__ = ") +
                       (effective ? "true" : "false") +
                       "; window.dispatchEvent(new CustomEvent('messenger-meeting-always-on-top', "
                       "{ detail: " + detail + " }));";
  // A failure here is only logged, since the pin itself has already been applied.
  if (auto r = meeting->evaluate_script(std::move(script)); !r) {
    base::log::warn(kLog, "failed to report Meeting always-on-top state", {{"error", r.error().message}});
  }
  return effective;
}

// Opens a fresh picker each time, as a child of the meeting window when there is one. It copies
// the meeting's pin at build time; later changes arrive through apply_meeting_always_on_top.
matrix_core::CoreResult<void> open_meeting_invitee_picker(shell::App& app) {
  auto meeting = app.window(kMeetingWindowLabel);
  // The room picker uses the same label, so whichever picker is open has to go before this one is
  // built. This also resets the attached flag, which therefore stays false if the build fails.
  close_meeting_invitee_picker(app);
  auto options = small_window(app, kMeetingInviteePickerLabel, kPickerPage,
                              settings::UiText::MeetingInviteePickerWindowTitle);
  options.always_on_top = meeting_pin(meeting.get());
  if (meeting) options.parent = std::string(kMeetingWindowLabel);
  auto built = app.build_window(std::move(options));
  if (!built) return other("open meeting invitee picker: ", built.error());
  // Set only once the window exists; from here on, pin changes and the closing of the meeting's
  // windows include this picker.
  MEETING_INVITEE_PICKER_ATTACHED.store(meeting != nullptr);
  shell::Window& picker = **built;
  hand_typed_keys(app, {std::string(kMeetingWindowLabel)}, picker.label());
  auto presented = center_over_meeting(app, picker, meeting.get());
  if (presented) presented = tray::activate_window(picker);
  if (!presented) {
    // A picker that can't be placed or activated is destroyed, so no hidden window keeps the label
    // and the flag doesn't stay set.
    close_meeting_invitee_picker(app);
    return other("present meeting invitee picker: ", presented.error());
  }
  base::log::info(kLog, "presented meeting invitee picker");
  return {};
}

// Uses the same label and page as the meeting's picker, so opening one replaces the other. What
// differs is the injected room payload, the missing parent and the fixed pin.
matrix_core::CoreResult<void> open_room_meeting_invitee_picker_window(
    shell::App& app, std::string_view room_id, std::optional<std::string_view> workspace_id,
    std::optional<std::string_view> opened_from) {
  close_meeting_invitee_picker(app);
  // Strings go through the JSON writer because the payload becomes script source. A missing
  // workspace is written as null: room "!a:b" alone gives {"roomId":"!a:b","workspaceId":null}.
  std::string payload = R"({"roomId":)";
  base::json::write_string(payload, room_id);
  payload += R"(,"workspaceId":)";
  if (workspace_id) {
    base::json::write_string(payload, *workspace_id);
  } else {
    payload += "null";
  }
  payload += '}';
  auto options = small_window(app, kMeetingInviteePickerLabel, kPickerPage,
                              settings::UiText::MeetingInviteePickerWindowTitle);
  options.always_on_top = true;
  options.init_scripts.push_back("window.__MessengerRoomMeetingInviteePicker__ = " + payload + ";");
  auto built = app.build_window(std::move(options));
  if (!built) return other("open room meeting invitee picker: ", built.error());
  shell::Window& picker = **built;
  std::vector<std::string> from;
  // Without an opening window the list stays empty.
  if (opened_from) from.emplace_back(*opened_from);
  hand_typed_keys(app, from, picker.label());
  auto shown = picker.center();
  if (shown) shown = picker.show();
  if (shown) shown = picker.focus();
  if (!shown) return other("open room meeting invitee picker: ", shown.error());
  // Marks the picker as not the meeting's own, so close_meeting_auxiliary_windows leaves it open
  // when it closes the rest.
  MEETING_INVITEE_PICKER_ATTACHED.store(false);
  return {};
}

// Closes either kind of picker, attached or not. The flag is cleared first, so a pin update
// arriving meanwhile no longer targets the window being destroyed.
void close_meeting_invitee_picker(shell::App& app) {
  MEETING_INVITEE_PICKER_ATTACHED.store(false);
  destroy_if_open(app, kMeetingInviteePickerLabel);
}

void close_meeting_auxiliary_windows(shell::App& app) {
  // Reads and clears the flag in one atomic step, so of two concurrent callers only one acts on
  // it. A picker opened from a room has the flag false and survives.
  if (MEETING_INVITEE_PICKER_ATTACHED.exchange(false)) destroy_if_open(app, kMeetingInviteePickerLabel);
  destroy_if_open(app, kMeetingMemberInviteLabel);
}

// Reuses the window if it is open, otherwise builds one. The json text is pasted into script
// source unquoted, so it must already be one complete serialized value.
matrix_core::CoreResult<void> open_meeting_member_invite_window(shell::App& app,
                                                                const std::string& json) {
  auto meeting = app.window(kMeetingWindowLabel);
  if (auto open = app.window(kMeetingMemberInviteLabel)) {
    hand_typed_keys(app, {std::string(kMeetingWindowLabel)}, open->label());
    // The && test skips the call when the page has not defined its receiver, instead of raising a
    // script error.
    if (auto r = open->evaluate_script("window.__MessengerMeetingMemberInvite_receive__ && "
                                       "window.__MessengerMeetingMemberInvite_receive__(" + json + ");");
        !r) {
      return other("update Meeting member invite window: ", r.error());
    }
    if (auto r = open->unminimize(); !r) return other("restore Meeting member invite window: ", r.error());
    if (auto r = center_over_meeting(app, *open, meeting.get()); !r) {
      return other("position Meeting member invite window: ", r.error());
    }
    // Unlike the steps before it, this one reports no outcome, so the function succeeds once the
    // window is restored and positioned.
    tray::activate_window_lossy(*open);
    return {};
  }
  auto options = small_window(app, kMeetingMemberInviteLabel, kMemberInvitePage,
                              settings::UiText::MeetingMemberInviteWindowTitle);
  options.always_on_top = meeting_pin(meeting.get());
  if (meeting) options.parent = std::string(kMeetingWindowLabel);
  // A new page has no receiver to call yet, so its first payload is left in a global for it to
  // pick up.
  options.init_scripts.push_back("window.__MessengerMeetingMemberInvite_initialPayload__ = " + json + ";");
  auto built = app.build_window(std::move(options));
  if (!built) return other("open Meeting member invite window: ", built.error());
  shell::Window& window = **built;
  hand_typed_keys(app, {std::string(kMeetingWindowLabel)}, window.label());
  // Each step runs only if the one before succeeded, so the error returned is that of the first
  // step that failed.
  auto shown = center_over_meeting(app, window, meeting.get());
  if (shown) shown = window.show();
  if (shown) shown = window.focus();
  if (!shown) return other("open Meeting member invite window: ", shown.error());
  return {};
}

}  // namespace app::commands

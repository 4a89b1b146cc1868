/*
 * Answers the commands sent by the invitation list window and the two windows for choosing
 * invitees. Each handler first checks that the call comes from its own window. The list commands
 * work on the shared invitation state and refresh the window after a change. The completing
 * commands normalise the invitees, store them in the meeting state and then raise a DOM event in
 * the meeting window; cancelling just closes the picker.
 */
#include "app/commands/meeting/meeting_invitation_commands.hpp"

#include "app/commands/core/app_state.hpp"
#include "app/commands/core/meeting_state.hpp"
#include "app/commands/meeting/meeting_contract.hpp"
#include "app/ipc/error_object.hpp"
#include "app/ipc_codecs/shell_payloads.hpp"
#include "base/json/write.hpp"
#include "base/text/text.hpp"

namespace app::commands {
namespace {

using ipc::Call;
namespace mc = meeting_contract;
using matrix_core::CoreError;

constexpr std::string_view kPickerLabel = "meeting-invitee-picker";
constexpr std::string_view kMemberInviteLabel = "meeting-member-invite";

// Packs a CoreError as JSON text, for the errors raised or passed on here as CoreError; failures
// to find the calling window or the state go through ipc::fail_text instead.
std::unexpected<std::string> failure(const CoreError& error) {
  return std::unexpected(ipc::error_object_json(error));
}

// The calling window when its label is `label`; otherwise the failure answer (JSON) to give.
std::expected<std::shared_ptr<shell::Window>, std::string> own_window(Call& call,
                                                                     std::string_view label,
                                                                     std::string_view refusal) {
  auto window = call.calling_window();
  if (!window) return ipc::fail_text(window.error());
  // The label decides who may use a command: a call from another window is answered with the
  // caller's refusal text as an invalid argument.
  if ((*window)->label() != label) {
    return failure(CoreError::invalid_argument(std::string(refusal)));
  }
  return std::move(*window);
}

// The detail is pasted into the script unchanged, so it must already be JSON text. For example, []
// yields { detail: [] }, which the page receives as an array and not as a string.
std::string hand_back_script(std::string_view detail) {
  return "window.dispatchEvent(new CustomEvent('messenger-meeting-invitees-selected', { detail: " +
         std::string(detail) + " }));";
}

// Runs the hand-back in the meeting window; `notify` names the step in the error.
matrix_core::CoreResult<void> hand_back(shell::App& app, std::string_view detail,
                                        std::string_view notify) {
  // The window is looked up at the moment of the hand-back, so one closed while the user was
  // choosing becomes an error, not a silent loss.
  auto meeting = app.window(kMeetingWindowLabel);
  if (!meeting) return std::unexpected(CoreError::other("meeting window is unavailable"));
  if (auto r = meeting->evaluate_script(hand_back_script(detail)); !r) {
    return std::unexpected(CoreError::other(std::string(notify) + r.error().message));
  }
  return {};
}

// Shared by cancelling and completing, so a picker that cannot be destroyed is reported the same
// way from both.
ipc::Reply<void> close_picker(shell::Window& picker) {
  if (auto r = picker.destroy(); !r) {
    return failure(CoreError::other("close meeting invitee picker: " + r.error().message));
  }
  return {};
}

ipc::Reply<mc::Invitations> meeting_invitation_window_ready(Call& call, ipc::NoArgs) {
  auto window = own_window(call, kMeetingInvitationsLabel,
                           "meeting invitation readiness is only available to its window");
  if (!window) return std::unexpected(std::move(window.error()));
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  MeetingInvitationState& invitations = *(*state)->meeting_invitations;
  // Readiness is recorded before the refresh, so the refresh already sees a window that is marked
  // ready. The snapshot is taken last and becomes the reply.
  invitations.mark_window_ready();
  refresh_meeting_invitation_window(call.app, invitations);
  return invitations.snapshot();
}

// Reads the list without marking the window ready or refreshing it, so it can be repeated without
// changing state.
ipc::Reply<mc::Invitations> meeting_invitation_snapshot(Call& call, ipc::NoArgs) {
  auto window = own_window(call, kMeetingInvitationsLabel,
                           "meeting invitation snapshot is only available to its window");
  if (!window) return std::unexpected(std::move(window.error()));
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  return (*state)->meeting_invitations->snapshot();
}

ipc::Reply<bool> meeting_invitation_dismiss(Call& call, mc::DismissInvitationRequest given) {
  auto window = own_window(call, kMeetingInvitationsLabel,
                           "meeting invitation dismissal is only available to its window");
  if (!window) return std::unexpected(std::move(window.error()));
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  MeetingInvitationState& invitations = *(*state)->meeting_invitations;
  // Dismissing an event that is not in the list gives false and skips the refresh; that is an
  // ordinary answer, not an error.
  const bool removed = invitations.dismiss_event(given.event_id);
  if (removed) refresh_meeting_invitation_window(call.app, invitations);
  return removed;
}

ipc::Reply<void> cancel_meeting_invitee_selection(Call& call, ipc::NoArgs) {
  auto window = own_window(call, kPickerLabel,
                           "meeting invitee selection can only be cancelled by its window");
  if (!window) return std::unexpected(std::move(window.error()));
  return close_picker(**window);
}

// The order is check, store, notify, close. An early return at any step leaves the picker open, so
// the user can try again; a failed notification also leaves the stored selection in place.
ipc::Reply<void> complete_meeting_invitee_selection(Call& call, mc::InviteesRequest given) {
  auto window = own_window(call, kPickerLabel,
                           "meeting invitee selection can only be completed by its window");
  if (!window) return std::unexpected(std::move(window.error()));
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  // An empty list is refused before normalisation, so it never replaces a selection stored
  // earlier.
  if (given.invitees.empty()) {
    return failure(CoreError::invalid_argument("meeting invitees must contain at least one user"));
  }
  auto normal = normalize_meeting_invitees(given.invitees);
  if (!normal) return failure(normal.error());
  if (auto stored = (*state)->meeting->select_creation_invitees(*normal); !stored) {
    return failure(stored.error());
  }
  // Stored first: a meeting window that cannot be told still finds the selection.
  if (auto told = hand_back(call.app, base::json::to_json(*normal),
                            "notify meeting invitee selection: ");
      !told) {
    return failure(told.error());
  }
  return close_picker(**window);
}

// Adds invitees to a meeting already under way. The operation id ties the selection to one
// invitation operation and is stored with it, then sent back to the meeting window along with the
// invitees.
ipc::Reply<void> complete_active_meeting_invitee_selection(Call& call, mc::ActiveInviteesRequest given) {
  auto window = own_window(call, kMemberInviteLabel,
                           "active meeting invitee selection can only be completed by its window");
  if (!window) return std::unexpected(std::move(window.error()));
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  // Trimming serves the check alone: an id of only spaces is refused, while an accepted id is
  // recorded exactly as given.
  if (base::text::trim(given.operation_id).empty()) {
    return failure(CoreError::invalid_argument("meeting invitation operation is required"));
  }
  auto normal = normalize_meeting_invitees(given.invitees);
  if (!normal) return failure(normal.error());
  // Tested after normalisation, so a list that normalises to nothing is refused as well as one
  // that arrived empty.
  if (normal->empty()) {
    return failure(CoreError::invalid_argument("meeting invitees must contain at least one user"));
  }
  MeetingState& meeting = *(*state)->meeting;
  if (auto stored = meeting.record_active_invitation_invitees(given.operation_id, *normal); !stored) {
    return failure(stored.error());
  }
  // The context is read back from the state after recording, so the event carries what the state
  // holds and not the raw request.
  auto active = meeting.active_invitation_context();
  if (!active) return failure(active.error());
  const auto& context = *active;
  // There are two layers here: the outer result reports a failed read, the inner optional a read
  // that found no active context.
  if (!context) {
    return failure(CoreError::other("active meeting invitation context is unavailable"));
  }
  // Written from a JSON value: every object's keys in sorted order, the invitees' included.
  const std::string detail =
      ipc::invitee_selection_value(context->invitees, context->operation_id).to_string();
  if (auto told = hand_back(call.app, detail, "notify active meeting invitees: "); !told) {
    return failure(told.error());
  }
  // This window is not closed here, unlike the picker after a completed creation selection.
  return {};
}

}  // namespace

void register_meeting_invitation_commands(ipc::CommandTable& table) {
  table.add(mc::kInvitationWindowReady, meeting_invitation_window_ready);
  table.add(mc::kInvitationSnapshot, meeting_invitation_snapshot);
  table.add(mc::kDismissInvitation, meeting_invitation_dismiss);
  table.add(mc::kCancelInviteeSelection, cancel_meeting_invitee_selection);
  table.add(mc::kCompleteInviteeSelection, complete_meeting_invitee_selection);
  table.add(mc::kCompleteActiveInviteeSelection, complete_active_meeting_invitee_selection);
}

}  // namespace app::commands

template struct base::json::Record<app::commands::meeting_contract::DismissInvitationRequest>;
template struct base::json::Record<app::commands::meeting_contract::InviteesRequest>;
template struct base::json::Record<app::commands::meeting_contract::ActiveInviteesRequest>;
template struct base::json::Record<app::commands::meeting_contract::SendInvitationRequest>;
template struct base::json::Record<app::commands::meeting_contract::OpenMeetingRequest>;
template struct base::json::Record<app::commands::meeting_contract::RoomPickerRequest>;

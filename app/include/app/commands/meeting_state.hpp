#pragma once
// What the application knows of meetings between the meeting window, its auxiliary pages and the
// invitations popup:
// - MeetingState: the meeting window's page phase, the running meeting's code and join URL, the
//   pending meeting creation with the invitees chosen for it, and the active invitation of a
//   running meeting (one operation at a time, bound to the meeting it was prepared for);
// - MeetingInvitationState: the incoming meeting invitations waiting for an answer, in arrival
//   order, each with a dismissal signal, and whether the invitations popup has loaded.
// Each behind its own lock, held for one check-and-update only.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc_codecs/requests.hpp"
#include "app/ipc_codecs/window_payloads.hpp"
#include "base/runtime/watch.hpp"
#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"

namespace app::commands {

inline constexpr std::string_view kMeetingWindowLabel = "tamsi-meeting";
inline constexpr std::string_view kMeetingInvitationsLabel = "meeting-invitations";
inline constexpr std::string_view kMeetingInvitationsPage = "pages/meeting-invitations.html";
inline constexpr std::string_view kMeetingInvitationsUpdated = "meeting-invitations:updated";
inline constexpr std::size_t kMaxMeetingInvitees = 50;

using MeetingInviteeSelection = ipc::MeetingInviteeSelection;
using PendingMeetingInvitation = ipc::MeetingInvitationEntry;

// At most 50 entries; each user id a Matrix user id, each display name not blank once trimmed;
// a user already kept drops later entries of the same user. InvalidArgument otherwise.
matrix_core::CoreResult<std::vector<MeetingInviteeSelection>> normalize_meeting_invitees(
    const std::vector<MeetingInviteeSelection>& invitees);

enum class MeetingPhase { None, Preview, Session };

struct PendingMeetingCreation {
  std::vector<std::string> invitee_user_ids;
  std::vector<MeetingInviteeSelection> invitees;
};

struct ActiveMeetingInvitation {
  std::string operation_id;
  std::string meeting_code;
  std::string join_url;
  std::vector<MeetingInviteeSelection> invitees;
};

class MeetingState {
 public:
  void set_preview();
  void set_session(std::string meeting_code, std::string join_url);
  // The preview's creation; replaces one still pending.
  void begin(PendingMeetingCreation creation);
  void end_creation();
  std::optional<PendingMeetingCreation> pending_creation() const;
  // A new operation id for the running meeting; Other "meeting code is unavailable" or "meeting
  // join URL is unavailable" without one.
  matrix_core::CoreResult<ActiveMeetingInvitation> prepare_active_invitation();
  // The meeting page's report on the operation: the invitation ends; false for another one.
  bool conclude_active_invitation(const std::string& operation_id);
  std::optional<ActiveMeetingInvitation> active_invitation_context() const;
  // Forgets the meeting of the account that is going away: no phase, code, creation or
  // invitation is left.
  void clear();

  // The picker's selection for the pending creation, replacing an earlier one.
  matrix_core::CoreResult<void> select_creation_invitees(
      const std::vector<MeetingInviteeSelection>& invitees);
  // The member-invite window's selection for the active invitation `operation_id`.
  matrix_core::CoreResult<void> select_active_invitees(
      const std::string& operation_id, const std::vector<MeetingInviteeSelection>& invitees);

 private:
  mutable std::mutex mutex_;
  MeetingPhase phase_ = MeetingPhase::None;
  std::optional<std::string> meeting_code_;
  std::optional<std::string> join_url_;
  std::optional<PendingMeetingCreation> creation_;
  std::optional<ActiveMeetingInvitation> active_;
};

class MeetingInvitationState {
 public:
  // Queues an invitation; the receiver turns true when it is dismissed.
  base::watch::Receiver<bool> add(PendingMeetingInvitation invitation);
  void mark_window_ready();
  void clear_window_ready();
  bool window_ready() const;
  std::vector<PendingMeetingInvitation> snapshot() const;
  // Removes the first invitation of the event and signals its dismissal; false when none.
  bool dismiss_event(std::string_view event_id);
  // Drops every invitation (each counts as dismissed) when the signed-in account changes.
  void clear();

 private:
  struct Entry {
    PendingMeetingInvitation invitation;
    base::watch::Sender<bool> dismissed;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  bool window_ready_ = false;
};

std::string meeting_invitations_json(const std::vector<PendingMeetingInvitation>& invitations);

// Brings the invitations popup in line with the list: closed when it is empty; opened (not
// ready) when missing; otherwise shown, and told the list once its page is ready. Failures are
// logged. On the main thread.
void refresh_meeting_invitation_window(shell::App& app, MeetingInvitationState& invitations);

}  // namespace app::commands

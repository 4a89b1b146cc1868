/*
 * Holds the state of the user's own meeting and the list of invitations waiting for an answer,
 * each behind its own mutex, and keeps the invitation window in step with that list. A meeting
 * moves from preview, where invitees are attached to a pending creation, to a session, where they
 * are attached to an invitation operation. That operation needs set_session first, then
 * prepare_active_invitation, whose id the later select and conclude calls must present. Readers
 * get copies, so no lock is held while they work. After the invitation list changes,
 * refresh_meeting_invitation_window opens, resizes, updates or closes the window to match.
 */
#include "app/commands/meeting_state.hpp"

#include <set>

#include "base/crypto/uuid.hpp"
#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "mxc/types/ids.hpp"

namespace app::commands {

using matrix_core::CoreError;

namespace {

constexpr std::string_view kTarget = "app::meeting";

// Room for up to four invitations; more scroll.
shell::Size invitation_window_size(std::size_t count) {
  return {380, 120 + 96 * static_cast<std::uint32_t>(std::min<std::size_t>(count, 4))};
}

std::unexpected<CoreError> invalid(std::string text) {
  return std::unexpected(CoreError::invalid_argument(std::move(text)));
}

}  // namespace

// Returns the list with trimmed names and repeated users dropped, keeping first occurrences in
// their order. One bad entry refuses the whole list. The size is checked before duplicates are
// removed, so repeats count towards the limit.
matrix_core::CoreResult<std::vector<MeetingInviteeSelection>> normalize_meeting_invitees(
    const std::vector<MeetingInviteeSelection>& invitees) {
  if (invitees.size() > kMaxMeetingInvitees) return invalid("meeting invitees cannot exceed 50 users");
  std::vector<MeetingInviteeSelection> kept;
  std::set<std::string, std::less<>> seen;
  for (const auto& entry : invitees) {
    if (auto user = mxc::UserId::parse(entry.user_id); !user) {
      return invalid("meeting invitee user id: " + std::string(mxc::text(user.error())));
    }
    std::string name(base::text::trim(entry.display_name));
    if (name.empty()) return invalid("meeting invitee display name is invalid");
    // Comes after the name check, so a repeated user with a blank name still fails the list.
    // Otherwise the first name given for a user wins.
    if (!seen.insert(entry.user_id).second) continue;
    kept.push_back({entry.user_id, std::move(name)});
  }
  return kept;
}

// Changes the phase alone; code, URL, creation and active invitation stay until something else
// replaces or clears them.
void MeetingState::set_preview() {
  std::lock_guard lock(mutex_);
  phase_ = MeetingPhase::Preview;
}

// Leaves an active invitation in place, but one prepared for another code or URL is refused from
// now on by select_active_invitees.
void MeetingState::set_session(std::string meeting_code, std::string join_url) {
  std::lock_guard lock(mutex_);
  phase_ = MeetingPhase::Session;
  meeting_code_ = std::move(meeting_code);
  join_url_ = std::move(join_url);
}

void MeetingState::begin(PendingMeetingCreation creation) {
  std::lock_guard lock(mutex_);
  creation_ = std::move(creation);
}

void MeetingState::end_creation() {
  std::lock_guard lock(mutex_);
  creation_.reset();
}

std::optional<PendingMeetingCreation> MeetingState::pending_creation() const {
  std::lock_guard lock(mutex_);
  return creation_;
}

// Starts a new operation bound to the current code and URL, with no invitees yet. It replaces any
// earlier one, whose id is then no longer accepted. The id is generated before locking, so a
// failure there leaves the state untouched.
matrix_core::CoreResult<ActiveMeetingInvitation> MeetingState::prepare_active_invitation() {
  auto uuid = base::crypto::Uuid::generate();
  if (!uuid) return std::unexpected(CoreError::other("generate meeting invitation operation id"));
  std::lock_guard lock(mutex_);
  if (!meeting_code_) return std::unexpected(CoreError::other("meeting code is unavailable"));
  if (!join_url_) return std::unexpected(CoreError::other("meeting join URL is unavailable"));
  active_ = ActiveMeetingInvitation{uuid->to_string(), *meeting_code_, *join_url_, {}};
  return *active_;
}

// The id must match, so a late finish of a replaced operation can't remove the newer one. False
// means there was nothing to conclude under that id.
bool MeetingState::conclude_active_invitation(const std::string& operation_id) {
  std::lock_guard lock(mutex_);
  if (!active_ || active_->operation_id != operation_id) return false;
  active_.reset();
  return true;
}

std::optional<ActiveMeetingInvitation> MeetingState::active_invitation_context() const {
  std::lock_guard lock(mutex_);
  return active_;
}

void MeetingState::clear() {
  std::lock_guard lock(mutex_);
  phase_ = MeetingPhase::None;
  meeting_code_.reset();
  join_url_.reset();
  creation_.reset();
  active_.reset();
}

// Works only in the preview and while a creation is pending. The list is stored as given, so
// normalizing it is up to the caller.
matrix_core::CoreResult<void> MeetingState::select_creation_invitees(
    const std::vector<MeetingInviteeSelection>& invitees) {
  std::lock_guard lock(mutex_);
  if (phase_ != MeetingPhase::Preview) {
    return invalid("meeting invitees can only be selected from the preview");
  }
  if (!creation_) return invalid("meeting creation is no longer pending");
  // The plain ids and the full selections describe the same people and are replaced together under
  // one lock, so pending_creation can't return a mix of old and new.
  creation_->invitee_user_ids.clear();
  for (const auto& i : invitees) creation_->invitee_user_ids.push_back(i.user_id);
  creation_->invitees = invitees;
  return {};
}

matrix_core::CoreResult<void> MeetingState::select_active_invitees(
    const std::string& operation_id, const std::vector<MeetingInviteeSelection>& invitees) {
  std::lock_guard lock(mutex_);
  if (phase_ != MeetingPhase::Session) {
    return invalid("active meeting invitation requires an active meeting");
  }
  if (!meeting_code_) return invalid("meeting code is unavailable");
  if (!join_url_) return invalid("meeting join URL is unavailable");
  if (!active_) return invalid("meeting invitation operation is not pending");
  // The id alone isn't enough: if an operation was prepared for code A and the session has since
  // moved to code B, the id still matches but the code doesn't, and the invitees are refused.
  if (active_->operation_id != operation_id || active_->meeting_code != *meeting_code_ ||
      active_->join_url != *join_url_) {
    return invalid("meeting invitation operation does not match the active meeting");
  }
  active_->invitees = invitees;
  return {};
}

// The entry keeps the sending end and the caller gets the receiver. It starts at false and turns
// true when the invitation is dismissed or the list is cleared.
base::watch::Receiver<bool> MeetingInvitationState::add(PendingMeetingInvitation invitation) {
  auto [sender, receiver] = base::watch::channel<bool>(false);
  std::lock_guard lock(mutex_);
  entries_.push_back(Entry{std::move(invitation), std::move(sender)});
  return std::move(receiver);
}

void MeetingInvitationState::mark_window_ready() {
  std::lock_guard lock(mutex_);
  window_ready_ = true;
}

void MeetingInvitationState::clear_window_ready() {
  std::lock_guard lock(mutex_);
  window_ready_ = false;
}

bool MeetingInvitationState::window_ready() const {
  std::lock_guard lock(mutex_);
  return window_ready_;
}

std::vector<PendingMeetingInvitation> MeetingInvitationState::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<PendingMeetingInvitation> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.invitation);
  return out;
}

// Takes the entry out under the lock but signals after releasing it, so whoever is woken can call
// back into this object without waiting on the mutex. Returns false for an unknown event id.
bool MeetingInvitationState::dismiss_event(std::string_view event_id) {
  std::optional<Entry> removed;
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->invitation.event_id == event_id) {
        // Moved out before the erase, which destroys the element and invalidates the iterator;
        // hence also the break.
        removed.emplace(std::move(*it));
        entries_.erase(it);
        break;
      }
    }
  }
  if (!removed) return false;
  if (!removed->dismissed.is_closed()) removed->dismissed.send(true);
  return true;
}

void MeetingInvitationState::clear() {
  std::vector<Entry> removed;
  {
    std::lock_guard lock(mutex_);
    // Swapping empties the list in one step and lets the signals go out after the lock is
    // released, as in dismiss_event.
    removed.swap(entries_);
  }
  for (auto& e : removed) {
    if (!e.dismissed.is_closed()) e.dismissed.send(true);
  }
}

std::string meeting_invitations_json(const std::vector<PendingMeetingInvitation>& invitations) {
  return base::json::to_json(invitations);
}

// Works from one snapshot, so size and content agree even if the list changes meanwhile. Window
// failures are logged and not returned, and an empty list closes the window.
void refresh_meeting_invitation_window(shell::App& app, MeetingInvitationState& invitations) {
  auto list = invitations.snapshot();
  auto window = app.window(kMeetingInvitationsLabel);
  if (list.empty()) {
    if (window) {
      if (auto r = window->close(); !r) {
        base::log::warn(kTarget, "failed to close Meeting invitation window",
                        {{"error", r.error().message}});
      }
    }
    return;
  }
  if (!window) {
    // Cleared before the build, so a ready mark left by an earlier window can't be taken for the
    // new page's.
    invitations.clear_window_ready();
    shell::WindowOptions options;
    options.label = std::string(kMeetingInvitationsLabel);
    options.url = shell::WindowUrl::app(std::string(kMeetingInvitationsPage));
    options.title = "Meeting invitations";
    options.inner_size = invitation_window_size(list.size());
    options.resizable = false;
    options.always_on_top = true;
    if (auto built = app.build_window(std::move(options)); !built) {
      base::log::warn(kTarget, "failed to open Meeting invitation window",
                      {{"error", built.error().message}});
    }
    return;
  }
  if (auto r = window->show(); !r) {
    base::log::warn(kTarget, "failed to show Meeting invitation window",
                    {{"error", r.error().message}});
  }
  // Runs even if showing failed; each step is attempted on its own.
  if (auto r = window->set_inner_size(invitation_window_size(list.size())); !r) {
    base::log::warn(kTarget, "failed to resize Meeting invitation window",
                    {{"error", r.error().message}});
  }
  // Updates are sent only after mark_window_ready, since an event emitted before the page listens
  // would be lost.
  if (!invitations.window_ready()) return;
  if (auto r = window->emit(kMeetingInvitationsUpdated, meeting_invitations_json(list)); !r) {
    base::log::warn(kTarget, "failed to update Meeting invitation window",
                    {{"error", r.error().message}});
  }
}

}  // namespace app::commands

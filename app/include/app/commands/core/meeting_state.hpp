#pragma once
// What the application knows of meetings between the meeting window, its auxiliary pages and the
// invitations popup:
// - MeetingState: the single meeting window's open request, meeting, origins, pending creation,
//   member invitation, navigation allowance and page phase;
// - MeetingInvitationState: the incoming meeting invitations waiting for an answer, in arrival
//   order, each with a dismissal signal, and whether the invitations popup has loaded.
// Each behind its own lock, held for one check-and-update only.

#include <chrono>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/ipc_codecs/requests.hpp"
#include "app/ipc_codecs/window_payloads.hpp"
#include "base/runtime/watch.hpp"
#include "base/url/url.hpp"
#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"

namespace app::commands {

inline constexpr std::string_view kMeetingWindowLabel = "tamsi-meeting";
inline constexpr std::string_view kMeetingInvitationsLabel = "meeting-invitations";
inline constexpr std::string_view kMeetingInvitationsPage = "pages/meeting-invitations.html";
inline constexpr std::string_view kMeetingInvitationsUpdated = "meeting-invitations:updated";
inline constexpr std::size_t kMaxMeetingInvitees = 50;

using MeetingInviteeSelection = ipc::MeetingInviteeSelection;
using MeetingInvitation = ipc::MeetingInvitation;

// At most 50 entries; each user id a Matrix user id, each display name not blank once trimmed;
// a user already kept drops later entries of the same user. InvalidArgument otherwise.
matrix_core::CoreResult<std::vector<MeetingInviteeSelection>> normalize_meeting_invitees(
    const std::vector<MeetingInviteeSelection>& invitees);

enum class MeetingPagePhase { Loading, Preview, InMeeting };

// A meeting being created, waiting for the page's meeting-created callback.
struct PendingMeetingCreation {
  std::string state;  // the creation's callback token
  std::vector<std::string> invitee_user_ids;
  std::vector<MeetingInviteeSelection> invitees;
  std::string meeting_origin;
  std::optional<std::string> room_id;
  bool seamless = false;
};

struct ActiveMeetingInvitation {
  std::string operation_id;
  std::string meeting_code;
  std::string join_url;
  std::vector<MeetingInviteeSelection> invitees;
};

// How long a sign-in started on the meeting service may lead to other https pages.
inline constexpr std::chrono::seconds kMeetingSignInAllowance{600};

// The single meeting window: the current open request, the meeting shown, the origins that decide
// whether the page's callbacks are trusted, a creation waiting for its callback, the member
// invitation in progress, the sign-in navigation allowance, close interception and the page's
// phase. Every operation takes the one lock for a few copies and comparisons. Should an update
// throw half-way, the state is broken for good: queries answer their empty values, updates do
// nothing and fallible operations fail with "meeting state is unavailable".
class MeetingState {
 public:
  using Clock = std::chrono::steady_clock;
  // The identity service's host, whose pages the window may show during a meeting.
  explicit MeetingState(std::string identity_host = "id.tovra.chat");

  bool is_in_room() const;
  bool is_loading() const;
  bool should_intercept_close() const;
  std::optional<std::string> current_room_id() const;
  std::optional<std::string> current_meeting_code() const;
  std::optional<std::string> current_meeting_join_url() const;
  std::optional<base::url::Origin> meeting_origin() const;
  std::optional<bool> meeting_always_on_top() const;
  std::vector<MeetingInviteeSelection> pending_invitees() const;
  std::optional<PendingMeetingCreation> pending_creation() const;
  bool control_callbacks_trusted() const;
  bool is_active(std::string_view operation_id) const;
  bool fail_active_invitation(std::string_view operation_id) const;
  matrix_core::CoreResult<std::optional<ActiveMeetingInvitation>> active_invitation_context() const;

  // The open request: a new operation resets all but the pending deep-link join URL.
  matrix_core::CoreResult<void> start_operation(std::string operation_id,
                                                std::optional<std::string> meeting_code);
  void cancel_operation(std::string_view operation_id);
  // Stores the creation when `operation_id` is still the current request.
  matrix_core::CoreResult<bool> begin(std::string_view operation_id, PendingMeetingCreation creation);
  // Takes the creation whose callback token is `state`; it is gone even when the caller's later
  // checks fail.
  std::optional<PendingMeetingCreation> take_pending_creation(std::string_view state);
  void set_room_id(std::string room_id);
  void set_meeting_code(std::string code);
  void set_meeting_join_url(std::string join_url);
  void set_meeting_origin(base::url::Origin origin);
  void set_page_origin(base::url::Origin origin);
  void set_always_on_top(bool enabled);

  // The page's reports.
  void set_preview();
  void set_session();
  void clear_session();
  void reset_navigation_state(bool keep_context);
  bool set_meeting_context_if_missing(std::string code, std::string join_url);
  // Whether the window may follow an https navigation to `url` (now is the monotonic time).
  bool allows_https_navigation(const base::url::Url& url, Clock::time_point now = Clock::now());
  bool complete_preview_close();

  // The page's member invitation.
  matrix_core::CoreResult<void> prepare_active_invitation(std::string operation_id, std::string code,
                                                          std::string join_url);
  matrix_core::CoreResult<void> record_active_invitation_invitees(
      std::string_view operation_id, const std::vector<MeetingInviteeSelection>& invitees);
  matrix_core::CoreResult<ActiveMeetingInvitation> complete_active_invitation(
      std::string_view operation_id, const std::vector<std::string>& added_user_ids);
  // The picker's selection for the pending creation, replacing an earlier one.
  matrix_core::CoreResult<void> select_creation_invitees(
      const std::vector<MeetingInviteeSelection>& invitees);

  // Close interception: true once per close request passed to the page.
  bool take_close_request_notification();
  void cancel_close_request();

  // A join URL that arrived by deep link before sign-in, with the time it came.
  void set_pending_join_url(std::string join_url, Clock::time_point now = Clock::now());
  std::optional<std::pair<std::string, Clock::time_point>> take_pending_join_url();
  void clear_pending_join_url();
  // Everything but the meeting origin and the pending deep-link join URL is forgotten.
  void clear();

 private:
  struct Record {
    std::optional<std::string> operation_id;
    std::optional<std::string> meeting_code;
    std::optional<std::string> meeting_join_url;
    std::optional<std::string> room_id;
    std::optional<PendingMeetingCreation> pending_creation;
    std::optional<std::pair<std::string, Clock::time_point>> pending_join_url;
    std::optional<ActiveMeetingInvitation> active_invitation;
    std::optional<base::url::Origin> meeting_origin;
    std::optional<base::url::Origin> page_origin;
    std::optional<Clock::time_point> navigation_allowance_until;
    bool close_requested = false;
    MeetingPagePhase phase = MeetingPagePhase::Loading;
    std::optional<bool> always_on_top;
  };
  // Runs `fn` on the record under the lock; a throw marks the state broken. Answers `fallback`
  // when broken.
  template <typename Fn, typename R = std::invoke_result_t<Fn, Record&>>
  R locked(R fallback, Fn&& fn);
  template <typename Fn, typename R = std::invoke_result_t<Fn, const Record&>>
  R locked(R fallback, Fn&& fn) const;
  static void reset_keeping(Record& r, bool keep_meeting_origin);

  const std::string identity_host_;
  mutable std::mutex mutex_;
  bool broken_ = false;
  Record r_;
};

class MeetingInvitationState {
 public:
  // Queues an invitation at the end, replacing those for the same meeting code (ASCII
  // case-insensitive); the receiver turns true when it leaves the list. Nothing is queued for an
  // event id offered before since the last clear, nor for an invitation without an expiry when
  // one with an expiry waits for the same code (a to-device call outranks a room message).
  std::optional<base::watch::Receiver<bool>> add(MeetingInvitation invitation);
  void mark_window_ready();
  void clear_window_ready();
  bool window_ready() const;
  std::vector<MeetingInvitation> snapshot() const;
  // Removes the first invitation of the event and signals its dismissal; false when none.
  bool dismiss_event(std::string_view event_id);
  // Removes every invitation to the meeting `code` (compared ASCII case-insensitively) and
  // signals their dismissal; false when none.
  bool dismiss_code(std::string_view code);
  // Drops every invitation (each counts as dismissed) when the signed-in account changes.
  void clear();

 private:
  // A queued invitation and the signal of its dismissal.
  struct PendingMeetingInvitation {
    MeetingInvitation invitation;
    base::watch::Sender<bool> dismissed;
  };
  // What the mutex guards.
  struct MeetingInvitationStateInner {
    std::vector<PendingMeetingInvitation> entries;
    std::set<std::string, std::less<>> seen_event_ids;
    bool window_ready = false;
  };
  mutable std::mutex mutex_;
  MeetingInvitationStateInner inner_;
};

std::string meeting_invitations_json(const std::vector<MeetingInvitation>& invitations);

// The popup's inner size for `count` pending invitations: 400 wide, 200 high per invitation up
// to 600 (the page scrolls beyond three).
shell::Size invitation_window_size(std::size_t count);

// Where the popup of logical `width` goes on a monitor whose work area starts at `area_x`,
// `area_y` and is `area_width` wide, all in device pixels at `scale`: its top-right corner 16
// pixels in from the work area's top and right edges (the popup's width and the margin rounded
// to device pixels, halves away from zero).
shell::Position invitation_window_position(std::int32_t area_x, std::int32_t area_y,
                                           std::uint32_t area_width, double scale,
                                           double width = 400);

// Puts the popup in the top-right corner of the work area of the main window's monitor, else of
// the primary monitor; without either it stays where it is. Failures are logged.
void position_meeting_invitation_window(shell::App& app, shell::Window& window);

// Brings the invitations popup in line with the list: closed when it is empty; built hidden,
// unfocused and placed when missing; otherwise resized and placed, and, once its page is ready,
// told the list and shown (without taking the focus). Failures are logged. On the main thread.
void refresh_meeting_invitation_window(shell::App& app, MeetingInvitationState& invitations);

}  // namespace app::commands

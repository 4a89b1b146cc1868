/*
 * Tracks the meeting window and the invitations to meetings. MeetingState keeps one Record behind
 * a mutex, which its methods reach through locked: an operation starts, its creation is parked
 * until the matching state string comes back, and the page moves between Loading, Preview and
 * InMeeting. MeetingInvitationState keeps the received invitations and the event ids already seen,
 * and signals through a watch channel when an invitation goes away.
 * refresh_meeting_invitation_window then opens, resizes, fills or closes a window to fit that
 * list.
 */
#include "app/commands/core/meeting_state.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <set>

#include "app/settings/ui_texts.hpp"
#include "base/crypto/uuid.hpp"
#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "mxc/types/ids.hpp"

namespace app::commands {

using matrix_core::CoreError;

namespace {

constexpr std::string_view kTarget = "app::meeting";

// Room for up to four invitations; more scroll.
std::unexpected<CoreError> invalid(std::string text) {
  return std::unexpected(CoreError::invalid_argument(std::move(text)));
}

// Clamps before the cast, since converting a double outside the int32 range is undefined. Halves
// round away from zero: 24.5 becomes 25.
std::int32_t round_device(double v) {
  return static_cast<std::int32_t>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

}  // namespace

// The height is 200 for each invitation up to three: 1 gives 200, 3 gives 600 and 10 still gives
// 600. The width stays 400.
shell::Size invitation_window_size(std::size_t count) {
  return {400, static_cast<std::uint32_t>(std::min<std::size_t>(count, 3) * 200)};
}

// Places the window in the top right corner of the area, one margin in. For an area at 0,0 that is
// 1920 wide, with scale 1.5 and width 400, margin is 24 and own is 600, so the result is 1296,24.
shell::Position invitation_window_position(std::int32_t area_x, std::int32_t area_y,
                                           std::uint32_t area_width, double scale, double width) {
  const std::int64_t margin = round_device(16 * scale);
  const std::int64_t own = round_device(width * scale);
  // The sums are done in 64 bits and clamped at the end, because area_x plus an unsigned 32-bit
  // width can pass the int32 range.
  auto clamp32 = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return {clamp32(std::int64_t{area_x} + area_width - own - margin),
          clamp32(std::int64_t{area_y} + margin)};
}

void position_meeting_invitation_window(shell::App& app, shell::Window& window) {
  // Prefers the monitor showing the main window, then the primary one; with neither, the window
  // stays where it is.
  std::optional<shell::Monitor> monitor;
  if (auto main = app.window("main")) {
    if (auto current = main->current_monitor(); current && *current) monitor = **current;
  }
  if (!monitor) monitor = app.primary_monitor();
  if (!monitor) return;
  const shell::Rect& area = monitor->work_area.size.width ? monitor->work_area : monitor->geometry;
  // The shell's monitor geometry is already in logical pixels, the unit positions are set in.
  const shell::Position at = invitation_window_position(
      area.position.x, area.position.y, area.size.width, 1.0,
      static_cast<double>(invitation_window_size(1).width));
  if (auto r = window.set_position(at); !r) {
    base::log::warn(kTarget, "failed to position Meeting invitation window",
                    {{"error", r.error().message}});
  }
}

// One bad entry refuses the whole list. The limit is applied to the raw list, so repeats count
// towards it. Among repeats the first keeps its place and name, though a later one with a blank
// name still fails.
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
    if (!seen.insert(entry.user_id).second) continue;
    kept.push_back({entry.user_id, std::move(name)});
  }
  return kept;
}

MeetingState::MeetingState(std::string identity_host) : identity_host_(std::move(identity_host)) {}

// Runs fn on the record under the mutex. If fn throws, the record may be half changed, so broken_
// is set and later calls get their fallback instead. fn must not call another method of this
// object, as that would lock mutex_ a second time.
template <typename Fn, typename R>
R MeetingState::locked(R fallback, Fn&& fn) {
  std::lock_guard lock(mutex_);
  if (broken_) return fallback;
  try {
    return fn(r_);
  } catch (...) {
    broken_ = true;
    throw;
  }
}

// The read-only form: fn cannot change the record, so a throw here leaves broken_ as it was.
template <typename Fn, typename R>
R MeetingState::locked(R fallback, Fn&& fn) const {
  std::lock_guard lock(mutex_);
  if (broken_) return fallback;
  return fn(r_);
}

namespace {

std::unexpected<CoreError> unavailable() {
  return std::unexpected(CoreError::other("meeting state is unavailable"));
}

// Runs an update that answers nothing.
template <typename Fn>
auto effect(Fn&& fn) {
  // locked needs a return value that matches its fallback, so the update is wrapped to answer
  // true, which the callers ignore.
  return [fn = std::forward<Fn>(fn)](auto& r) mutable {
    fn(r);
    return true;
  };
}

}  // namespace

// Starts from a default Record, so a field added later is reset without a change here. The pending
// join URL is carried over each time, the meeting origin only on request.
void MeetingState::reset_keeping(Record& r, bool keep_meeting_origin) {
  Record fresh;
  fresh.pending_join_url = std::move(r.pending_join_url);
  if (keep_meeting_origin) fresh.meeting_origin = std::move(r.meeting_origin);
  r = std::move(fresh);
}

bool MeetingState::is_in_room() const {
  return locked(false, [](const Record& r) { return r.phase == MeetingPagePhase::InMeeting; });
}

bool MeetingState::is_loading() const {
  return locked(false, [](const Record& r) { return r.phase == MeetingPagePhase::Loading; });
}

// True in any phase but Loading. A broken state gives false, so a close is not held up by a record
// that can no longer be read.
bool MeetingState::should_intercept_close() const {
  return locked(false, [](const Record& r) { return r.phase != MeetingPagePhase::Loading; });
}

std::optional<std::string> MeetingState::current_room_id() const {
  return locked(std::optional<std::string>(), [](const Record& r) { return r.room_id; });
}

std::optional<std::string> MeetingState::current_meeting_code() const {
  return locked(std::optional<std::string>(), [](const Record& r) { return r.meeting_code; });
}

std::optional<std::string> MeetingState::current_meeting_join_url() const {
  return locked(std::optional<std::string>(), [](const Record& r) { return r.meeting_join_url; });
}

std::optional<base::url::Origin> MeetingState::meeting_origin() const {
  return locked(std::optional<base::url::Origin>(), [](const Record& r) { return r.meeting_origin; });
}

std::optional<bool> MeetingState::meeting_always_on_top() const {
  return locked(std::optional<bool>(), [](const Record& r) { return r.always_on_top; });
}

std::vector<MeetingInviteeSelection> MeetingState::pending_invitees() const {
  return locked(std::vector<MeetingInviteeSelection>(), [](const Record& r) {
    return r.pending_creation ? r.pending_creation->invitees : std::vector<MeetingInviteeSelection>();
  });
}

std::optional<PendingMeetingCreation> MeetingState::pending_creation() const {
  return locked(std::optional<PendingMeetingCreation>(), [](const Record& r) { return r.pending_creation; });
}

// Both origins have to be known and equal, and an opaque meeting origin does not match.
// page_origin follows each allowed navigation, so the answer turns false once the page moves to
// another origin.
bool MeetingState::control_callbacks_trusted() const {
  return locked(false, [](const Record& r) {
    return r.meeting_origin && r.page_origin && !r.meeting_origin->is_opaque() &&
           *r.meeting_origin == *r.page_origin;
  });
}

bool MeetingState::is_active(std::string_view operation_id) const {
  return locked(false, [&](const Record& r) { return r.operation_id && *r.operation_id == operation_id; });
}

bool MeetingState::fail_active_invitation(std::string_view operation_id) const {
  return locked(false, [&](const Record& r) {
    return r.active_invitation && r.active_invitation->operation_id == operation_id;
  });
}

// Tells a broken state, given as an error, from having no invitation, given as an empty optional.
matrix_core::CoreResult<std::optional<ActiveMeetingInvitation>> MeetingState::active_invitation_context()
    const {
  using Result = matrix_core::CoreResult<std::optional<ActiveMeetingInvitation>>;
  return locked(Result(unavailable()), [](const Record& r) { return Result(r.active_invitation); });
}

// Wipes what the previous operation left, its meeting origin included, before the new id is
// stored; from then on, calls with the old id no longer match.
matrix_core::CoreResult<void> MeetingState::start_operation(std::string operation_id,
                                                            std::optional<std::string> meeting_code) {
  using Result = matrix_core::CoreResult<void>;
  return locked(Result(unavailable()), [&](Record& r) {
    reset_keeping(r, false);
    r.operation_id = std::move(operation_id);
    r.meeting_code = std::move(meeting_code);
    return Result();
  });
}

// A late cancel for an operation that has been replaced does nothing, so it cannot wipe its
// successor.
void MeetingState::cancel_operation(std::string_view operation_id) {
  locked(false, effect([&](Record& r) {
           if (r.operation_id && *r.operation_id == operation_id) reset_keeping(r, true);
         }));
}

// False, unlike an error, means the operation was cancelled or replaced in the meantime, and the
// creation is not stored.
matrix_core::CoreResult<bool> MeetingState::begin(std::string_view operation_id,
                                                  PendingMeetingCreation creation) {
  using Result = matrix_core::CoreResult<bool>;
  return locked(Result(unavailable()), [&](Record& r) {
    if (!r.operation_id || *r.operation_id != operation_id) return Result(false);
    r.pending_creation = std::move(creation);
    return Result(true);
  });
}

// Gives the creation out once, and only for its own state string; a wrong one leaves it in place.
// Moving from an optional leaves it engaged, so the reset is what makes it empty.
std::optional<PendingMeetingCreation> MeetingState::take_pending_creation(std::string_view state) {
  return locked(std::optional<PendingMeetingCreation>(), [&](Record& r) {
    std::optional<PendingMeetingCreation> taken;
    if (r.pending_creation && r.pending_creation->state == state) {
      taken = std::move(r.pending_creation);
      r.pending_creation.reset();
    }
    return taken;
  });
}

void MeetingState::set_room_id(std::string room_id) {
  locked(false, effect([&](Record& r) { r.room_id = std::move(room_id); }));
}

void MeetingState::set_meeting_code(std::string code) {
  locked(false, effect([&](Record& r) { r.meeting_code = std::move(code); }));
}

void MeetingState::set_meeting_join_url(std::string join_url) {
  locked(false, effect([&](Record& r) { r.meeting_join_url = std::move(join_url); }));
}

void MeetingState::set_meeting_origin(base::url::Origin origin) {
  locked(false, effect([&](Record& r) { r.meeting_origin = std::move(origin); }));
}

void MeetingState::set_page_origin(base::url::Origin origin) {
  locked(false, effect([&](Record& r) { r.page_origin = std::move(origin); }));
}

void MeetingState::set_always_on_top(bool enabled) {
  locked(false, effect([&](Record& r) { r.always_on_top = enabled; }));
}

void MeetingState::set_preview() {
  locked(false, effect([](Record& r) {
           r.phase = MeetingPagePhase::Preview;
           r.close_requested = false;
         }));
}

void MeetingState::set_session() {
  locked(false, effect([](Record& r) {
           r.phase = MeetingPagePhase::InMeeting;
           r.close_requested = false;
         }));
}

// Ends the session but keeps operation_id, pending_creation and page_origin, which clear would
// drop as well.
void MeetingState::clear_session() {
  locked(false, effect([](Record& r) {
           r.meeting_code.reset();
           r.meeting_join_url.reset();
           r.room_id.reset();
           r.active_invitation.reset();
           r.navigation_allowance_until.reset();
           r.always_on_top.reset();
           r.close_requested = false;
           r.phase = MeetingPagePhase::Loading;
         }));
}

// keep_context spares the code, the join URL and the on-top choice. The room, the active
// invitation and the sign-in allowance are untouched either way, unlike in clear_session.
void MeetingState::reset_navigation_state(bool keep_context) {
  locked(false, effect([&](Record& r) {
           if (!keep_context) {
             r.meeting_code.reset();
             r.meeting_join_url.reset();
             r.always_on_top.reset();
           }
           r.close_requested = false;
           r.phase = MeetingPagePhase::Loading;
         }));
}

// Either value being set blocks both, so a code and a join URL from different meetings are not
// mixed.
bool MeetingState::set_meeting_context_if_missing(std::string code, std::string join_url) {
  return locked(false, [&](Record& r) {
    if (r.meeting_code || r.meeting_join_url) return false;
    r.meeting_code = std::move(code);
    r.meeting_join_url = std::move(join_url);
    return true;
  });
}

// Allowing a page also records its origin, which control_callbacks_trusted reads. Before a join
// URL is known, https pages pass; once a readable one is set, a page must be on the join origin,
// on the identity host, or arrive within the sign-in allowance.
bool MeetingState::allows_https_navigation(const base::url::Url& url, Clock::time_point now) {
  return locked(false, [&](Record& r) {
    if (url.scheme() != "https") return false;
    auto allow = [&] {
      r.page_origin = url.origin();
      return true;
    };
    if (!r.meeting_join_url) return allow();
    auto join = base::url::Url::parse(*r.meeting_join_url);
    if (!join) return allow();
    auto join_origin = join->origin();
    auto target_origin = url.origin();
    if (!join_origin.is_opaque() && join_origin == target_origin) {
      auto path = url.pathname();
      bool sign_in = path == "/v1/auth/messenger/start" || path == "/v1/auth/messenger" ||
                     path == "/v1/auth/login";
      // Opening a sign-in path starts a period in which other https origins may load; any other
      // page on the join origin ends it at once. The end time itself still counts: with sign-in
      // opened at t, a redirect at exactly t plus kMeetingSignInAllowance passes.
      if (sign_in) {
        r.navigation_allowance_until = now + kMeetingSignInAllowance;
      } else {
        r.navigation_allowance_until.reset();
      }
      return allow();
    }
    if (!identity_host_.empty() && url.hostname() == identity_host_) return allow();
    if (r.navigation_allowance_until && now <= *r.navigation_allowance_until) return allow();
    return false;
  });
}

// Works only in Preview and after take_close_request_notification has set the flag; the move to
// Loading makes a second call return false.
bool MeetingState::complete_preview_close() {
  return locked(false, [](Record& r) {
    if (r.phase != MeetingPagePhase::Preview || !r.close_requested) return false;
    r.phase = MeetingPagePhase::Loading;
    r.close_requested = false;
    return true;
  });
}

// Replaces any earlier invitation and starts with no invitees. An unset code or join URL does not
// equal a given string, so a meeting that lacks either is refused.
matrix_core::CoreResult<void> MeetingState::prepare_active_invitation(std::string operation_id,
                                                                      std::string code,
                                                                      std::string join_url) {
  using Result = matrix_core::CoreResult<void>;
  return locked(Result(unavailable()), [&](Record& r) -> Result {
    if (r.phase != MeetingPagePhase::InMeeting || r.meeting_code != code || r.meeting_join_url != join_url) {
      return invalid("active meeting invitation requires the active meeting");
    }
    r.active_invitation = ActiveMeetingInvitation{std::move(operation_id), std::move(code),
                                                  std::move(join_url), {}};
    return {};
  });
}

matrix_core::CoreResult<void> MeetingState::record_active_invitation_invitees(
    std::string_view operation_id, const std::vector<MeetingInviteeSelection>& invitees) {
  using Result = matrix_core::CoreResult<void>;
  return locked(Result(unavailable()), [&](Record& r) -> Result {
    if (r.phase != MeetingPagePhase::InMeeting) {
      return invalid("active meeting invitation requires an active meeting");
    }
    if (!r.meeting_code) return invalid("meeting code is unavailable");
    if (!r.meeting_join_url) return invalid("meeting join URL is unavailable");
    auto& active = r.active_invitation;
    if (!active) return invalid("meeting invitation operation is not pending");
    // The code and URL are compared again because the meeting may have changed since
    // prepare_active_invitation ran.
    if (active->operation_id != operation_id || active->meeting_code != *r.meeting_code ||
        active->join_url != *r.meeting_join_url) {
      return invalid("meeting invitation operation does not match the active meeting");
    }
    active->invitees = invitees;
    return {};
  });
}

matrix_core::CoreResult<ActiveMeetingInvitation> MeetingState::complete_active_invitation(
    std::string_view operation_id, const std::vector<std::string>& added_user_ids) {
  using Result = matrix_core::CoreResult<ActiveMeetingInvitation>;
  return locked(Result(unavailable()), [&](Record& r) -> Result {
    auto& active = r.active_invitation;
    if (!active) return invalid("meeting invitation operation is not pending");
    if (active->operation_id != operation_id || r.phase != MeetingPagePhase::InMeeting) {
      return invalid("meeting invitation operation is no longer active");
    }
    // The set holds views into active->invitees, so the check has to finish before the move below.
    // If it fails, the invitation stays pending and a later call can still complete it; an empty
    // list of added users passes.
    std::set<std::string_view> selected;
    for (const auto& invitee : active->invitees) selected.insert(invitee.user_id);
    for (const auto& added : added_user_ids) {
      if (!selected.contains(added)) {
        return invalid("meeting invitation result is not a subset of the selected users");
      }
    }
    ActiveMeetingInvitation taken = std::move(*active);
    active.reset();
    return taken;
  });
}

matrix_core::CoreResult<void> MeetingState::select_creation_invitees(
    const std::vector<MeetingInviteeSelection>& invitees) {
  using Result = matrix_core::CoreResult<void>;
  return locked(Result(unavailable()), [&](Record& r) -> Result {
    if (r.phase != MeetingPagePhase::Preview) {
      return invalid("meeting invitees can only be selected from the preview");
    }
    if (!r.pending_creation) return invalid("meeting creation is no longer pending");
    // The id list and the invitee list describe the same people, so both are rewritten together.
    r.pending_creation->invitee_user_ids.clear();
    for (const auto& i : invitees) r.pending_creation->invitee_user_ids.push_back(i.user_id);
    r.pending_creation->invitees = invitees;
    return {};
  });
}

// True for the first request and false for repeats, until cancel_close_request or a change of
// phase clears the flag.
bool MeetingState::take_close_request_notification() {
  return locked(false, [](Record& r) {
    if (r.close_requested) return false;
    r.close_requested = true;
    return true;
  });
}

void MeetingState::cancel_close_request() {
  locked(false, effect([](Record& r) { r.close_requested = false; }));
}

// The time is stored with the URL so that whoever takes it can judge its age; a newer URL replaces
// the older one.
void MeetingState::set_pending_join_url(std::string join_url, Clock::time_point now) {
  locked(false, effect([&](Record& r) { r.pending_join_url = std::pair(std::move(join_url), now); }));
}

std::optional<std::pair<std::string, MeetingState::Clock::time_point>> MeetingState::take_pending_join_url() {
  using Taken = std::optional<std::pair<std::string, Clock::time_point>>;
  return locked(Taken(), [](Record& r) {
    Taken taken = std::move(r.pending_join_url);
    r.pending_join_url.reset();
    return taken;
  });
}

void MeetingState::clear_pending_join_url() {
  locked(false, effect([](Record& r) { r.pending_join_url.reset(); }));
}

void MeetingState::clear() {
  locked(false, effect([](Record& r) { reset_keeping(r, true); }));
}

namespace {

bool same_code(std::string_view a, std::string_view b) {
  // Letter case is ignored, so "AB1" equals "ab1". The cast is needed because tolower on a
  // negative char is undefined.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Returns a receiver whose value turns true when the invitation goes away, or nothing if it was
// not added. A new invitation pushes out entries with the same code, so the list holds at most one
// for each code.
std::optional<base::watch::Receiver<bool>> MeetingInvitationState::add(MeetingInvitation invitation) {
  std::vector<PendingMeetingInvitation> replaced;
  std::optional<base::watch::Receiver<bool>> out;
  {
    std::lock_guard lock(mutex_);
    // The id is recorded before the next check, so an event refused there, or dismissed later, is
    // not added when it arrives again; only clear forgets it.
    if (!inner_.seen_event_ids.insert(invitation.event_id).second) return std::nullopt;
    // An invitation without an expiry does not displace one that has it. If AB1 with 60 seconds is
    // listed, ab1 without an expiry is dropped; the other way round, the one with 60 seconds takes
    // over.
    if (!invitation.expires_in_seconds) {
      for (const auto& e : inner_.entries) {
        if (e.invitation.expires_in_seconds && same_code(e.invitation.code, invitation.code)) return std::nullopt;
      }
    }
    for (auto it = inner_.entries.begin(); it != inner_.entries.end();) {
      if (same_code(it->invitation.code, invitation.code)) {
        replaced.push_back(std::move(*it));
        it = inner_.entries.erase(it);
      } else {
        ++it;
      }
    }
    auto [sender, receiver] = base::watch::channel<bool>(false);
    inner_.entries.push_back(PendingMeetingInvitation{std::move(invitation), std::move(sender)});
    out = std::move(receiver);
  }
  // Sent after the unlock, so code woken by it can use this object without waiting on mutex_.
  for (auto& e : replaced) {
    if (!e.dismissed.is_closed()) e.dismissed.send(true);
  }
  return out;
}

void MeetingInvitationState::mark_window_ready() {
  std::lock_guard lock(mutex_);
  inner_.window_ready = true;
}

void MeetingInvitationState::clear_window_ready() {
  std::lock_guard lock(mutex_);
  inner_.window_ready = false;
}

bool MeetingInvitationState::window_ready() const {
  std::lock_guard lock(mutex_);
  return inner_.window_ready;
}

std::vector<MeetingInvitation> MeetingInvitationState::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<MeetingInvitation> out;
  out.reserve(inner_.entries.size());
  for (const auto& e : inner_.entries) out.push_back(e.invitation);
  return out;
}

// Event ids are unique in the list thanks to add, so the search can stop at the first match.
bool MeetingInvitationState::dismiss_event(std::string_view event_id) {
  std::optional<PendingMeetingInvitation> removed;
  {
    std::lock_guard lock(mutex_);
    for (auto it = inner_.entries.begin(); it != inner_.entries.end(); ++it) {
      if (it->invitation.event_id == event_id) {
        removed.emplace(std::move(*it));
        inner_.entries.erase(it);
        break;
      }
    }
  }
  if (!removed) return false;
  if (!removed->dismissed.is_closed()) removed->dismissed.send(true);
  return true;
}

bool MeetingInvitationState::dismiss_code(std::string_view code) {
  auto same = [code](std::string_view other) { return same_code(other, code); };
  std::vector<PendingMeetingInvitation> removed;
  {
    std::lock_guard lock(mutex_);
    for (auto it = inner_.entries.begin(); it != inner_.entries.end();) {
      if (same(it->invitation.code)) {
        removed.push_back(std::move(*it));
        it = inner_.entries.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& e : removed) {
    if (!e.dismissed.is_closed()) e.dismissed.send(true);
  }
  return !removed.empty();
}

// Also forgets the seen ids, so an event received before can be listed again. The window_ready
// flag is not touched.
void MeetingInvitationState::clear() {
  std::vector<PendingMeetingInvitation> removed;
  {
    std::lock_guard lock(mutex_);
    removed.swap(inner_.entries);
    inner_.seen_event_ids.clear();
  }
  for (auto& e : removed) {
    if (!e.dismissed.is_closed()) e.dismissed.send(true);
  }
}

std::string meeting_invitations_json(const std::vector<MeetingInvitation>& invitations) {
  return base::json::to_json(invitations);
}

// Brings the window into line with a snapshot: an empty list closes it, a missing window is built
// hidden, and an existing one is resized and moved, then filled and shown once its page is ready.
// Failures are only logged.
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
    // Cleared before building, because the flag may still stand from an earlier window whose page
    // is gone.
    invitations.clear_window_ready();
    shell::WindowOptions options;
    options.label = std::string(kMeetingInvitationsLabel);
    options.url = shell::WindowUrl::app(std::string(kMeetingInvitationsPage));
    options.page_tooltips = true;
    options.title = settings::ui_text(app, settings::UiText::MeetingInvitationsWindowTitle);
    options.inner_size = invitation_window_size(list.size());
    options.resizable = false;
    options.decorations = false;
    options.transparent = true;
    options.always_on_top = true;
    // Hidden until its page has the list, and never taking the focus from what the user does.
    options.visible = false;
    options.focused = false;
    auto built = app.build_window(std::move(options));
    if (!built) {
      base::log::warn(kTarget, "failed to open Meeting invitation window",
                      {{"error", built.error().message}});
      return;
    }
    position_meeting_invitation_window(app, **built);
    return;
  }
  if (auto r = window->set_inner_size(invitation_window_size(list.size())); !r) {
    base::log::warn(kTarget, "failed to resize Meeting invitation window",
                    {{"error", r.error().message}});
  }
  position_meeting_invitation_window(app, *window);
  // Still loading: the page asks for the list itself once it listens.
  if (!invitations.window_ready()) return;
  // The list is sent before show, so the page is given its content first; a failed send still goes
  // on to show the window.
  if (auto r = window->emit(kMeetingInvitationsUpdated, meeting_invitations_json(list)); !r) {
    base::log::warn(kTarget, "failed to update Meeting invitation window",
                    {{"error", r.error().message}});
  }
  if (auto r = window->show(); !r) {
    base::log::warn(kTarget, "failed to show Meeting invitation window",
                    {{"error", r.error().message}});
  }
}

}  // namespace app::commands

// An event sink that records every call as one line of text ("sync_state syncing",
// "rooms_updated []", "members_updated !a:localhost", ...) and lets a test wait for a line.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/dto/contacts.hpp"

namespace matrix_core::testing {

// Events may arrive from the runtime's threads while the test reads, so the recorded state is
// guarded by mu_ and the readers return copies. An event becomes a line, added under the lock and
// followed by a wake-up for wait_for. Notifications and invitations are also kept whole, for tests
// that need more than the id in the line.
class RecordingSink final : public EventSink {
 public:
  void sync_state(SyncStatus status, std::optional<std::string> error) override {
    std::string line = "sync_state " + std::string(sync_status_text(status));
    // The error follows the status after a space, so a wait for the prefix "sync_state" plus
    // status matches with or without one.
    if (error) line += " " + *error;
    record(std::move(line));
  }
  void rooms_updated(std::vector<std::string> room_ids) override {
    std::string line = "rooms_updated [";
    // The comma goes before each id but the first: ids !a and !b give "rooms_updated [!a,!b]", and
    // none gives "rooms_updated []".
    for (std::size_t i = 0; i < room_ids.size(); ++i) line += (i ? "," : "") + room_ids[i];
    record(line + "]");
  }
  // "timeline_updated !room" for a main timeline, "timeline_updated !room $root" for a thread.
  void timeline_updated(std::string room_id, std::optional<std::string> thread_root) override {
    record("timeline_updated " + room_id + (thread_root ? " " + *thread_root : std::string()));
  }
  void threads_updated(std::string room_id) override { record("threads_updated " + room_id); }
  void members_updated(std::string room_id) override { record("members_updated " + room_id); }
  void contacts_updated(std::vector<ContactCandidate> contacts) override {
    std::string line = "contacts_updated";
    for (const auto& c : contacts) {
      // A contact without a picture shows a dash, as in "contacts_updated @bob:localhost=-". An
      // empty list leaves the bare word.
      line += " " + c.user_id + "=" + c.avatar_url.value_or("-");
    }
    record(line);
  }
  void room_capabilities_updated(std::string room_id) override {
    record("room_capabilities_updated " + room_id);
  }
  void saved_phrases_updated(std::string user_id) override {
    record("saved_phrases_updated " + user_id);
  }
  void feature_hints_updated(std::string user_id) override {
    record("feature_hints_updated " + user_id);
  }
  void upstream_session_reauth_required() override { record("upstream_session_reauth_required"); }
  void desktop_notification(DesktopNotification n) override {
    // Does not go through record, which would lock the non-recursive mu_ a second time. Storing
    // the payload and its line under one lock means that a test woken by the line finds the
    // notification in place.
    std::lock_guard lock(mu_);
    notifications_.push_back(n);
    lines_.push_back("desktop_notification " + n.room_id);
    cv_.notify_all();
  }
  void meeting_invitation(IncomingMeetingInvitation invitation) override {
    // As for notifications, payload and line appear together.
    std::lock_guard lock(mu_);
    invitations_.push_back(invitation);
    lines_.push_back("meeting_invitation " + invitation.event_id);
    cv_.notify_all();
  }
  void meeting_invitation_cancelled(std::string call_id) override {
    record("meeting_invitation_cancelled " + call_id);
  }
  void session_cleared(std::string reason) override { record("session_cleared " + reason); }
  void send_queue_recovered(std::optional<std::uint64_t> lost) override {
    // A count of 0 is written as "0" and is distinct from an absent count, which is "unknown".
    record("send_queue_recovered " + (lost ? std::to_string(*lost) : std::string("unknown")));
  }
  bool desktop_notifications_enabled() override { return notifications_on; }
  bool agent_desktop_notifications_enabled() override { return agent_notifications_on; }
  bool meeting_invitations_enabled() override { return meetings_on; }
  bool notification_handler_enabled() override { return handler_on; }
  // The asks of the automatic-acceptance options, in order, kept apart from the lines.
  bool auto_accept_option_first() override {
    ask("first");
    return accept_first;
  }
  bool auto_accept_option_second() override {
    ask("second");
    return accept_second;
  }
  std::vector<std::string> options_asked() const {
    std::lock_guard lock(mu_);
    return asked_;
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Matches the whole line, so "timeline_updated !r" does not count the updates of that room's
  // threads; count_prefix with the same text does.
  std::size_t count(const std::string& line) const {
    std::lock_guard lock(mu_);
    return static_cast<std::size_t>(std::ranges::count(lines_, line));
  }
  std::size_t count_prefix(const std::string& prefix) const {
    std::lock_guard lock(mu_);
    return static_cast<std::size_t>(
        std::ranges::count_if(lines_, [&](const std::string& l) { return l.starts_with(prefix); }));
  }
  // Waits until `n` lines start with `prefix`; false after a generous guard time.
  bool wait_for(const std::string& prefix, std::size_t n = 1) const {
    std::unique_lock lock(mu_);
    // The condition is checked before sleeping and after each wake-up, so a line that came early
    // is not missed and a wake-up for another event does not end the wait.
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] {
      return static_cast<std::size_t>(std::ranges::count_if(
                 lines_, [&](const std::string& l) { return l.starts_with(prefix); })) >= n;
    });
  }
  std::vector<IncomingMeetingInvitation> invitations() const {
    std::lock_guard lock(mu_);
    return invitations_;
  }
  std::vector<DesktopNotification> notifications() const {
    std::lock_guard lock(mu_);
    return notifications_;
  }
  // Leaves the list of asked options and the answers below untouched.
  void clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
    invitations_.clear();
    notifications_.clear();
  }

  // The answers are plain bools read without mu_, so a test should set them while no other thread
  // can be asking.
  bool notifications_on = true;
  bool agent_notifications_on = true;
  bool meetings_on = true;
  bool handler_on = true;
  bool accept_first = true;
  bool accept_second = true;

 private:
  void record(std::string line) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
    // Wakes all waiters, since each may be waiting for a different prefix.
    cv_.notify_all();
  }
  // Adds no line and wakes nobody, so wait_for cannot see an ask; a test reads options_asked
  // instead.
  void ask(std::string option) {
    std::lock_guard lock(mu_);
    asked_.push_back(std::move(option));
  }
  // Mutable, so that the const readers can lock and wait.
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::vector<std::string> asked_;
  std::vector<IncomingMeetingInvitation> invitations_;
  std::vector<DesktopNotification> notifications_;
};

// Polls `done` until it holds; false after a generous guard time. For states that have no signal
// of their own (a task parked on a virtual clock).
inline bool eventually(const std::function<bool()>& done) {
  // A minute: the conditions are states, and a loaded machine may take long to reach them.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The state is checked before the clock, so one that already holds returns true without a sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace matrix_core::testing

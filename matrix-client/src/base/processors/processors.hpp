// The parts of applying a sync response, one per concern: room state and names, members,
// account data, receipts and counts, notifications. Each reads the response's part it is about,
// updates a room info and adds its writes to the batch; none commits. `BaseClient` runs them in
// order and commits the batch (with the crypto store's writes) before memory changes.
#pragma once

#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mxc/base/base_client.hpp"
#include "mxc/base/power_levels.hpp"
#include "mxc/base/push_rules.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/store/state_store.hpp"
#include "mxc/types/error.hpp"
#include "mxc/types/sync.hpp"

namespace mxc::processors {

std::optional<std::string> str_of(const base::json::Value& content, std::string_view key);
std::string membership_of(const base::json::Value& member_event);
// A non-empty display name of a member event.
std::optional<std::string> displayname_of(const base::json::Value& member_event);

// ---- members ----

// Member events of one room known while a response is applied: this batch first, else the store.
// The batch's events are the response's own, read in place (the response outlives the view);
// events read from the store are kept here as long as the view.
class MemberView {
 public:
  MemberView(store::StateStore& store, std::string room_id, bool stripped);

  void put(const Event& ev);

  // The member event of `user`; null when there is none.
  std::expected<const base::json::Value*, Error> get(const std::string& user);
  // Every member event: the store's, overlaid with this batch.
  std::expected<std::map<std::string, const base::json::Value*>, Error> all();

 private:
  store::StateStore& store_;
  std::string room_id_;
  bool stripped_;
  std::map<std::string, const base::json::Value*> batch_;
  std::deque<base::json::Value> loaded_;
};

// The state events of one room in one response: each goes to the batch of writes (full or
// stripped state), to the room info and, for members, to the member view. An event without a
// type or a state key is skipped.
class StateIntake {
 public:
  // `info`, `members` and `changes` must outlive the intake; each event taken must outlive
  // `members`.
  StateIntake(std::string room_id, bool stripped, std::string own_user, RoomInfo& info,
              MemberView& members, store::StateChanges& changes);
  // Whether the event was taken.
  bool take(const Event& ev);
  bool members_changed() const { return members_changed_; }

 private:
  std::string room_id_;
  bool stripped_;
  std::string own_user_;
  RoomInfo& info_;
  MemberView& members_;
  store::StateChanges& changes_;
  bool members_changed_ = false;
  // Where each event's JSON text is written before it is copied, at its size, into the batch.
  std::string text_;
};

// ---- room state and names ----

// Updates the info from one state event (full or stripped).
void apply_state(RoomInfo& info, const Event& ev, const std::string& own_user);
// The same, with the event's type and state key read already.
void apply_state(RoomInfo& info, const Event& ev, std::string_view type, std::string_view key,
                 const std::string& own_user);
// Takes the server's heroes and counts; says whether it gave heroes.
void apply_summary(RoomInfo& info, const RoomSummary& summary, bool& heroes_from_server);
// Computes counts (when the server gave none), heroes (when the server gave none) and the
// display name with disambiguated hero names.
std::expected<void, Error> refresh_names(RoomInfo& info, MemberView& members,
                                         const std::string& own_user, bool heroes_from_server,
                                         bool members_changed);

// ---- account data ----

// The global account data of one response, and what it means for every room: m.direct marks
// direct rooms, m.push_rules gives the rules and each room's notification mode.
class AccountData {
 public:
  // Adds the events to the batch and names their types in `types`. The stored push rules stand
  // when the response has none, the defaults when there are none stored.
  static std::expected<AccountData, Error> read(const std::vector<Event>& events,
                                                store::StateStore& store,
                                                const std::string& own_user,
                                                store::StateChanges& changes,
                                                std::vector<std::string>& types);

  const PushRuleSet& rules() const { return rules_; }
  // Sets the room's notification mode from the account's rules, when there are any. Safe to
  // call from several threads at once (rooms applied side by side).
  void apply_mode(RoomInfo& info);
  // Whether this response changes rooms it does not speak of (m.direct or new push rules).
  bool touches_every_room() const { return direct_.has_value() || rules_changed_; }
  // Applies m.direct and new push rules to a room; says whether the info changed.
  bool apply_to_room(RoomInfo& info);

 private:
  AccountData(std::optional<base::json::Value> push_rules, PushRuleSet rules);

  std::optional<base::json::Value> push_rules_;
  PushRuleSet rules_;
  bool rules_changed_ = false;
  std::optional<std::map<std::string, std::vector<std::string>>> direct_;
  // A room's mode from the rules, read once per response; guarded by modes_mu_ (held apart so
  // that the account data can be moved).
  std::map<std::string, std::optional<RoomNotificationMode>, std::less<>> modes_;
  std::unique_ptr<std::mutex> modes_mu_ = std::make_unique<std::mutex>();
};

// Adds a room's account data events to the batch.
void take_room_account_data(const std::string& room_id, const std::vector<Event>& events,
                            store::StateChanges& changes);

// ---- receipts and counts ----

// Unread and highlight counts of the room and of its threads.
void apply_unread_counts(RoomInfo& info, const JoinedRoom& room);
// The m.receipt events among the room's ephemeral events: every receipt to the batch, the
// account's own into the info (by receipt type and thread).
void apply_receipts(const std::string& room_id, RoomInfo& info, const std::vector<Event>& ephemeral,
                    const std::string& own_user, store::StateChanges& changes);

// ---- notifications ----

// What the rules need to judge one room's timeline, taken from the room as it is once the
// response's state is applied. Holds its own context and levels; the timeline is the response's
// (which must outlive the job), so that the rules can be run later, on another thread.
struct NotificationJob {
  std::string room_id;
  PushContext context;
  PowerLevels levels;
  const std::vector<Event>* timeline = nullptr;

  // The timeline events of other users that `rules` notify of, appended to `out` in timeline
  // order.
  void run(const PushRuleSet& rules, std::vector<Notification>& out) const;
};

// For tests: when set, called with the room's id as a NotificationJob starts judging (on
// whichever thread judges it). Set it only while no response is being applied.
extern std::function<void(const std::string& room_id)> judged_room_hook_for_testing;

// The job of a timeline; none when only the own user sent events in it.
std::expected<std::optional<NotificationJob>, Error> notification_job(
    const std::string& own_user, const std::string& room_id, const RoomInfo& info,
    MemberView& members, const std::vector<Event>& timeline);

// The timeline events of other users that the rules notify of, judged in the room as it is once
// the response's state is applied, appended to `out` in timeline order.
std::expected<void, Error> collect_notifications(const std::string& own_user,
                                                 const std::string& room_id, const RoomInfo& info,
                                                 MemberView& members,
                                                 const std::vector<Event>& timeline,
                                                 const PushRuleSet& rules,
                                                 std::vector<Notification>& out);

// ---- rooms ----

// What the processors of one response share: the batch of writes, what the caller is told, and
// the room infos changed so far (committed by the caller, after the batch).
struct SyncContext {
  store::StateStore& store;
  std::string own_user;
  AccountData& account;
  store::StateChanges& changes;
  SyncChanges& out;
  // The room's info as it is in memory, before this response.
  std::function<std::optional<RoomInfo>(const std::string&)> committed;
  std::map<std::string, RoomInfo> updated;
  // The joined rooms' timelines still to be judged by the push rules, in the order of the
  // rooms: their notifications go to `out` in this order.
  std::vector<NotificationJob> notification_jobs;

  // The room's info as this response has made it so far.
  RoomInfo current(const std::string& room_id) const;
};

// One room of the response, by its membership in it: its state, members, counts, receipts,
// account data and, for a joined room, the notifications of its timeline. Joined rooms may be
// applied side by side, each thread with a context of its own (its own batch, `out`, `updated`
// and jobs) over the same store and account data.
std::expected<void, Error> apply_joined_room(SyncContext& ctx, const std::string& room_id,
                                             const JoinedRoom& room);
// For tests: when set, called with each joined room's id as the room's processing starts (on
// whichever thread applies it), so that a test can make one room's processing throw. Set it
// only while no response is being applied.
extern std::function<void(const std::string& room_id)> joined_room_hook_for_testing;
std::expected<void, Error> apply_invited_room(SyncContext& ctx, const std::string& room_id,
                                              const InvitedRoom& room);
std::expected<void, Error> apply_knocked_room(SyncContext& ctx, const std::string& room_id,
                                              const KnockedRoom& room);
std::expected<void, Error> apply_left_room(SyncContext& ctx, const std::string& room_id,
                                           const LeftRoom& room);
// Applies m.direct and new push rules to the rooms in `known` and those of the response, for
// a response whose account data touches every room.
void apply_account_data_to_every_room(SyncContext& ctx, std::vector<std::string> known);

// Moves what a context of other rooms than ctx's gathered, applied after ctx's rooms, into ctx:
// its writes, the rooms it spoke of (after ctx's own), its room infos and its jobs.
void merge_context(SyncContext& ctx, SyncContext&& part);

}  // namespace mxc::processors

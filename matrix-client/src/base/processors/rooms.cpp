/*
 * Applies the rooms of a sync response to a `SyncContext`, one function per membership. Each takes
 * a copy of the room's info, feeds the events through a `StateIntake`, which fills the member view
 * and the batch, and then has `finish_room` set the notification mode and names. The info goes
 * back into `updated` as the last step, so a room that fails midway is not listed there, though
 * writes already added to the batch remain. Contexts filled separately are joined by
 * `merge_context`.
 */
#include <algorithm>
#include <iterator>

#include "processors.hpp"

namespace mxc::processors {

// Looks in `updated` first, so that a later step builds on what this response has done already,
// then in memory; an unknown room gets a fresh info holding only its id. The result is a copy:
// changes count only once stored in `updated`.
RoomInfo SyncContext::current(const std::string& room_id) const {
  if (auto it = updated.find(room_id); it != updated.end()) return it->second;
  if (auto r = committed(room_id)) return *r;
  RoomInfo info;
  info.room_id = room_id;
  return info;
}

namespace {

// Call it once all state and any summary are in the info, since the names and counts are derived
// from them.
std::expected<void, Error> finish_room(SyncContext& ctx, RoomInfo& info, MemberView& members,
                                       bool heroes_from_server, bool members_changed) {
  ctx.account.apply_mode(info);
  return refresh_names(info, members, ctx.own_user, heroes_from_server, members_changed);
}

}  // namespace

std::function<void(const std::string& room_id)> joined_room_hook_for_testing;

std::expected<void, Error> apply_joined_room(SyncContext& ctx, const std::string& room_id,
                                             const JoinedRoom& jr) {
  if (joined_room_hook_for_testing) joined_room_hook_for_testing(room_id);
  RoomInfo info = ctx.current(room_id);
  // Tests the state from before this response, so it must come before the assignment below. Once
  // the room is joined, the stripped state of an invitation or knock gives way to full state.
  if (info.state != RoomState::Joined) ctx.changes.clear_stripped_state.insert(room_id);
  info.state = RoomState::Joined;
  info.inviter.reset();
  info.invite_reason.reset();
  info.invite_is_direct = false;
  MemberView members(ctx.store, room_id, false);
  StateIntake state(room_id, false, ctx.own_user, info, members, ctx.changes);
  // The state section describes the room before the timeline begins, so it is taken first and the
  // timeline's newer state events override it.
  for (const auto& ev : jr.state.events) state.take(ev);
  for (const auto& ev : jr.timeline.events) {
    state.take(ev);
    if (auto ts = ev.origin_server_ts()) {
      // The maximum is kept because events need not come in time order: with 100 stored, events at
      // 90 and 120 give 120.
      info.latest_event_ts = std::max(info.latest_event_ts.value_or(0), *ts);
    }
  }
  ctx.out.timeline_events += jr.timeline.events.size();
  // A limited timeline leaves a gap before it, so its token replaces the stored one. Otherwise the
  // older token stays and a new one only fills an empty place: with t1 stored, t2 replaces it only
  // when limited.
  if (jr.timeline.limited && jr.timeline.prev_batch) info.prev_batch = jr.timeline.prev_batch;
  if (!info.prev_batch && jr.timeline.prev_batch) info.prev_batch = jr.timeline.prev_batch;
  bool heroes_from_server = false;
  apply_summary(info, jr.summary, heroes_from_server);
  apply_unread_counts(info, jr);
  apply_receipts(room_id, info, jr.ephemeral.events, ctx.own_user, ctx.changes);
  take_room_account_data(room_id, jr.account_data.events, ctx.changes);
  if (auto r = finish_room(ctx, info, members, heroes_from_server, state.members_changed()); !r) {
    return r;
  }
  // Built after `finish_room`, so that it sees this response's counts and names, and before `info`
  // is moved away below.
  auto job = notification_job(ctx.own_user, room_id, info, members, jr.timeline.events);
  if (!job) return std::unexpected(job.error());
  if (*job) ctx.notification_jobs.push_back(std::move(**job));
  ctx.out.joined.push_back(room_id);
  ctx.updated[room_id] = std::move(info);
  return {};
}

std::expected<void, Error> apply_invited_room(SyncContext& ctx, const std::string& room_id,
                                              const InvitedRoom& ir) {
  RoomInfo info = ctx.current(room_id);
  info.state = RoomState::Invited;
  // The stripped state of this response is to replace the stored one, not add to it. The knocked
  // room does the same.
  ctx.changes.clear_stripped_state.insert(room_id);
  MemberView members(ctx.store, room_id, true);
  StateIntake state(room_id, true, ctx.own_user, info, members, ctx.changes);
  for (const auto& ev : ir.invite_state.events) state.take(ev);
  // An invitation brings no summary, so the heroes flag is false and heroes can come from the
  // stripped member events.
  if (auto r = finish_room(ctx, info, members, false, state.members_changed()); !r) return r;
  // The push rules judge the stripped state too: an invitation of the own user notifies by them.
  auto job = notification_job(ctx.own_user, room_id, info, members, ir.invite_state.events);
  if (!job) return std::unexpected(job.error());
  if (*job) ctx.notification_jobs.push_back(std::move(**job));
  ctx.out.invited.push_back(room_id);
  ctx.updated[room_id] = std::move(info);
  return {};
}

std::expected<void, Error> apply_knocked_room(SyncContext& ctx, const std::string& room_id,
                                              const KnockedRoom& kr) {
  RoomInfo info = ctx.current(room_id);
  info.state = RoomState::Knocked;
  ctx.changes.clear_stripped_state.insert(room_id);
  MemberView members(ctx.store, room_id, true);
  StateIntake state(room_id, true, ctx.own_user, info, members, ctx.changes);
  for (const auto& ev : kr.knock_state.events) state.take(ev);
  // Passes true whether or not a member event came, so missing heroes, and counts the server never
  // gave, are worked out from the members each time.
  if (auto r = finish_room(ctx, info, members, false, true); !r) return r;
  ctx.out.knocked.push_back(room_id);
  ctx.updated[room_id] = std::move(info);
  return {};
}

std::expected<void, Error> apply_left_room(SyncContext& ctx, const std::string& room_id,
                                           const LeftRoom& lr) {
  RoomInfo info = ctx.current(room_id);
  // Checked before the state is overwritten: only an invitation or knock that ended has its
  // stripped state dropped here.
  if (info.state == RoomState::Invited || info.state == RoomState::Knocked) {
    ctx.changes.clear_stripped_state.insert(room_id);
  }
  info.state = RoomState::Left;
  MemberView members(ctx.store, room_id, false);
  StateIntake state(room_id, false, ctx.own_user, info, members, ctx.changes);
  // `state.take` stands first in the condition so that every event is taken, whatever its type.
  // The info starts as Left, and a ban of the own user makes it Banned.
  auto take = [&](const Event& ev) {
    if (state.take(ev) && ev.type() == "m.room.member" && ev.state_key() == ctx.own_user &&
        membership_of(ev.json()) == "ban") {
      info.state = RoomState::Banned;
    }
  };
  for (const auto& ev : lr.state.events) take(ev);
  for (const auto& ev : lr.timeline.events) take(ev);
  take_room_account_data(room_id, lr.account_data.events, ctx.changes);
  if (auto r = finish_room(ctx, info, members, false, state.members_changed()); !r) return r;
  ctx.out.left.push_back(room_id);
  ctx.updated[room_id] = std::move(info);
  return {};
}

namespace {

// Moves the entries of `from` into `into`, whose keys are all different. The rooms of a later
// context sort after an earlier one's, so each entry goes at the end without a search.
template <class Map>
void splice_entries(Map& into, Map& from) {
  // `it++` steps on before `extract` invalidates the old position. Nodes move without copying
  // their values. The hint affects only speed, but a key already in `into` keeps its value there
  // and the entry from `from` is lost, hence the need for different keys.
  for (auto it = from.begin(); it != from.end();) into.insert(into.end(), from.extract(it++));
}

}  // namespace

// Lists and jobs are appended, so merging the parts in room order gives the order that one context
// would have produced. `part` is spent afterwards.
void merge_context(SyncContext& ctx, SyncContext&& part) {
  store::StateChanges& to = ctx.changes;
  store::StateChanges& from = part.changes;
  splice_entries(to.room_infos, from.room_infos);
  splice_entries(to.state, from.state);
  to.clear_stripped_state.merge(from.clear_stripped_state);
  splice_entries(to.stripped_state, from.stripped_state);
  splice_entries(to.global_account_data, from.global_account_data);
  splice_entries(to.room_account_data, from.room_account_data);
  splice_entries(to.receipts, from.receipts);
  to.removed_rooms.merge(from.removed_rooms);
  SyncChanges& out = ctx.out;
  for (auto list :
       {&SyncChanges::joined, &SyncChanges::invited, &SyncChanges::left, &SyncChanges::knocked}) {
    auto& into = out.*list;
    auto& more = part.out.*list;
    into.insert(into.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
  }
  out.timeline_events += part.out.timeline_events;
  splice_entries(ctx.updated, part.updated);
  ctx.notification_jobs.insert(ctx.notification_jobs.end(),
                               std::make_move_iterator(part.notification_jobs.begin()),
                               std::make_move_iterator(part.notification_jobs.end()));
}

void apply_account_data_to_every_room(SyncContext& ctx, std::vector<std::string> ids) {
  // Rooms new in this response may be missing from the caller's list, so they are added here.
  for (const auto& [id, info] : ctx.updated) ids.push_back(id);
  // `unique` drops only neighbouring duplicates, so sorting comes first: b, a, b becomes a, b, b
  // and then a, b.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (const auto& id : ids) {
    // A room this response has changed already is changed in place; another is copied only
    // when the account data changes it.
    if (auto it = ctx.updated.find(id); it != ctx.updated.end()) {
      // The result can be ignored, as the room is in `updated` either way.
      ctx.account.apply_to_room(it->second);
      continue;
    }
    RoomInfo info = ctx.current(id);
    // Adding to `updated` is fine here because the loop runs over `ids`, not over the map.
    if (ctx.account.apply_to_room(info)) ctx.updated[id] = std::move(info);
  }
}

}  // namespace mxc::processors

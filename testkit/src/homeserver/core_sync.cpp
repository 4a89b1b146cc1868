// /sync: what changed for a user since a stream position, as the client-server API shapes it.

#include <algorithm>

#include "core.hpp"
#include "filters.hpp"

namespace testkit::hs {
namespace {

Value events_object(base::json::Array events) {
  return Value::object({{"events", Value(std::move(events))}});
}

// Keeps just the four fields an invited user gets to see of a room they have not joined. Event id,
// position and timestamp are left out.
Value stripped(const Event& e) {
  return Value::object({{"type", e.type()},
                        {"state_key", e.state_key()},
                        {"content", e.content()},
                        {"sender", e.sender()}});
}

}  // namespace

// Builds the whole answer for one device and sets `has_news` when a section holds something the
// caller has not seen. An absent `since` makes the sync initial: `from` is 0 and every joined room
// the filter admits goes out in full. Rooms are sorted by the caller's current membership into
// join, invite and leave; global account data, presence and to-device messages follow. Besides
// building the answer, the call changes state: it expires typing notices and drops to-device
// messages the client has acknowledged.
Value Core::sync_locked(const Caller& caller, const SyncRequest& request, const SyncFilter& filter,
                        bool& has_news) {
  has_news = false;
  // Must come before any position is read: an expiry bumps the stream and stamps the room's
  // `typing_pos`, and both the typing check below and `next_batch` have to see that.
  expire_typing_locked();
  const bool initial = !request.since.has_value();
  const std::uint64_t from = request.since.value_or(0);
  // `at` throws for an unknown user, so the caller has to be registered already.
  User& user = state_.users.at(caller.user_id);
  // The user's push rules, built once for every event this answer counts.
  std::optional<Value> push_rules;

  // The state of a room just before the event at `pos` and later.
  auto state_before = [](const Room& room, std::uint64_t pos) {
    std::map<std::pair<std::string, std::string>, const Event*> st;
    for (const Event& e : room.events) {
      // Stopping here relies on `room.events` being in ascending position order.
      if (e.pos >= pos) break;
      // A later event with the same type and state key overwrites the earlier one, so the map ends
      // with the state in force just before `pos`. The pointers refer into `room.events` and hold
      // only while that container is unchanged.
      if (e.is_state()) st[{e.type(), e.state_key()}] = &e;
    }
    return st;
  };

  // Timeline and state of a room for events in (from, upto].
  auto timeline_and_state = [&](const Room& room, std::uint64_t upto, bool full,
                                Value& section) -> bool {
    std::vector<const Event*> candidates;
    for (const Event& e : room.events) {
      if (e.pos > from && e.pos <= upto) candidates.push_back(&e);
    }
    // The limit counts events before the type and sender filter runs, so a limited timeline can
    // hold fewer events than the limit, even none.
    bool limited = candidates.size() > filter.timeline_limit();
    if (limited) {
      // The oldest candidates go. With `from` 10, a limit of 2 and events at 11 to 14, 13 and 14
      // stay, `start` becomes 13 and `prev_batch` is "s12".
      candidates.erase(candidates.begin(),
                       candidates.end() - std::ptrdiff_t(filter.timeline_limit()));
    }
    // With no candidates, `start` lies one past `upto`, so the state below covers everything up to
    // and including `upto`.
    std::uint64_t start = candidates.empty() ? upto + 1 : candidates.front()->pos;
    base::json::Array timeline;
    for (const Event* e : candidates) {
      if (filter.timeline.admits(e->type(), e->sender())) {
        timeline.push_back(client_event_locked(*e, caller.device_id, false, caller.user_id));
      }
    }
    base::json::Array state;
    if (full || limited) {
      for (const auto& [key, e] : state_before(room, start)) {
        // A limited, non-full answer sends only state set inside the gap the cut left. In the
        // example above that is state from 11 or 12; anything older the client already has.
        if (full || e->pos > from)
          state.push_back(client_event_locked(*e, caller.device_id, false, caller.user_id));
      }
    }
    bool news = !timeline.empty() || !state.empty();
    section.set("timeline", Value::object({{"events", Value(std::move(timeline))},
                                           {"limited", limited},
                                           {"prev_batch", "s" + std::to_string(start - 1)}}));
    section.set("state", events_object(std::move(state)));
    return news;
  };

  auto account_data_of = [&](const std::map<std::string, AccountData>& data, bool full) {
    base::json::Array out;
    for (const auto& [type, d] : data) {
      if (full || d.pos > from) {
        out.push_back(Value::object({{"type", type}, {"content", d.content}}));
      }
    }
    return out;
  };

  Value join = Value::empty_object();
  Value invite = Value::empty_object();
  Value leave = Value::empty_object();
  for (const auto& [room_id, room] : state_.rooms) {
    if (!filter.admits_room(room_id)) continue;
    std::string membership = room.membership(caller.user_id);
    const Event* member = room.state_event("m.room.member", caller.user_id);
    std::uint64_t member_pos = member != nullptr ? member->pos : 0;

    if (membership == "join") {
      // The first join since `from` (not a profile change) sends the whole state.
      bool newly_joined = false;
      // The member event's position is a cheap first test: if it has not moved past `from`, no
      // join can have happened since and the scan is skipped.
      if (!initial && member_pos > from) {
        for (const Event& e : room.events) {
          if (e.pos <= from || e.type() != "m.room.member" || e.state_key() != caller.user_id) {
            continue;
          }
          // A join whose previous content was also a join is a profile change. Any other
          // membership event after `from` without a previous join means the user was outside the
          // room at some point, and as they are joined now, they must have come in since.
          if (!e.prev_content || str_of(*e.prev_content, "membership") != "join") {
            newly_joined = true;
          }
        }
      }
      bool full = initial || request.full_state || newly_joined;
      Value section = Value::empty_object();
      // A new join counts as news even if the filter empties the timeline and there is no state to
      // send.
      bool news = timeline_and_state(room, state_.pos, full, section) || newly_joined;

      // Receipts: the latest of each (user, type, thread); private ones only to their owner.
      Value receipts = Value::empty_object();
      bool any_receipt = false;
      for (const auto& [key, r] : room.receipts) {
        const auto& [user_id, type, thread] = key;
        if (type == "m.read.private" && user_id != caller.user_id) continue;
        if (!full && r.pos <= from) continue;
        Value entry = Value::object({{"ts", r.ts}});
        if (!thread.empty()) entry.set("thread_id", thread);
        // Receipts nest as event id, then type, then user. The inner objects are copied out,
        // extended and set back, so that several users' receipts on one event add up instead of
        // replacing each other.
        Value by_event =
            receipts.find(r.event_id) ? *receipts.find(r.event_id) : Value::empty_object();
        Value by_type = by_event.find(type) ? *by_event.find(type) : Value::empty_object();
        by_type.set(user_id, std::move(entry));
        by_event.set(type, std::move(by_type));
        receipts.set(r.event_id, std::move(by_event));
        any_receipt = true;
      }
      base::json::Array ephemeral;
      if (any_receipt && filter.ephemeral.admits("m.receipt", "")) {
        ephemeral.push_back(
            Value::object({{"type", "m.receipt"}, {"content", std::move(receipts)}}));
      }
      // Typing: the whole set, whenever it changed since `from`.
      if ((full ? !room.typing.empty() : room.typing_pos > from) &&
          filter.ephemeral.admits("m.typing", "")) {
        base::json::Array typing;
        for (const auto& [user_id, until] : room.typing) typing.push_back(user_id);
        ephemeral.push_back(
            Value::object({{"type", "m.typing"},
                           {"content", Value::object({{"user_ids", Value(std::move(typing))}})}}));
      }
      news = news || !ephemeral.empty();
      section.set("ephemeral", events_object(std::move(ephemeral)));

      base::json::Array room_data;
      if (auto it = user.room_account_data.find(room_id); it != user.room_account_data.end()) {
        room_data = account_data_of(it->second, full);
      }
      news = news || !room_data.empty();
      section.set("account_data", events_object(std::move(room_data)));
      // An incremental sync drops a quiet room here, before the costlier unread counts. A full one
      // keeps the room, though without news it does not set `has_news`.
      if (!full && !news) continue;

      // Unread counts: events from others after what the user has read in their thread,
      // counted as the user's push rules say.
      std::map<std::string, std::uint64_t> read_upto;  // thread ("main" or root) -> position
      std::uint64_t unthreaded = 0;
      for (const auto& [key, r] : room.receipts) {
        const auto& [user_id, type, thread] = key;
        if (user_id != caller.user_id) continue;
        if (thread.empty()) {
          unthreaded = std::max(unthreaded, r.event_pos);
        } else {
          // `operator[]` starts a missing thread at 0, so the first receipt always wins the `max`.
          read_upto[thread] = std::max(read_upto[thread], r.event_pos);
        }
      }
      for (const Event& e : room.events) {
        // Sending an event counts as having read its thread up to that point.
        if (e.sender() != caller.user_id) continue;
        std::string thread = e.thread_root().empty() ? "main" : e.thread_root();
        read_upto[thread] = std::max(read_upto[thread], e.pos);
      }
      std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> counts;
      for (const Event& e : room.events) {
        // An unthreaded receipt covers every thread, a threaded one its own only. With an
        // unthreaded receipt at 10 and a "main" one at 15, an event at 12 is skipped in "main" but
        // counted in another thread.
        if (e.pos <= unthreaded || e.sender() == caller.user_id || e.redacted_because) continue;
        std::string thread = e.thread_root().empty() ? "main" : e.thread_root();
        if (auto it = read_upto.find(thread); it != read_upto.end() && e.pos <= it->second) {
          continue;
        }
        // Built at the first event that needs evaluating and reused for later events and rooms, so
        // a sync with nothing unread never builds it here.
        if (!push_rules) push_rules = push_rules_locked(user);
        Actions a = evaluate_push_locked(user, *push_rules, room, e);
        if (a.notify) ++counts[thread].first;
        if (a.highlight) ++counts[thread].second;
      }
      auto count_object = [](std::pair<std::uint64_t, std::uint64_t> c) {
        return Value::object({{"notification_count", c.first}, {"highlight_count", c.second}});
      };
      if (filter.thread_counts && supports_locked("v1.4", "org.matrix.msc3773")) {
        // `operator[]` yields zero counts when nothing in "main" is unread, so the field is
        // present either way.
        section.set("unread_notifications", count_object(counts["main"]));
        Value threads = Value::empty_object();
        for (const auto& [thread, c] : counts) {
          if (thread != "main" && (c.first > 0 || c.second > 0)) {
            threads.set(thread, count_object(c));
          }
        }
        section.set("unread_thread_notifications", std::move(threads));
      } else {
        // Without per-thread counts, the threads are summed into the room's one figure so their
        // unread events are not lost.
        std::pair<std::uint64_t, std::uint64_t> total{0, 0};
        for (const auto& [thread, c] : counts) {
          total.first += c.first;
          total.second += c.second;
        }
        section.set("unread_notifications", count_object(total));
      }

      std::vector<std::string> joined = room.members_with("join");
      std::vector<std::string> invited = room.members_with("invite");
      base::json::Array heroes;
      for (const auto* list : {&joined, &invited}) {
        for (const std::string& u : *list) {
          // At most five names, joined members before invited ones, and never the caller.
          if (u != caller.user_id && heroes.size() < 5) heroes.push_back(u);
        }
      }
      section.set("summary", Value::object({{"m.heroes", Value(std::move(heroes))},
                                            {"m.joined_member_count", joined.size()},
                                            {"m.invited_member_count", invited.size()}}));
      join.set(room_id, std::move(section));
      has_news = has_news || news;
    } else if (membership == "invite") {
      // An invite is sent once: after the client's `since` has passed the member event, it is left
      // out.
      if (!initial && member_pos <= from) continue;
      base::json::Array st;
      for (const char* type : {"m.room.create", "m.room.join_rules", "m.room.name", "m.room.avatar",
                               "m.room.canonical_alias", "m.room.encryption", "m.room.topic"}) {
        if (const Event* e = room.state_event(type, "")) st.push_back(stripped(*e));
      }
      if (const Event* inviter = room.state_event("m.room.member", member->sender())) {
        // When the caller's own member event is also the sender's, it would otherwise appear
        // twice, as it is added last in any case.
        if (inviter != member) st.push_back(stripped(*inviter));
      }
      st.push_back(stripped(*member));
      invite.set(room_id, Value::object({{"invite_state", events_object(std::move(st))}}));
      has_news = true;
    } else if (membership == "leave" || membership == "ban") {
      // An initial sync lists left rooms only if the filter asks for them; an incremental one
      // lists those left or banned from since `from`.
      if (initial ? !filter.include_leave : member_pos <= from) continue;
      Value section = Value::empty_object();
      // Capped at the member event's position, so nothing that happened after the user left
      // reaches them.
      timeline_and_state(room, member_pos, initial || request.full_state, section);
      section.set("account_data", events_object({}));
      leave.set(room_id, std::move(section));
      has_news = true;
    }
  }

  base::json::Array global = account_data_of(user.account_data, initial || request.full_state);
  if (initial || request.full_state || user.push_rules_pos > from) {
    global.push_back(
        Value::object({{"type", "m.push_rules"}, {"content", push_rules_locked(user)}}));
  }
  has_news = has_news || !global.empty();

  // Presence changed since `from` of the users the caller shares a room with, oldest first; the
  // latest ones when the filter's limit cuts.
  std::vector<std::pair<std::uint64_t, Value>> changed;
  for (const std::string& id : presence_audience_locked(caller.user_id)) {
    auto it = state_.users.find(id);
    if (it == state_.users.end() || !it->second.presence) continue;
    const Presence& p = *it->second.presence;
    if (!initial && p.pos <= from) continue;
    if (!filter.presence.admits("m.presence", id)) continue;
    changed.emplace_back(
        p.pos,
        Value::object({{"type", "m.presence"}, {"sender", id}, {"content", presence_content(p)}}));
  }
  std::sort(changed.begin(), changed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  if (filter.presence.limit && changed.size() > *filter.presence.limit) {
    // The list is sorted oldest first, so cutting the front keeps the newest. With a limit of 2,
    // positions 4, 7 and 9 become 7 and 9.
    changed.erase(changed.begin(), changed.end() - std::ptrdiff_t(*filter.presence.limit));
  }
  base::json::Array presence;
  for (auto& [pos, event] : changed) presence.push_back(std::move(event));
  has_news = has_news || !presence.empty();

  // To-device messages stay queued until a sync's `since` shows the client has them.
  base::json::Array to_device;
  auto queue = state_.to_device.find({caller.user_id, caller.device_id});
  if (queue != state_.to_device.end()) {
    // Without a `since` nothing is acknowledged, so an initial sync removes nothing and sends the
    // whole queue again.
    if (!initial) {
      // Only messages at or before `from` go. Those sent below remain queued, so a client that
      // loses this answer gets them again by repeating the same `since`.
      if (std::erase_if(queue->second, [&](const ToDevice& m) { return m.pos <= from; }) > 0) {
        touch_locked();
      }
    }
    for (const ToDevice& m : queue->second) to_device.push_back(m.event);
  }
  has_news = has_news || !to_device.empty();

  Value answer = Value::object(
      {{"next_batch", "s" + std::to_string(state_.pos)},
       {"rooms", Value::object({{"join", join}, {"invite", invite}, {"leave", leave}})},
       {"account_data", events_object(std::move(global))},
       {"presence", events_object(std::move(presence))},
       {"to_device", events_object(std::move(to_device))}});
  // Runs last because it works on the assembled answer and on `has_news` as the sections above
  // left it.
  add_e2ee_sync_sections_locked(*this, caller, request.since, answer, has_news);
  return answer;
}

}  // namespace testkit::hs

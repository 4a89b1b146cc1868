// The orders of the read model's lists: rooms, timeline items and thread messages, thread
// summaries, persisted agent turns, the events of one thread during agent-turn recovery and the
// members shown in a room's avatar. Every sort is stable and in place; texts compare by their
// UTF-8 bytes; each order breaks its ties as far as its keys allow, so two reads of the same
// state give the same list.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "matrix_core/dto/room_summary.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/session/unread_state.hpp"

namespace matrix_core::orderings {

// Invited rooms first; then the latest activity, newest first (none counts as 0); then room id.
void sort_rooms(std::vector<RoomSummary>& rooms);

// By order time (a local echo's display time, else the server time), ascending; of equal times,
// items without a local order first, then those with one by local sequence; then item id, then
// event id.
void sort_timeline_items(std::vector<TimelineItemDto>& items);
void sort_messages(std::vector<TimelineMessage>& messages);

// By activity time (latest reply, else the root, else 0), newest first; then the root's event id.
void sort_thread_summaries(std::vector<RoomThreadSummary>& threads);

// By room id, then thread root id: the order of the persisted agent-turn file.
void sort_agent_thread_turns(std::vector<PersistedAgentThreadTurn>& turns);

// The recovery key of a loaded event: its top-level "origin_server_ts" as a signed 64-bit
// integer; 0 when it is missing, not such an integer, or the JSON cannot be read.
std::int64_t recovery_event_key(std::string_view raw_event_json);

// Events of one thread, earliest first by recovery key; `raw_of(event)` gives an event's JSON.
template <class Event, class RawOf>
void sort_recovery_events(std::vector<Event>& events, RawOf raw_of) {
  if (events.size() < 2) return;
  std::vector<std::pair<std::int64_t, Event>> keyed;
  keyed.reserve(events.size());
  for (auto& e : events) keyed.emplace_back(recovery_event_key(raw_of(e)), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) events[i] = std::move(keyed[i].second);
}

// What the avatar order reads of a joined member: its power level (none: unlimited) and the
// "origin_server_ts" of its membership event (none: the event has no timestamp).
struct AvatarMemberKey {
  std::optional<std::int64_t> power_level;
  std::optional<std::int64_t> membership_ts;
};

// 0 for a power level of 100 or more (or unlimited), 1 for 50 to 99, 2 below 50.
int power_band(std::optional<std::int64_t> power_level);

// Highest power band first; then the earliest membership event (none first in its band).
template <class Member, class KeyOf>
void sort_avatar_members(std::vector<Member>& members, KeyOf key_of) {
  auto rank = [&](const Member& m) {
    AvatarMemberKey k = key_of(m);
    return std::pair{power_band(k.power_level),
                     k.membership_ts.value_or(std::numeric_limits<std::int64_t>::min())};
  };
  std::stable_sort(members.begin(), members.end(),
                   [&](const Member& a, const Member& b) { return rank(a) < rank(b); });
}

}  // namespace matrix_core::orderings

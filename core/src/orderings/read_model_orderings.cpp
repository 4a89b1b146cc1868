#include "matrix_core/orderings/read_model_orderings.hpp"

#include <algorithm>
#include <string>
#include <tuple>

#include "base/json/value.hpp"

namespace matrix_core::orderings {
namespace {

// The fields of a timeline item that its order reads.
struct TimelineKey {
  std::int64_t order_ts;
  const std::optional<LocalDisplayOrder>* local;
  std::string_view item_id;
  std::string_view event_id;
};

TimelineKey key_of(const TimelineMessage& m) {
  return {m.local_display_order ? m.local_display_order->display_ts : m.origin_server_ts,
          &m.local_display_order, m.item_id, m.event_id};
}

TimelineKey key_of(const TimelineItemDto& item) {
  static const std::optional<LocalDisplayOrder> none;
  if (const auto* message = std::get_if<timeline_item::Message>(&item)) {
    return key_of(message->message);
  }
  const TimelineStateEvent& event = std::get<timeline_item::StateEvent>(item).event;
  return {event.origin_server_ts, &none, event.item_id, event.event_id};
}

// Comparing local sequences only when both items carry one, and item ids otherwise, is not a
// consistent order (a local echo between two others by id but not by sequence makes a cycle, and
// the sort's result would then depend on the input order). Within one order time, items without
// a local order come first, those with one follow by sequence, and ids settle the rest.
bool timeline_less(const TimelineKey& a, const TimelineKey& b) {
  if (a.order_ts != b.order_ts) return a.order_ts < b.order_ts;
  const bool a_local = a.local->has_value();
  const bool b_local = b.local->has_value();
  if (a_local != b_local) return b_local;
  if (a_local && (*a.local)->sequence != (*b.local)->sequence) {
    return (*a.local)->sequence < (*b.local)->sequence;
  }
  if (a.item_id != b.item_id) return a.item_id < b.item_id;
  return a.event_id < b.event_id;
}

// A timeline mostly comes in its order already: checking that costs one pass and no moves of
// its (large) items, where the stable sort would move each of them twice.
template <class T>
void sort_timeline(std::vector<T>& list) {
  auto less = [](const T& a, const T& b) { return timeline_less(key_of(a), key_of(b)); };
  if (std::is_sorted(list.begin(), list.end(), less)) return;
  std::stable_sort(list.begin(), list.end(), less);
}

}  // namespace

void sort_rooms(std::vector<RoomSummary>& rooms) {
  std::stable_sort(rooms.begin(), rooms.end(), [](const RoomSummary& a, const RoomSummary& b) {
    const bool a_invite = a.membership == "invite";
    const bool b_invite = b.membership == "invite";
    if (a_invite != b_invite) return a_invite;
    const std::int64_t a_ts = a.latest_ts.value_or(0);
    const std::int64_t b_ts = b.latest_ts.value_or(0);
    if (a_ts != b_ts) return a_ts > b_ts;
    return a.room_id < b.room_id;
  });
}

void sort_timeline_items(std::vector<TimelineItemDto>& items) {
  sort_timeline(items);
}

void sort_messages(std::vector<TimelineMessage>& messages) {
  sort_timeline(messages);
}

void sort_thread_summaries(std::vector<RoomThreadSummary>& threads) {
  auto activity = [](const RoomThreadSummary& t) {
    return t.latest_ts ? *t.latest_ts : t.root_ts.value_or(0);
  };
  std::stable_sort(threads.begin(), threads.end(),
                   [&](const RoomThreadSummary& a, const RoomThreadSummary& b) {
                     const std::int64_t a_ts = activity(a);
                     const std::int64_t b_ts = activity(b);
                     if (a_ts != b_ts) return a_ts > b_ts;
                     return a.thread_root_event_id < b.thread_root_event_id;
                   });
}

void sort_agent_thread_turns(std::vector<PersistedAgentThreadTurn>& turns) {
  std::stable_sort(turns.begin(), turns.end(),
                   [](const PersistedAgentThreadTurn& a, const PersistedAgentThreadTurn& b) {
                     return std::tie(a.room_id, a.thread_root_event_id) <
                            std::tie(b.room_id, b.thread_root_event_id);
                   });
}

std::int64_t recovery_event_key(std::string_view raw_event_json) {
  auto event = base::json::parse(raw_event_json);
  if (!event) return 0;
  const base::json::Value* ts = event->find("origin_server_ts");
  if (!ts || !(ts->is_i64() || ts->is_u64())) return 0;
  return ts->as_i64().value_or(0);
}

int power_band(std::optional<std::int64_t> power_level) {
  const std::int64_t level = power_level.value_or(std::numeric_limits<std::int64_t>::max());
  if (level >= 100) return 0;
  if (level >= 50) return 1;
  return 2;
}

}  // namespace matrix_core::orderings

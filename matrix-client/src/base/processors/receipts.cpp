#include "processors.hpp"

namespace mxc::processors {

void apply_unread_counts(RoomInfo& info, const JoinedRoom& room) {
  if (room.unread_notifications) info.unread = *room.unread_notifications;
  // The thread counts of a response replace the previous ones: a thread read to the end is
  // left out of the map.
  if (room.unread_notifications || !room.unread_thread_notifications.empty()) {
    info.thread_unread = room.unread_thread_notifications;
  }
}

namespace {

void apply_receipt_event(const std::string& room_id, RoomInfo& info, const Event& ev,
                         const std::string& own_user, store::StateChanges& changes) {
  auto* events = ev.content().as_object();
  if (!events) return;
  for (const auto& [event_id, by_type] : *events) {
    auto* types = by_type.as_object();
    if (!types) continue;
    for (const auto& [rtype, by_user] : *types) {
      auto* users = by_user.as_object();
      if (!users) continue;
      for (const auto& [user, data] : *users) {
        // A receipt that is not an object says nothing; taken, it would stand as the user's
        // unthreaded receipt without a time.
        if (!data.as_object()) continue;
        std::string thread = str_of(data, "thread_id").value_or("");
        ReceiptInfo r{event_id, std::nullopt};
        if (auto* ts = data.find("ts"); ts && ts->as_u64()) r.ts = *ts->as_u64();
        changes.receipts[{room_id, rtype, thread, user}] = base::json::to_json(r);
        if (user == own_user) info.own_receipts[rtype][thread] = r;
      }
    }
  }
}

}  // namespace

void apply_receipts(const std::string& room_id, RoomInfo& info, const std::vector<Event>& ephemeral,
                    const std::string& own_user, store::StateChanges& changes) {
  for (const auto& ev : ephemeral) {
    if (ev.type() == "m.receipt") apply_receipt_event(room_id, info, ev, own_user, changes);
  }
}

}  // namespace mxc::processors

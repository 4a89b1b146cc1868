// The user's own read receipts in a sync response, and what they clear.
#include <algorithm>
#include <limits>

#include "base/log/log.hpp"
#include "client/sync_facade/thread_relation.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/sync_facade/unread_state.hpp"
#include "mxc/base/push_rules.hpp"
#include "mxc/types/event.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/types/sync.hpp"

namespace matrix_core {
namespace {

constexpr std::string_view kLog = "matrix_core::client";
constexpr std::string_view kReceiptTypes[] = {"m.read", "m.read.private"};

// One receipt of the user, reduced to the fields needed here. A "ts" that is no unsigned integer
// or a "thread_id" that is no string is left absent, while the receipt itself still counts.
struct OwnReceipt {
  std::string event_id;
  std::optional<std::uint64_t> ts;
  // Absent: unthreaded; "main"; or a thread root (or another designation).
  std::optional<std::string> thread_id;
};

// Calls `f` for each own receipt of the receipt events, in event, then receipt type order.
template <class F>
void for_each_own_receipt(const std::vector<mxc::Event>& ephemeral, std::string_view user_id,
                          F&& f) {
  for (const auto& event : ephemeral) {
    if (event.type() != "m.receipt") continue;
    const auto* content = event.json().find("content");
    if (!content || !content->as_object()) continue;
    for (const auto& [event_id, by_type] : *content->as_object()) {
      if (!by_type.is_object()) continue;
      for (auto type : kReceiptTypes) {
        const auto* users = by_type.find(type);
        if (!users || !users->is_object()) continue;
        const auto* receipt = users->find(user_id);
        if (!receipt || !receipt->is_object()) continue;
        OwnReceipt own{.event_id = std::string(event_id), .ts = std::nullopt, .thread_id = {}};
        if (const auto* ts = receipt->find("ts"); ts && ts->as_u64()) own.ts = *ts->as_u64();
        if (const auto* thread = receipt->find("thread_id"); thread && thread->as_string()) {
          own.thread_id = *thread->as_string();
        }
        f(own);
      }
    }
  }
}

}  // namespace

// Groups the receipted event ids under the key they apply to: no value for unthreaded receipts,
// `thread_root` for receipts of that thread. Receipts of other threads are left out, and without a
// `thread_root` so are all threaded ones, "main" included.
OwnReceiptMap own_sync_receipt_event_ids(const std::vector<mxc::Event>& ephemeral,
                                         std::string_view user_id,
                                         const std::optional<std::string>& thread_root) {
  OwnReceiptMap map;
  for_each_own_receipt(ephemeral, user_id, [&](const OwnReceipt& r) {
    if (!r.thread_id) {
      map[std::nullopt].insert(r.event_id);
    } else if (thread_root && *r.thread_id == *thread_root) {
      map[thread_root].insert(r.event_id);
    }
  });
  return map;
}

// Finds the furthest position that the receipts of one group reach. Only the group stored under
// exactly `thread_root` is consulted, so unthreaded receipts do not count towards a thread here.
std::optional<std::size_t> read_index_for_thread(
    const OwnReceiptMap& receipts, const std::optional<std::string>& thread_root,
    const std::map<std::string, std::size_t>& positions) {
  auto group = receipts.find(thread_root);
  if (group == receipts.end()) return std::nullopt;
  std::optional<std::size_t> best;
  for (const auto& id : group->second) {
    // Receipts for events outside `positions` are passed over. With receipts on A, B and C and
    // positions A=2, B=5, the result is 5; if none were listed it would be empty, which differs
    // from index 0.
    if (auto it = positions.find(id); it != positions.end()) {
      best = std::max(best.value_or(0), it->second);
    }
  }
  return best;
}

// Translates each own receipt into at most one write. A receipt of a real thread marks the thread
// read or merely raises its read mark; any other clears mentions of the main timeline. `now_ms` is
// used only where a receipt has no time of its own.
std::vector<store::ReceiptWrite> synced_read_receipt_writes(
    const mxc::SyncResponse& response, const std::vector<mxc::Notification>& notifications,
    std::string_view user_id, std::uint64_t now_ms) {
  // (room, thread root) -> the newest notifying event of the thread in this response.
  std::map<std::pair<std::string, std::string>, std::uint64_t> thread_times;
  for (const auto& n : notifications) {
    if (!n.event.event_id()) continue;
    auto ts = n.event.origin_server_ts();
    auto root = sync_detail::thread_root_of_event(n.event.json());
    if (!ts || !root) continue;
    auto& t = thread_times[{n.room_id, *root}];
    // A new map entry starts at 0, so the first timestamp wins over it and later ones only raise
    // it.
    t = std::max(t, *ts);
  }
  // Room id, then event id, to the time of that event, for the main timeline case below. An event
  // without a timestamp is entered as 0.
  std::map<std::string, std::map<std::string, std::uint64_t>> event_times;
  for (const auto& [room_id, room] : response.rooms.join) {
    for (const auto& e : room.timeline.events) {
      auto id = e.event_id();
      if (!id || !mxc::EventId::parse(*id)) continue;
      event_times[room_id][std::string(*id)] = e.origin_server_ts().value_or(0);
    }
  }

  using Write = store::ReceiptWrite;
  std::vector<Write> writes;
  for (const auto& [room_id, room] : response.rooms.join) {
    for_each_own_receipt(room.ephemeral.events, user_id, [&](const OwnReceipt& r) {
      // A thread id that is "main" or does not parse as an event id is treated like an unthreaded
      // receipt.
      bool threaded = r.thread_id && *r.thread_id != "main" && mxc::EventId::parse(*r.thread_id);
      if (threaded) {
        const std::string& root = *r.thread_id;
        if (auto n = thread_times.find({room_id, root}); n != thread_times.end()) {
          // A receipt without a time cannot be ordered against the notifying reply, so it writes
          // nothing; the `return` leaves only the callback, and the next receipt is still handled.
          if (!r.ts) return;
          // With a notifying reply at 200, a receipt at 150 only raises the read mark to 150,
          // keeping the thread unread for that reply. A receipt at 200 or later falls through and
          // marks the thread read.
          if (*r.ts < n->second) {
            // A notifying reply of this very response is newer than the receipt.
            writes.push_back(Write{.kind = Write::Kind::RaiseThreadReadMark,
                                   .room_id = room_id,
                                   .thread_root_event_id = root,
                                   .read_ms = *r.ts});
            return;
          }
        }
        base::log::debug(kLog, "clearing local thread unread state from synced read receipt",
                         {{"room_id", room_id},
                          {"thread_root_event_id", root},
                          {"receipt_event_id", r.event_id}});
        writes.push_back(Write{.kind = Write::Kind::MarkThreadRead,
                               .room_id = room_id,
                               .thread_root_event_id = root,
                               .read_ms = r.ts.value_or(now_ms)});
        return;
      }
      std::uint64_t read_ms = r.ts.value_or(now_ms);
      // The time of the event read takes precedence over the time the receipt was sent. If the
      // event is from 100 and the receipt from 180, `read_ms` is 100, so that a mention from 150
      // is not taken as read.
      if (auto times = event_times.find(room_id); times != event_times.end()) {
        if (auto t = times->second.find(r.event_id); t != times->second.end()) read_ms = t->second;
      }
      writes.push_back(Write{.kind = Write::Kind::ClearMainMentions,
                             .room_id = room_id,
                             .thread_root_event_id = {},
                             .read_ms = read_ms});
    });
  }
  return writes;
}

// Hands all writes to the account state in a single update and returns the room ids that this
// update yields.
std::vector<std::string> apply_synced_read_receipts(
    store::AccountState& read_model, const mxc::SyncResponse& response,
    const std::vector<mxc::Notification>& notifications, std::string_view user_id,
    std::uint64_t now_ms) {
  store::SyncUnreadUpdate update;
  update.receipts = synced_read_receipt_writes(response, notifications, user_id, now_ms);
  // The caller announces the rooms it is given back, together with the rest of the response.
  return read_model.apply_sync_unread(std::move(update), store::AccountState::Announce::Later);
}

}  // namespace matrix_core

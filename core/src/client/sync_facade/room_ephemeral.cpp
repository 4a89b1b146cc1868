// What a sync response says of the other members of each joined room: who types (the m.typing
// event carries the whole set) and where their public read receipts in the main timeline point.
// A malformed event, identifier or receipt is skipped; the rest of the room still counts.
#include <algorithm>
#include <string>

#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/sync_facade/sync_facade.hpp"
#include "mxc/types/event.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/types/sync.hpp"

namespace matrix_core {
namespace {

bool valid_user(std::string_view id) {
  return mxc::UserId::parse(id).has_value();
}

std::optional<std::vector<std::string>> typing_set(const mxc::Event& event,
                                                   std::string_view own_user_id) {
  const auto* ids = event.content().find("user_ids");
  if (!ids || !ids->as_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& id : *ids->as_array()) {
    if (out.size() >= store::kMaxTypingMembers) break;
    const auto* text = id.as_string();
    if (!text || text->view() == own_user_id || !valid_user(text->view())) continue;
    std::string user = text->str();
    if (std::ranges::find(out, user) == out.end()) out.push_back(std::move(user));
  }
  return out;
}

// The public receipts of others that lie in the main timeline: unthreaded, or in "main".
void add_receipts(const mxc::Event& event, std::string_view own_user_id,
                  std::vector<store::MemberReadReceipt>& out) {
  const auto* content = event.content().as_object();
  if (!content) return;
  for (const auto& [event_id, by_type] : *content) {
    if (!by_type.is_object() || !mxc::EventId::parse(event_id)) continue;
    const auto* users = by_type.find("m.read");
    if (!users || !users->as_object()) continue;
    for (const auto& [user_id, receipt] : *users->as_object()) {
      if (out.size() >= store::kMaxRoomReceipts) return;
      if (!receipt.is_object() || user_id == own_user_id || !valid_user(user_id)) continue;
      const auto* thread = receipt.find("thread_id");
      if (thread && !(thread->as_string() && thread->as_string()->view() == "main")) continue;
      store::MemberReadReceipt r{std::string(user_id), std::string(event_id), std::nullopt};
      if (const auto* ts = receipt.find("ts")) r.ts = ts->as_i64();
      out.push_back(std::move(r));
    }
  }
}

}  // namespace

std::vector<store::RoomEphemeralUpdate> room_ephemeral_updates(const mxc::SyncResponse& response,
                                                               std::string_view own_user_id) {
  std::vector<store::RoomEphemeralUpdate> updates;
  for (const auto& [room_id, room] : response.rooms.join) {
    store::RoomEphemeralUpdate update{room_id, std::nullopt, {}};
    for (const auto& event : room.ephemeral.events) {
      if (event.type() == "m.typing") {
        if (auto set = typing_set(event, own_user_id)) update.typing_user_ids = std::move(set);
      } else if (event.type() == "m.receipt") {
        add_receipts(event, own_user_id, update.receipts);
      }
    }
    if (update.typing_user_ids || !update.receipts.empty()) updates.push_back(std::move(update));
  }
  return updates;
}

}  // namespace matrix_core

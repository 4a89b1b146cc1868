// Other members' read receipts and who of them types, per room, as sync last reported them.
#include <algorithm>

#include "matrix_core/read_model/read_model.hpp"

namespace matrix_core::store {

bool ReadModel::apply_read_receipt(const std::string& room_id, MemberReadReceipt receipt) {
  auto& room = read_receipts[room_id];
  auto it = room.find(receipt.user_id);
  if (it == room.end()) {
    // A full room takes no new readers, but those it already holds are still updated below.
    if (room.size() >= kMaxRoomReceipts) return false;
    std::string user = receipt.user_id;
    room.emplace(std::move(user), std::move(receipt));
    return true;
  }
  // Receipts only move forward; of two with times, the older one is stale.
  if (it->second.ts && receipt.ts && *receipt.ts < *it->second.ts) return false;
  // An identical receipt is no change. When either side lacks a time the age check above does not
  // apply, and a differing receipt replaces the stored one.
  if (it->second == receipt) return false;
  it->second = std::move(receipt);
  return true;
}

std::vector<MemberReadReceipt> ReadModel::room_read_receipts(const std::string& room_id) const {
  std::vector<MemberReadReceipt> out;
  auto it = read_receipts.find(room_id);
  if (it == read_receipts.end()) return out;
  for (const auto& [user, receipt] : it->second) out.push_back(receipt);
  // Sorted by user id so that callers get the same order whatever the map's iteration gives.
  std::ranges::sort(out, {}, &MemberReadReceipt::user_id);
  return out;
}

bool ReadModel::set_typing_users(const std::string& room_id, std::vector<std::string> user_ids) {
  // Cut before the comparison, so a repeated over-long list equals the shortened one stored
  // earlier and reports no change.
  if (user_ids.size() > kMaxTypingMembers) user_ids.resize(kMaxTypingMembers);
  auto it = typing_users.find(room_id);
  if (it == typing_users.end()) {
    if (user_ids.empty()) return false;
    typing_users.emplace(room_id, std::move(user_ids));
    return true;
  }
  // The order of the ids counts: the same users in another order are a change.
  if (it->second == user_ids) return false;
  // An empty list removes the entry, so a missing entry and nobody typing are the same state.
  if (user_ids.empty()) {
    typing_users.erase(it);
  } else {
    it->second = std::move(user_ids);
  }
  return true;
}

std::vector<std::string> ReadModel::room_typing_users(const std::string& room_id) const {
  auto it = typing_users.find(room_id);
  return it == typing_users.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace matrix_core::store

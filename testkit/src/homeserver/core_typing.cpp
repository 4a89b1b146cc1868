// Typing notices: who types in which room, until their timeout runs out or they stop or leave.
// Every change of a room's set is a stream position, so that a sync since an earlier one sends
// the room's m.typing event with the whole set again.

#include <algorithm>

#include "core.hpp"

namespace testkit::hs {

Result<void> Core::typing_locked(const Caller& caller, const std::string& room_id,
                                 const std::string& target, bool typing,
                                 std::chrono::milliseconds timeout) {
  if (target != caller.user_id) {
    return forbidden("Cannot set another user's typing state");
  }
  auto room = room_locked(room_id);
  if (!room) return std::unexpected(room.error());
  if ((*room)->membership(caller.user_id) != "join") {
    return forbidden("User " + caller.user_id + " not in room " + room_id);
  }
  expire_typing_locked();
  auto& set = (*room)->typing;
  if (typing) {
    auto until = std::chrono::steady_clock::now() +
                 std::clamp(timeout, std::chrono::milliseconds::zero(), kMaxTypingTimeout);
    bool started = set.insert_or_assign(target, until).second;
    // A repeated start only moves the end: the set other users see is the same.
    if (!started) return {};
  } else if (set.erase(target) == 0) {
    return {};
  }
  bump_locked();
  (*room)->typing_pos = state_.pos;
  return {};
}

void Core::expire_typing_locked() {
  auto now = std::chrono::steady_clock::now();
  for (auto& [id, room] : state_.rooms) {
    auto ended = std::erase_if(room.typing, [&](const auto& entry) { return entry.second <= now; });
    if (ended == 0) continue;
    bump_locked();
    room.typing_pos = state_.pos;
  }
}

std::optional<std::chrono::steady_clock::time_point> Core::next_typing_expiry_locked() const {
  std::optional<std::chrono::steady_clock::time_point> next;
  for (const auto& [id, room] : state_.rooms) {
    for (const auto& [user, until] : room.typing) {
      if (!next || until < *next) next = until;
    }
  }
  return next;
}

}  // namespace testkit::hs

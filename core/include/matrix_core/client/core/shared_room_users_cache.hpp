// Which users share a joined room with the account, as last looked up, and when: the lookup of
// rooms_people fills it; whatever sees members change (sync, a leave) empties it.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "base/runtime/clock.hpp"
#include "matrix_core/locked.hpp"

namespace matrix_core {

struct SharedRoomUsers {
  std::string user_id;
  base::Clock::MonotonicTime filled_at{};
  std::set<std::string> users;
};

// One for the process: the entry names the account it was filled for.
Locked<std::optional<SharedRoomUsers>>& shared_room_users_cache();

// Forgets the lookup; the next one is made afresh.
void clear_shared_room_users_cache();

}  // namespace matrix_core

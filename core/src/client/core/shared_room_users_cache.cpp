#include "matrix_core/client/core/shared_room_users_cache.hpp"

namespace matrix_core {

Locked<std::optional<SharedRoomUsers>>& shared_room_users_cache() {
  static Locked<std::optional<SharedRoomUsers>> cache;
  return cache;
}

void clear_shared_room_users_cache() {
  shared_room_users_cache().with([](auto& entry) { entry.reset(); });
}

}  // namespace matrix_core

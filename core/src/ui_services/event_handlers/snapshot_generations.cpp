/*
 * Gives each timeline key a shared write lock and records the newest generation number reserved
 * for it, so that work on a snapshot can tell whether a later reservation has replaced its own.
 */
#include "matrix_core/ui_services/snapshot_generations.hpp"

#include "matrix_core/account_state/account_state.hpp"

namespace matrix_core::ui_services {

std::shared_ptr<base::AsyncMutex> timeline_snapshot_write_lock(const SnapshotWriteLocks& locks,
                                                               const TimelineKey& key) {
  return locks->with([&](TimelineKeyMap<std::shared_ptr<base::AsyncMutex>>& map) {
    auto& lock = map[key];
    // Created on first use while the map is locked, so two callers arriving together for one key
    // get the same mutex.
    if (!lock) lock = std::make_shared<base::AsyncMutex>();
    return lock;
  });
}

std::uint64_t reserve_snapshot_generation(const SnapshotGenerations& generations,
                                          const SnapshotGenerationCounter& counter,
                                          const TimelineKey& key) {
  // One counter serves all keys: at 7 it hands out 7 and moves to 8, so numbers for one timeline
  // may have gaps.
  std::uint64_t generation = counter->fetch_add(1, std::memory_order_seq_cst);
  generations->with(
      [&](TimelineKeyMap<std::uint64_t>& map) { map.insert_or_assign(key, generation); });
  return generation;
}

// Takes the map itself, so the caller must already hold its lock. A key without a reservation is
// never current.
bool is_current_snapshot_generation(const TimelineKeyMap<std::uint64_t>& generations,
                                    const TimelineKey& key, std::uint64_t generation) {
  auto it = generations.find(key);
  return it != generations.end() && it->second == generation;
}

SnapshotGenerations make_snapshot_generations() {
  return make_shared_locked<TimelineKeyMap<std::uint64_t>>();
}
SnapshotWriteLocks make_snapshot_write_locks() {
  return make_shared_locked<TimelineKeyMap<std::shared_ptr<base::AsyncMutex>>>();
}

}  // namespace matrix_core::ui_services

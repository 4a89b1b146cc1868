// Turns and generations of the timeline snapshot writers. Several writers may be asked to write
// one timeline's snapshot at nearly the same time (a refresh after a send, a live stream's batch,
// a page of pagination): a per-timeline asynchronous lock gives them turns, in the order they
// asked, and a per-timeline generation, reserved once a turn was obtained, tells a writer just
// before it writes whether a later reservation replaced its own (its snapshot is then stale).
// Entries are never removed; they live as long as the account's UiServices.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/runtime/semaphore.hpp"
#include "matrix_core/ui_services/shared_state.hpp"

namespace matrix_core::ui_services {

using SnapshotWriteLocks = SharedLocked<TimelineKeyMap<std::shared_ptr<base::AsyncMutex>>>;
using SnapshotGenerations = SharedLocked<TimelineKeyMap<std::uint64_t>>;
// One counter for every timeline of the account; starts at 1.
using SnapshotGenerationCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

inline SnapshotGenerationCounter make_generation_counter() {
  return std::make_shared<std::atomic<std::uint64_t>>(1);
}
// Empty maps, made once in the generations' source.
SnapshotGenerations make_snapshot_generations();
SnapshotWriteLocks make_snapshot_write_locks();

// The key's lock, created free on first use. Never waits for the lock itself.
std::shared_ptr<base::AsyncMutex> timeline_snapshot_write_lock(const SnapshotWriteLocks& locks,
                                                               const TimelineKey& key);

// Draws the next generation and records it as the key's latest.
std::uint64_t reserve_snapshot_generation(const SnapshotGenerations& generations,
                                          const SnapshotGenerationCounter& counter,
                                          const TimelineKey& key);

// With the generation map already locked by the caller: whether `generation` is still the key's.
bool is_current_snapshot_generation(const TimelineKeyMap<std::uint64_t>& generations,
                                    const TimelineKey& key, std::uint64_t generation);

}  // namespace matrix_core::ui_services

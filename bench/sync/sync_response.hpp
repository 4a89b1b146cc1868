// A deterministic initial /v3/sync response as a homeserver sends it (compact JSON, UTF-8 left
// unescaped): joined rooms with their full state, a limited timeline of messages, replies,
// threads, reactions and edits, receipts, room and global account data and unread counts. The
// same shape and seed give the same bytes on every run and every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench_sync {

// The account the response is for.
inline constexpr const char* kOwnUserId = "@alex.morgan:tovra.example.org";

struct SyncShape {
  int rooms = 500;
  // m.room.create, m.room.power_levels, m.room.join_rules, the name (or what stands for it),
  // m.room.topic, then m.room.member events for the rest.
  int state_per_room = 20;
  int timeline_per_room = 50;
  std::uint64_t seed = 20240611;
};

struct GeneratedSync {
  std::string json;
  // What a client that applied the response correctly reports, to check the run against.
  std::size_t rooms = 0;
  std::size_t named_rooms = 0;
  std::size_t direct_rooms = 0;
  std::size_t state_events = 0;
  std::size_t timeline_events = 0;
  std::uint64_t notification_total = 0;
  std::uint64_t highlight_total = 0;
};

GeneratedSync generate_initial_sync(const SyncShape& shape = {});

}  // namespace bench_sync

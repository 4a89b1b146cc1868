// ReadModel: the in-memory model the UI is fed from. So far it holds the readiness flags that the
// sync loop and the room list set; rooms, timelines, threads and members join it as their streams
// are built. It has no lock of its own: its owner keeps it behind a mutex.
#pragma once

#include <optional>
#include <string>

namespace matrix_core::store {

struct ReadModel {
  // The own user, once a client is signed in.
  std::optional<std::string> own_user_id;
  // Set by the first successful sync response of the current sync loop.
  bool first_sync_done = false;
  // Set whenever a batch of room summaries is stored.
  bool rooms_ready = false;
  // Set by the room-list stream once it has delivered its first list.
  bool room_list_ready = false;
};

}  // namespace matrix_core::store

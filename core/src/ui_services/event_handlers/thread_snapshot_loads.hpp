// What the thread snapshot writer and its completion steps share: bounded concurrent loads by
// key, and the loads of a room's cached events, a root's relations and a raw event, each in its
// cleartext form.
#pragma once

#include <asio/this_coro.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "base/runtime/semaphore.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/ui_services/thread_snapshot.hpp"
#include "mxc/client/client.hpp"
#include "mxc/ui/thread_list.hpp"

namespace matrix_core::ui_services::thread_loads {

inline constexpr std::string_view kLog = "matrix_core::ui_services";

template <class R>
base::Task<R> holding(base::Task<R> task, base::SemaphorePermit permit) {
  auto value = co_await std::move(task);
  (void)permit;
  co_return value;
}

// Runs `make(key)` for every key, at most kThreadSnapshotConcurrency at a time, and answers the
// results by key (a later result for a repeated key replaces the earlier; a key answered with
// none is left out). The runs own what they use: when the caller is dropped they are aborted, and
// none outlives it by more than its current wait.
template <class R, class Make>
base::Task<std::unordered_map<std::string, R>> load_by_key(std::vector<std::string> keys,
                                                           Make make) {
  std::unordered_map<std::string, R> out;
  if (keys.empty()) co_return out;
  auto executor = co_await asio::this_coro::executor;
  base::Semaphore slots(kThreadSnapshotConcurrency);
  std::vector<base::JoinHandle<std::optional<R>>> runs;
  struct AbortOnExit {
    std::vector<base::JoinHandle<std::optional<R>>>& runs;
    ~AbortOnExit() {
      for (auto& run : runs) run.abort();
    }
  } guard{runs};
  runs.reserve(keys.size());
  for (const auto& key : keys) {
    auto acquiring = slots.acquire();
    auto slot = co_await std::move(acquiring);
    runs.push_back(base::spawn(executor, holding(make(key), std::move(slot))));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    auto joining = runs[i].join();
    auto done = co_await std::move(joining);
    if (done && *done) out.insert_or_assign(keys[i], std::move(**done));
  }
  co_return out;
}

base::log::Field text_field(std::string_view key, const std::string& value);

// The room's events as the event cache holds them; empty when the cache cannot be read.
base::Task<std::vector<base::json::Value>> cached_room_events(const ThreadRoom& room);

std::optional<std::string> event_id_of(const base::json::Value& event);

// Encrypted events of a relations answer, in their cleartext form when they can be decrypted.
base::Task<std::vector<base::json::Value>> readable_events(const ThreadRoom& room,
                                                           std::vector<mxc::Event> events);

// One relations request of a thread root, its events in their cleartext form; none, logged as
// `failure`, when the request fails.
base::Task<std::optional<std::vector<base::json::Value>>> root_relations(
    const ThreadRoom& room, mxc::EventId root, mxc::RelationsOptions options,
    std::string_view failure);

// The root event with no relations asked for from the server: replies only come from the cache.
base::Task<std::optional<base::json::Value>> load_raw_event(ThreadRoom room, std::string event_id,
                                                            bool log_failure);

const base::json::Value* content_of(const base::json::Value& event);

}  // namespace matrix_core::ui_services::thread_loads

// What the thread snapshot writer and its completion steps share: bounded concurrent loads by
// key, and the loads of a room's cached events, a root's relations and a raw event, each in its
// cleartext form.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "base/runtime/task.hpp"
#include "bounded_runs.hpp"
#include "matrix_core/ui_services/thread_snapshot.hpp"
#include "mxc/client/client.hpp"
#include "mxc/ui/thread_list.hpp"

namespace matrix_core::ui_services::thread_loads {

inline constexpr std::string_view kLog = "matrix_core::ui_services";

// Runs `make(key)` for every key, at most kThreadSnapshotConcurrency at a time, and answers the
// results by key (a later result for a repeated key replaces the earlier; a key answered with
// none is left out). The runs own what they use: when the caller is dropped they are aborted, and
// none outlives it by more than its current wait.
template <class R, class Make>
base::Task<std::unordered_map<std::string, R>> load_by_key(std::vector<std::string> keys,
                                                           Make make) {
  std::unordered_map<std::string, R> out;
  if (keys.empty()) co_return out;
  auto slots = std::make_shared<std::vector<std::optional<R>>>(keys.size());
  auto running = bounded_runs::run_indexed(
      keys.size(), kThreadSnapshotConcurrency, [&keys, &make, slots](std::size_t i) {
        return bounded_runs::fill_slot<R>(make(keys[i]), slots, i);
      });
  co_await std::move(running);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (auto& value = (*slots)[i]) out.insert_or_assign(keys[i], std::move(*value));
  }
  co_return out;
}

base::log::Field text_field(std::string_view key, const std::string& value);

// The room's events as the event cache holds them; empty when the cache cannot be read.
base::Task<std::vector<base::json::Value>> cached_room_events(const ThreadRoom& room);

std::optional<std::string> event_id_of(const base::json::Value& event);

// Encrypted events of a relations answer, in their cleartext form when they can be decrypted.
// `as_delivered`: every event is kept, one that does not decrypt as it came; otherwise such
// events, and topics with a key given twice, are left out.
base::Task<std::vector<base::json::Value>> readable_events(const ThreadRoom& room,
                                                           std::vector<mxc::Event> events,
                                                           bool as_delivered);

// One relations request of a thread root, its events in their cleartext form; none, logged as
// `failure`, when the request fails. `as_delivered` keeps every event of the answer (one that
// does not decrypt as it came); otherwise those, and topics with a key given twice, are left out.
base::Task<std::optional<std::vector<base::json::Value>>> root_relations(
    const ThreadRoom& room, mxc::EventId root, mxc::RelationsOptions options,
    std::string_view failure, bool as_delivered);

// The root event with no relations asked for from the server: replies only come from the cache.
base::Task<std::optional<base::json::Value>> load_raw_event(ThreadRoom room, std::string event_id,
                                                            bool log_failure);

const base::json::Value* content_of(const base::json::Value& event);

}  // namespace matrix_core::ui_services::thread_loads

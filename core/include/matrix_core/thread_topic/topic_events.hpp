// Thread topics as they arrive: reading a "tamsi.thread_topic" event for one thread, finding the
// thread an event's reference points at, and choosing between the topic held and a new one (the
// thread root's sender wins over service and agent accounts, whose local part begins with "_").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace matrix_core::thread_topic {

struct ThreadTopic {
  std::string sender;
  // Trimmed, not empty.
  std::string topic;
  std::int64_t origin_server_ts = 0;
  friend bool operator==(const ThreadTopic&, const ThreadTopic&) = default;
};

// The topic that `event_json` (a raw timeline event) sets on the thread of `thread_root`, or none
// for any other, redacted or malformed event.
std::optional<ThreadTopic> parse_thread_topic(std::string_view event_json,
                                              std::string_view thread_root);

// The event its "m.reference" relation points at.
std::optional<std::string> relation_root_event_id(std::string_view event_json);

std::optional<ThreadTopic> preferred_topic(std::string_view root_sender,
                                           const std::optional<ThreadTopic>& current,
                                           const ThreadTopic& candidate);

}  // namespace matrix_core::thread_topic

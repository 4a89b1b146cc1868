/*
 * Reads thread topics out of raw event text and chooses between competing ones. parse_thread_topic
 * turns one event into a ThreadTopic, relation_root_event_id tells which root an event refers to,
 * and preferred_topic weighs one candidate against the topic held so far. No state is kept here,
 * and an event that is malformed or does not fit yields an empty optional.
 */
#include "matrix_core/thread_topic/topic_events.hpp"

#include "base/json/value.hpp"
#include "base/text/text.hpp"
#include "matrix_core/dto/service_read.hpp"
#include "matrix_core/thread_topic/event_contents.hpp"

namespace matrix_core::thread_topic {

namespace {

using base::json::Value;

// Read from the event's own text, so that a content with a key twice is refused rather than
// read with whichever of the two a parse kept.
std::optional<TopicContent> topic_content_of(std::string_view event_json) {
  auto read = read_thread_topic_content(event_json);
  // The reader can fail or answer without content, hence the two checks; both end as no topic.
  if (!read || !*read) return std::nullopt;
  return std::move(**read);
}

bool is_service_account(std::string_view sender) {
  return sender.starts_with("@_");
}

}  // namespace

std::optional<ThreadTopic> parse_thread_topic(std::string_view event_json,
                                              std::string_view thread_root) {
  auto event = base::json::parse(event_json, kServiceReadOptions);
  if (!event || !event->is_object()) return std::nullopt;
  const Value* type = event->find("type");
  if (!type || !type->as_string() || *type->as_string() != "tamsi.thread_topic") {
    return std::nullopt;
  }
  // A redacted event carries redacted_because under unsigned and no longer counts as a topic.
  if (const Value* u = event->find("unsigned"); u && u->find("redacted_because")) {
    return std::nullopt;
  }
  const Value* sender = event->find("sender");
  const Value* ts = event->find("origin_server_ts");
  if (!sender || !sender->as_string() || !ts || !ts->as_i64()) return std::nullopt;
  auto content = topic_content_of(event_json);
  if (!content || content->relates_to.rel_type != "m.reference" ||
      content->relates_to.event_id != thread_root) {
    return std::nullopt;
  }
  // A topic that is blank after trimming is refused, so a ThreadTopic made here has some text.
  auto topic = base::text::trim(content->topic);
  if (topic.empty()) return std::nullopt;
  return ThreadTopic{*sender->as_string(), std::string(topic), *ts->as_i64()};
}

std::optional<std::string> relation_root_event_id(std::string_view event_json) {
  auto event = base::json::parse(event_json, kServiceReadOptions);
  if (!event || !event->is_object()) return std::nullopt;
  auto content = topic_content_of(event_json);
  if (!content || content->relates_to.rel_type != "m.reference") return std::nullopt;
  return std::move(content->relates_to.event_id);
}

// The root's sender outranks service accounts, and other senders are ignored. With a root topic at
// time 5 held, a service topic at 9 changes nothing, while another root topic at 5 replaces it,
// since on equal times the candidate wins. A held service topic at 9 gives way to a root topic at
// 3.
std::optional<ThreadTopic> preferred_topic(std::string_view root_sender,
                                           const std::optional<ThreadTopic>& current,
                                           const ThreadTopic& candidate) {
  bool from_root = candidate.sender == root_sender;
  if (!from_root && !is_service_account(candidate.sender)) return current;
  if (!current) return candidate;
  if (current->sender == root_sender) {
    if (from_root && candidate.origin_server_ts >= current->origin_server_ts) return candidate;
    return current;
  }
  if (from_root) return candidate;
  if (candidate.origin_server_ts >= current->origin_server_ts) return candidate;
  return current;
}

}  // namespace matrix_core::thread_topic

// Steps on lists of timeline items and on thread summaries that the read model's writers are built
// from, and that focused timelines use on their own: display order with reply summaries filled,
// windows, merges by identity, copies of thread-summary field groups and the one-line preview of a
// message. None takes a lock or fails.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/dto/timeline.hpp"

namespace matrix_core::store {

using MessagePreview = RoomLatestPreview;

// Sorted into display order, reply summaries filled from the list's own messages.
std::vector<TimelineItemDto> prepare_timeline_items(std::vector<TimelineItemDto> items);

// Copies of the last `limit` items when the limit is smaller than the list (none for 0), else all.
template <class T>
std::vector<T> timeline_window(std::span<const T> items, std::optional<std::size_t> limit) {
  if (limit && *limit < items.size()) {
    return std::vector<T>(items.end() - static_cast<std::ptrdiff_t>(*limit), items.end());
  }
  return std::vector<T>(items.begin(), items.end());
}

// Copies of the message items, in order.
std::vector<TimelineMessage> timeline_messages(std::span<const TimelineItemDto> items);

// Two messages stand for the same message when their item ids or event ids are equal, or their
// transaction ids when both have one.
bool same_message(const TimelineMessage& a, const TimelineMessage& b);

// Each new item replaces the first item of the base with the same identity, or is appended.
std::vector<TimelineItemDto> merge_timeline_items(std::vector<TimelineItemDto> base,
                                                  std::vector<TimelineItemDto> incoming);
// The same merge on messages, then sorted into display order.
std::vector<TimelineMessage> merge_thread_messages(std::vector<TimelineMessage> stored,
                                                   std::vector<TimelineMessage> incoming);

using MessagesById = std::unordered_map<std::string, const TimelineMessage*>;

// Fills the reply summary's sender, body and preview from the replied-to message in `by_id`.
void fill_reply_summary(TimelineMessage& message, const MessagesById& by_id);
void fill_reply_summaries(std::vector<TimelineItemDto>& items,
                          std::span<const TimelineMessage> messages);
// From the list's own messages (replied-to messages elsewhere are left alone).
void fill_reply_summaries(std::vector<TimelineItemDto>& items);
void fill_reply_summaries(std::vector<TimelineMessage>& messages);

// Overwrite the target's latest-reply, respectively first-reply, fields with the source's.
void copy_thread_latest_preview(const RoomThreadSummary& source, RoomThreadSummary& target);
void copy_thread_first_reply(const RoomThreadSummary& source, RoomThreadSummary& target);

// The preview a room, thread or reply shows for the message.
MessagePreview message_preview(const TimelineMessage& message);

// The same record written as JSON twice gives the same bytes: field-by-field equality of records
// that carry no comparison of their own.
template <class T>
bool same_record(const T& a, const T& b);

}  // namespace matrix_core::store

namespace matrix_core::service_notification {

// A service notification about meeting minutes previews by the state of its meeting action.
store::MessagePreview minutes_status_entry(const ServiceNotificationDto& content,
                                           std::string_view body);

}  // namespace matrix_core::service_notification

#include "base/json/codec.hpp"

template <class T>
bool matrix_core::store::same_record(const T& a, const T& b) {
  return base::json::to_json(a) == base::json::to_json(b);
}

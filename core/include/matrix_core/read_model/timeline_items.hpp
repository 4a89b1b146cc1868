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

#include <concepts>
#include <optional>
#include <variant>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core::store::detail {

template <class T>
struct SameRecordShape {
  static constexpr int kind = 0;
};
template <class T>
struct SameRecordShape<std::optional<T>> {
  static constexpr int kind = 1;
};
template <class T, class A>
struct SameRecordShape<std::vector<T, A>> {
  static constexpr int kind = 2;
};
template <class... T>
struct SameRecordShape<std::variant<T...>> {
  static constexpr int kind = 3;
};

template <class T>
concept FieldRecord = requires {
  base::json::Codec<T>::fields;
  base::json::Codec<T>::count();
};

// What the JSON comparison would find, without writing either side: a record field by field
// (the fields it writes, no other), an optional, list or variant by its contents, a value that
// compares by its own ==; any other value by its JSON.
template <class T>
bool same_value(const T& a, const T& b) {
  constexpr int kind = SameRecordShape<T>::kind;
  if constexpr (kind == 1) {
    return a.has_value() == b.has_value() && (!a || same_value(*a, *b));
  } else if constexpr (kind == 2) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_value(a[i], b[i])) return false;
    }
    return true;
  } else if constexpr (kind == 3) {
    return a.index() == b.index() &&
           std::visit(
               [&](const auto& x) {
                 return same_value(x, std::get<std::remove_cvref_t<decltype(x)>>(b));
               },
               a);
  } else if constexpr (std::is_arithmetic_v<T> && !std::is_floating_point_v<T>) {
    return a == b;
  } else if constexpr (std::is_enum_v<T> || std::same_as<T, std::string>) {
    return a == b;
  } else if constexpr (FieldRecord<T>) {
    using C = base::json::Codec<T>;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (same_value(a.*(C::template field_at<I>().member),
                         b.*(C::template field_at<I>().member)) &&
              ...);
    }(std::make_index_sequence<C::count()>{});
  } else {
    return base::json::to_json(a) == base::json::to_json(b);
  }
}

}  // namespace matrix_core::store::detail

template <class T>
bool matrix_core::store::same_record(const T& a, const T& b) {
  return detail::same_value(a, b);
}

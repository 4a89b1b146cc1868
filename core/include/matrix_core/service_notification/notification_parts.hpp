// Readers of the parts nested in a service notification ("tamsi.service_notification"): its
// labelled fields, the meeting action and the minutes preview, each from a parsed JSON value. The
// meeting action and the preview also accept the snake_case spellings of their camelCase keys.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/dto/timeline_content.hpp"

namespace matrix_core {

// The fields; the value must be an array (null included fails).
std::expected<std::vector<ServiceNotificationFieldDto>, base::json::Error>
read_service_notification_fields(const base::json::Value& value);

// Null gives none.
std::expected<std::optional<ServiceNotificationMeetingActionDto>, base::json::Error>
read_service_notification_meeting_action(const base::json::Value& value);

// Null gives none.
std::expected<std::optional<ServiceNotificationMinutesPreviewDto>, base::json::Error>
read_service_notification_minutes_preview(const base::json::Value& value);

namespace detail {

// Reading forms of the preview and the meeting action: the same fields, with the second keys.
struct MinutesPreviewWire {
  std::string title;
  std::string overview;
  std::uint32_t topic_count = 0;
  std::uint32_t chapter_count = 0;
  std::uint32_t decision_count = 0;
  std::uint32_t action_item_count = 0;
};
struct MeetingActionWire {
  std::string type;
  std::string meeting_id;
  std::string state;
  std::optional<MinutesPreviewWire> preview;
  std::optional<std::string> failure_reason;
};

}  // namespace detail

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::detail::MinutesPreviewWire>
    : base::json::Record<matrix_core::detail::MinutesPreviewWire> {
  using R = matrix_core::detail::MinutesPreviewWire;
  static constexpr std::string_view name = "ServiceNotificationMinutesPreviewDto";
  static constexpr auto fields = Fields{
      field("title", &R::title),
      field("overview", &R::overview),
      field("topicCount", &R::topic_count, alias("topic_count")),
      field("chapterCount", &R::chapter_count, alias("chapter_count")),
      field("decisionCount", &R::decision_count, alias("decision_count")),
      field("actionItemCount", &R::action_item_count, alias("action_item_count")),
  };
};
extern template struct base::json::Record<matrix_core::detail::MinutesPreviewWire>;

template <>
struct base::json::Codec<matrix_core::detail::MeetingActionWire>
    : base::json::Record<matrix_core::detail::MeetingActionWire> {
  using R = matrix_core::detail::MeetingActionWire;
  static constexpr std::string_view name = "ServiceNotificationMeetingActionDto";
  static constexpr auto fields = Fields{
      field("type", &R::type),
      field("meetingId", &R::meeting_id, alias("meeting_id")),
      field("state", &R::state),
      field("preview", &R::preview),
      field("failureReason", &R::failure_reason, alias("failure_reason")),
  };
};
extern template struct base::json::Record<matrix_core::detail::MeetingActionWire>;

/*
 * Turns JSON values into the service notification DTOs. Fields are decoded straight into their
 * DTO, while the meeting action and the minutes preview are decoded into wire structs first and
 * then moved across by the from_wire overloads. The explicit instantiations at the end emit the
 * record codecs of those wire structs.
 */
#include "matrix_core/service_notification/notification_parts.hpp"

#include <utility>

namespace matrix_core {

namespace {

ServiceNotificationMinutesPreviewDto from_wire(detail::MinutesPreviewWire&& w) {
  return {std::move(w.title), std::move(w.overview), w.topic_count,
          w.chapter_count,    w.decision_count,      w.action_item_count};
}

ServiceNotificationMeetingActionDto from_wire(detail::MeetingActionWire&& w) {
  std::optional<ServiceNotificationMinutesPreviewDto> preview;
  if (w.preview) preview = from_wire(std::move(*w.preview));
  return {std::move(w.type), std::move(w.meeting_id), std::move(w.state), std::move(preview),
          std::move(w.failure_reason)};
}

// The result type follows from the from_wire overload that takes Wire, so that overload has to be
// declared above this template.
template <class Wire>
auto read_optional(const base::json::Value& value)
    -> std::expected<std::optional<decltype(from_wire(std::declval<Wire&&>()))>,
                     base::json::Error> {
  auto wire = base::json::from_value<std::optional<Wire>>(value);
  if (!wire) return std::unexpected(std::move(wire.error()));
  // A value that decodes to no record is a success holding nothing, kept apart from a decoding
  // error.
  if (!*wire) return std::nullopt;
  return from_wire(std::move(**wire));
}

}  // namespace

std::expected<std::vector<ServiceNotificationFieldDto>, base::json::Error>
read_service_notification_fields(const base::json::Value& value) {
  return base::json::from_value<std::vector<ServiceNotificationFieldDto>>(value);
}

std::expected<std::optional<ServiceNotificationMeetingActionDto>, base::json::Error>
read_service_notification_meeting_action(const base::json::Value& value) {
  return read_optional<detail::MeetingActionWire>(value);
}

std::expected<std::optional<ServiceNotificationMinutesPreviewDto>, base::json::Error>
read_service_notification_minutes_preview(const base::json::Value& value) {
  return read_optional<detail::MinutesPreviewWire>(value);
}

}  // namespace matrix_core

// The codecs declared in notification_parts.hpp, generated once, here.
template struct base::json::Record<matrix_core::detail::MinutesPreviewWire>;
template struct base::json::Record<matrix_core::detail::MeetingActionWire>;

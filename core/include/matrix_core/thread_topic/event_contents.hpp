// Custom contents read straight from the JSON text of a raw Matrix event: the meeting invitation
// of a "tamsi.meeting.invitation" to-device event, and the thread topic of a "tamsi.thread_topic"
// room event with its relation to the thread's root. The event is not otherwise interpreted.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/codec.hpp"
#include "matrix_core/dto/service_read.hpp"

namespace matrix_core {

// Written by the inviting side with the keys in this order, the expiry left out when none.
struct MeetingInvitationToDeviceContent {
  // Acted on only when 1; any version is read.
  std::uint8_t version = 0;
  std::string invitation_id;
  std::string sender_display_name;
  std::string code;
  std::string join_url;
  std::optional<std::uint64_t> expires_in_seconds;
};

struct RelatesTo {
  // Any type is read; a topic belongs to the thread only with "m.reference".
  std::string rel_type;
  std::string event_id;
};

struct TopicContent {
  std::string topic;
  RelatesTo relates_to;
};

// Reads the value of one top-level member of an event's JSON text as T. The text must open an
// object; an absent member gives none and of repeated members the last counts. Other members are
// skipped, and nothing after the object's closing brace is looked at.
template <class T>
std::expected<std::optional<T>, base::json::Error> read_event_member(std::string_view event_json,
                                                                     std::string_view key) {
  base::json::Reader r(event_json, kServiceReadOptions);
  int c = r.peek_ws();
  if (c != '{') {
    if (c < 0) {
      r.fail_peek(base::json::Syntax::EofWhileParsingValue);
    } else {
      r.fail_invalid_type("a map");
    }
    return std::unexpected(r.take_error());
  }
  if (!r.enter()) return std::unexpected(r.take_error());
  r.eat();
  std::optional<T> found;
  bool first = true;
  for (;;) {
    std::string_view k;
    int e = r.next_key(first, k);
    if (e < 0) return std::unexpected(r.take_error());
    if (e == 0) break;
    bool wanted = k == key;
    if (!r.colon()) return std::unexpected(r.take_error());
    if (wanted) {
      T value{};
      if (!base::json::Codec<T>::read(r, value)) return std::unexpected(r.take_error());
      found = std::move(value);
    } else if (!r.skip_value()) {
      return std::unexpected(r.take_error());
    }
  }
  r.leave();
  if (!r.end_map()) return std::unexpected(r.take_error());
  return found;
}

inline std::expected<std::optional<MeetingInvitationToDeviceContent>, base::json::Error>
read_meeting_invitation_content(std::string_view event_json) {
  return read_event_member<MeetingInvitationToDeviceContent>(event_json, "content");
}

inline std::expected<std::optional<TopicContent>, base::json::Error> read_thread_topic_content(
    std::string_view event_json) {
  return read_event_member<TopicContent>(event_json, "content");
}

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::MeetingInvitationToDeviceContent>
    : base::json::Record<matrix_core::MeetingInvitationToDeviceContent> {
  using R = matrix_core::MeetingInvitationToDeviceContent;
  static constexpr std::string_view name = "MeetingInvitationToDeviceContent";
  static constexpr auto fields = Fields{
      field("version", &R::version),
      field("invitation_id", &R::invitation_id),
      field("sender_display_name", &R::sender_display_name),
      field("code", &R::code),
      field("join_url", &R::join_url),
      field("expires_in_seconds", &R::expires_in_seconds, omit_when_absent | defaulted),
  };
};
extern template struct base::json::Record<matrix_core::MeetingInvitationToDeviceContent>;

template <>
struct base::json::Codec<matrix_core::RelatesTo> : base::json::Record<matrix_core::RelatesTo> {
  using R = matrix_core::RelatesTo;
  static constexpr std::string_view name = "RelatesTo";
  static constexpr auto fields = Fields{
      field("rel_type", &R::rel_type),
      field("event_id", &R::event_id),
  };
};
extern template struct base::json::Record<matrix_core::RelatesTo>;

template <>
struct base::json::Codec<matrix_core::TopicContent>
    : base::json::Record<matrix_core::TopicContent> {
  using R = matrix_core::TopicContent;
  static constexpr std::string_view name = "TopicContent";
  static constexpr auto fields = Fields{
      field("topic", &R::topic),
      field("m.relates_to", &R::relates_to),
  };
};
extern template struct base::json::Record<matrix_core::TopicContent>;

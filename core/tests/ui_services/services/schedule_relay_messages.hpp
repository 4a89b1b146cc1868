// Relay messages for the schedule relay tests: a message the schedule bot posted whose claim
// matches its body and mentions, and the projection the service would have on record for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/ui_services/schedule_relay.hpp"

namespace matrix_core::ui_services::schedule_relay_testing {

inline constexpr std::string_view kRoom = "!room:example.org";
inline constexpr std::string_view kBot = "@schedule-bot:example.org";
inline const std::optional<std::string> kUser = std::string("@me:example.org");

// Message and claim are built to agree in room, mentions and digest, so a test can break one field
// and see what that does.
inline TimelineMessage relay(std::string event_id = "$relay", std::string body = "standup") {
  TimelineMessage m;
  m.item_id = "event:" + event_id;
  m.event_id = std::move(event_id);
  m.room_id = std::string(kRoom);
  m.sender = std::string(kBot);
  m.sender_display_name = "Schedule Bot";
  m.body = std::move(body);
  // The false is the whole-room flag; a test that sets it makes the message unfit as a relay.
  m.mentions = MessageMentionsDto{{"@a:x", "@b:x"}, false};
  // The digest is taken from m.body, which must be set by now; the parameter body has been moved
  // from.
  m.schedule_relay_claim = ScheduleRelayClaim{
      .schedule_id = "s1",
      .occurrence_id = "o1",
      .created_by = "@carol:example.org",
      .room_id = std::string(kRoom),
      .message_digest = sha256_text(m.body),
      .mention_user_ids = {"@a:x", "@b:x"},
      .authorization_digest = "ad",
      .schedule_revision = 3,
  };
  return m;
}

// Copies the claim's fields, so the result verifies against m as it stands, and later changes to m
// do not reach it. The message must have a claim, since the optional is dereferenced without a
// check.
inline ScheduleRelayProjectionDto projection_of(const TimelineMessage& m) {
  const auto& c = *m.schedule_relay_claim;
  return ScheduleRelayProjectionDto{
      .event_id = m.event_id,
      .verification_status = "verified",
      .created_by = c.created_by,
      .schedule_id = c.schedule_id,
      .occurrence_id = c.occurrence_id,
      .schedule_revision = c.schedule_revision,
      .message_digest = c.message_digest,
      .mention_user_ids = c.mention_user_ids,
      .authorization_digest = c.authorization_digest,
  };
}

}  // namespace matrix_core::ui_services::schedule_relay_testing

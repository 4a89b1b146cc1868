/*
 * Prepares a room that bob and the schedule bot have joined, and builds the two sides of a relay:
 * the claim inside a message and the service's record of it. Both sides use the same schedule,
 * revision, creator and authorization digest, and hash the body the same way, so they agree when
 * given the same body and occurrence. A test posts the content first, because the record needs the
 * event id that post() returns, and makes a mismatch by passing a different body or occurrence to
 * one side.
 */
#include "schedule_relay_verify/relay_fixture.hpp"

#include <gtest/gtest.h>

#include "matrix_core/ui_services/sha256_text.hpp"

namespace matrix_core::testing {

using base::json::Value;
using ui_services::sha256_text;

void RelayFixture::SetUp() {
  ScheduleFixture::SetUp();
  // A fatal failure in the base set-up returns from that function alone, so without this check the
  // steps below would run on a half-built fixture.
  if (HasFatalFailure()) return;
  ASSERT_TRUE(hs_->register_user("schedulebot", "pw-s", "Schedule Bot"));
  for (const char* user : {"@bob:localhost", kBot}) {
    ASSERT_TRUE(hs_->invite(alice_, room_, user));
    ASSERT_TRUE(hs_->join_room(user, room_));
  }
  client_ = sign_in();
  ASSERT_TRUE(client_);
}

// Schedule, revision and creator stand both in the claim and in its authorization payload, under
// "scheduleRevision" and "revision" for the second. A change to one has to be made in the other
// and in projection().
Value RelayFixture::relay_content(const std::string& body, const std::string& occurrence) {
  return Value::object(
      {{"msgtype", "m.text"},
       {"body", body},
       {"tamsi.schedule",
        Value::object(
            {{"version", 2},
             {"kind", "scheduled_command"},
             {"deliveryMode", "bot_relay"},
             {"scheduledAt", "2026-01-05T09:00:00Z"},
             {"scheduleId", "s1"},
             {"occurrenceId", occurrence},
             {"scheduleRevision", 3},
             {"createdBy", "@bob:localhost"},
             {"authorizationDigest", "ad-1"},
             {"authorizationPayload", Value::object({{"contractVersion", 2},
                                                     {"mentionUserIds", Value::array({})},
                                                     {"scheduleId", "s1"},
                                                     {"revision", 3},
                                                     {"createdBy", "@bob:localhost"},
                                                     {"roomId", room_},
                                                     {"messageDigest", sha256_text(body)}})}})}});
}

Value RelayFixture::projection(const std::string& event_id, const std::string& body,
                               const std::string& occurrence) {
  return Value::object({{"eventId", event_id},
                        {"verificationStatus", "verified"},
                        {"createdBy", "@bob:localhost"},
                        {"scheduleId", "s1"},
                        {"occurrenceId", occurrence},
                        {"scheduleRevision", 3},
                        {"messageDigest", sha256_text(body)},
                        {"mentionUserIds", Value::array({})},
                        {"authorizationDigest", "ad-1"}});
}

std::string RelayFixture::post(const std::string& sender, const Value& content) {
  auto id = hs_->send_event(sender, room_, "m.room.message", content);
  // Not fatal, since a function that returns a value cannot use ASSERT. A failed send yields an
  // empty id and the test goes on.
  EXPECT_TRUE(id) << id.error();
  return id ? *id : std::string();
}
}  // namespace matrix_core::testing

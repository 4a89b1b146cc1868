// Records of the test homeserver's schedule service: the configuration naming its provider,
// capabilities that allow everything, a schedule and a pending proposal.
#pragma once

#include <cstdint>
#include <string>

#include "base/json/value.hpp"

namespace matrix_core::testing {

// Builds the JSON that schedule tests feed to the test homeserver. The configuration is the
// default argument of ScheduleFixture::start_server, so a fixture that starts its server without
// one publishes "bridge-x". The functions below return fresh values with fixed content except for
// what the caller passes in, so a test can alter its copy without affecting another.
inline const char* kScheduleConfig =
    R"({"workspaces":{"bridge_provider":{"id":"bridge-x","name":"Bridge X"}}})";

// The version lists agree with the records below: contract version 1 is the one schedule_record
// carries and proposal version 2 the one proposal_record carries. Change them together.
inline base::json::Value enabled_capabilities() {
  return base::json::Value::object({{"enabled", true},
                                    {"contractVersions", base::json::Value::array({1})},
                                    {"proposalVersions", base::json::Value::array({2})},
                                    {"scheduleBotUserId", "@schedulebot:localhost"},
                                    {"canRead", true},
                                    {"canPropose", true},
                                    {"canConfirm", true},
                                    {"canDismissProposal", true},
                                    {"canInvite", true},
                                    {"proposalTtlSeconds", 600},
                                    {"listLimit", 100}});
}

// A schedule record as the service keeps it.
inline base::json::Value schedule_record(std::string id, std::string room, std::string status,
                                         std::uint64_t revision = 1) {
  using base::json::Value;
  // Only id, room, status and revision vary. Both timestamps stay equal even for a later revision
  // such as 3, so tests tell changes apart by status and revision, not by time.
  return Value::object(
      {{"contractVersion", 1},
       {"id", std::move(id)},
       {"roomId", std::move(room)},
       {"createdBy", "@alice:localhost"},
       {"createdAt", "2026-01-01T00:00:00Z"},
       {"updatedAt", "2026-01-01T00:00:00Z"},
       {"revision", revision},
       {"status", std::move(status)},
       {"trigger", Value::object({{"type", "once"}, {"at", "2026-02-01T09:00:00Z"}})},
       {"message", "Stand-up"},
       {"mentionUserIds", Value::array({})},
       {"misfirePolicy", Value::object({{"type", "skip"}})},
       {"health", Value::object({{"status", "healthy"}, {"consecutiveFailures", 0}})}});
}

// A pending proposal of a new schedule.
inline base::json::Value proposal_record(std::string id, std::string room, std::string digest,
                                         std::string status = "pending") {
  using base::json::Value;
  // The digest is whatever the caller passes; it is not computed from the snapshot. The rule
  // summary is fixed text too, so a new trigger date needs a new summary by hand.
  return Value::object(
      {{"proposalVersion", 2},
       {"id", std::move(id)},
       {"roomId", std::move(room)},
       {"createdBy", "@alice:localhost"},
       {"operation", "create"},
       {"scheduleId", ""},
       {"sourceEventId", "$source"},
       {"proposalDigest", std::move(digest)},
       {"snapshot", Value::object({{"trigger", Value::object({{"type", "once"},
                                                              {"at", "2026-02-01T09:00:00Z"}})},
                                   {"message", "Stand-up"},
                                   {"mentionUserIds", Value::array({})},
                                   {"misfirePolicy", Value::object({{"type", "skip"}})},
                                   {"normalizedRuleSummary", "once on 1 February"}})},
       {"status", std::move(status)},
       {"createdAt", "2026-01-01T00:00:00Z"},
       {"expiresAt", "2026-01-02T00:00:00Z"}});
}

}  // namespace matrix_core::testing

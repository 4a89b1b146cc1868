// The schedule service's path rules, endpoint table, error mapping and answer readers.
#include <gtest/gtest.h>

#include "matrix_core/dto/schedule_calendar.hpp"
#include "matrix_core/room_schedule_service/service.hpp"
#include "matrix_core/tamsi_config/published_config.hpp"

namespace matrix_core {
namespace {

// The application configuration of a document, as the service's callers get it.
TamsiConfig config(std::string_view json) {
  // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void. A
  // document that cannot be read is reported with its text, and the empty configuration lets the
  // caller go on without dereferencing a failed result.
  auto c = read_published_tamsi_config(json);
  EXPECT_TRUE(c) << json;
  return c ? *c : TamsiConfig{};
}

// The order of precedence is workspaces.bridge_provider, then workspaces.bridge_providers, then
// the top-level bridges, and within a list the earliest entry. The cases drop one source at a
// time: with all three present "a" wins, without the single provider "b", and with bridges alone
// "c".
TEST(ScheduleServicePrefix, ProviderComesFromTheFirstSectionThatNamesOne) {
  struct Case {
    std::string json;
    // No value means that the configuration must yield the unavailable error instead of a prefix.
    std::optional<std::string> provider;
  };
  const Case cases[] = {
      {R"({"workspaces":{"bridge_provider":{"id":"a","name":"A"},"bridge_providers":[{"id":"b","name":"B"}]},"bridges":[{"id":"c","name":"C"}]})",
       "a"},
      {R"({"workspaces":{"bridge_providers":[{"id":"b","name":"B"},{"id":"z","name":"Z"}]},"bridges":[{"id":"c","name":"C"}]})",
       "b"},
      {R"({"bridges":[{"id":"c","name":"C"},{"id":"d","name":"D"}]})", "c"},
      {R"({"workspaces":{},"bridges":[{"id":" C ","name":"x"}]})", "C"},
      {R"({})", std::nullopt},
      {R"({"workspaces":{"bridge_providers":[]},"bridges":[]})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto prefix = schedule_api_prefix_from_config(config(c.json));
    if (!c.provider) {
      ASSERT_FALSE(prefix) << c.json;
      EXPECT_EQ(prefix.error().kind(), CoreError::Kind::RoomScheduleServiceUnavailable);
      EXPECT_EQ(prefix.error().display(), "room schedule service is unavailable");
      continue;
    }
    ASSERT_TRUE(prefix) << c.json;
    // The prefix is kept as separate path segments and has no version in it, since room_path adds
    // the version for each operation. The id " C " arrives here as "C": trimmed, with its case
    // kept.
    EXPECT_EQ(*prefix, (std::vector<std::string>{*c.provider, "schedule", "api"}));
  }
}

TEST(ScheduleServicePaths, RoomPathAndQueryHelpers) {
  // The version goes between the prefix and the room: 2 becomes the segment "v2". Segments are
  // still unescaped here, so "!r:hs" stays as it is until the request target is built.
  EXPECT_EQ(room_path({"p", "schedule", "api"}, "!r:hs", {"schedule-proposals", "P", "confirm"}, 2),
            (std::vector<std::string>{"p", "schedule", "api", "v2", "room", "!r:hs",
                                      "schedule-proposals", "P", "confirm"}));
  // With no further segments the path ends at the room. 255 is the largest one-byte number and has
  // to come out as digits, not as a character.
  EXPECT_EQ(room_path({"p"}, "R", {}, 255), (std::vector<std::string>{"p", "v255", "room", "R"}));
  QueryPairs q;
  // Both calls write to the same list, so the single pair expected below shows that an absent
  // value adds nothing, not even an empty cursor.
  optional(q, "cursor", std::nullopt);
  optional(q, "cursor", std::string("c"));
  EXPECT_EQ(q, (QueryPairs{{"cursor", "c"}}));
  // A list becomes one pair per value under the same key, in the order given, rather than one
  // joined value.
  EXPECT_EQ(repeated("status", {"A", "B"}), (QueryPairs{{"status", "A"}, {"status", "B"}}));
  EXPECT_TRUE(repeated("status", {}).empty());
}

// Flattens a request into "METHOD target body" so that a table row can compare it as one string.
// The separator before the body is written even when the body is empty, which is why the expected
// GET lines end in a space.
std::string url_of(const ScheduleOperation& op, std::string_view room = "!r:hs") {
  auto r = build_schedule_request({"prov", "schedule", "api"}, room, op);
  EXPECT_TRUE(r) << op.label;
  // An operation that cannot be built gives an empty string, so the comparison in the caller fails
  // as well and the missing request is not dereferenced.
  if (!r) return "";
  return r->method() + " " + custom_request_target(*r) + " " + r->body();
}

TEST(ScheduleServiceEndpoints, EveryRowOfTheTable) {
  // The absent cursor must leave no trace in the query, while both statuses and the limit appear:
  // status=active&status=paused&limit=20.
  ScheduleListQuery list{.statuses = {"active", "paused"}, .cursor = std::nullopt, .limit = 20};
  // An empty from and a zero limit are values, not absences: they are sent as "from=" and
  // "limit=0". Only a field without a value is left out.
  OccurrenceQuery occ{.schedule_id = "S",
                      .statuses = {"sent"},
                      .from = "",
                      .to = "2026-01-01T00:00:00Z",
                      .cursor = "c",
                      .limit = 0};
  // The label is checked beside the wire form because it has effects of its own: it begins the
  // reader's error texts, and the error mapping looks at it for a 404.
  struct Case {
    ScheduleOperation op;
    std::string label;
    std::string wire;
  };
  const std::string base = "/prov/schedule/api/";
  // Reads and changes of schedules, the calendar and occurrences go to v1; proposals, capabilities
  // and relay projections go to v2. A lifecycle action is joined to the schedule id with a plain
  // colon, while the colon in the room id is escaped as %3A. The cancel row uses
  // 18446744073709551615, the largest 64-bit unsigned number, which would lose digits if it passed
  // through a double.
  const Case cases[] = {
      {get_schedule_operation("S 1"), "get schedule",
       "GET " + base + "v1/room/%21r%3Ahs/schedules/S%201 "},
      {list_schedules_operation(list), "list schedules",
       "GET " + base + "v1/room/%21r%3Ahs/schedules?status=active&status=paused&limit=20 "},
      {list_schedules_operation({}), "list schedules",
       "GET " + base + "v1/room/%21r%3Ahs/schedules "},
      {schedule_lifecycle_operation(ScheduleLifecycleAction::Pause, "S", 7), "pause",
       "POST " + base + R"(v1/room/%21r%3Ahs/schedules/S:pause {"expectedRevision":7})"},
      {schedule_lifecycle_operation(ScheduleLifecycleAction::Resume, "S", 0), "resume",
       "POST " + base + R"(v1/room/%21r%3Ahs/schedules/S:resume {"expectedRevision":0})"},
      {schedule_lifecycle_operation(ScheduleLifecycleAction::Cancel, "S", 18446744073709551615u),
       "cancel",
       "POST " + base +
           R"(v1/room/%21r%3Ahs/schedules/S:cancel {"expectedRevision":18446744073709551615})"},
      {schedule_calendar_operation({.from = "a", .to = "", .cursor = std::nullopt, .limit = 65535}),
       "get schedule calendar",
       "GET " + base + "v1/room/%21r%3Ahs/schedule-calendar?from=a&to=&limit=65535 "},
      {list_occurrences_operation(occ), "list occurrences",
       "GET " + base +
           "v1/room/%21r%3Ahs/"
           "occurrences?from=&to=2026-01-01T00%3A00%3A00Z&scheduleId=S&status=sent&"
           "cursor=c&limit=0 "},
      {list_schedule_proposals_operation("n/x", 5), "list schedule proposals",
       "GET " + base + "v2/room/%21r%3Ahs/schedule-proposals?cursor=n%2Fx&limit=5 "},
      {get_schedule_proposal_operation("P"), "get schedule proposal",
       "GET " + base + "v2/room/%21r%3Ahs/schedule-proposals/P "},
      {confirm_schedule_proposal_operation("P", "d1"), "confirm schedule proposal",
       "POST " + base +
           R"(v2/room/%21r%3Ahs/schedule-proposals/P/confirm {"expectedProposalDigest":"d1"})"},
      {reconcile_schedule_proposal_operation("P"), "reconcile schedule proposal",
       "GET " + base + "v2/room/%21r%3Ahs/schedule-proposals/P "},
      {reconcile_activated_schedule_operation("S"), "reconcile activated schedule",
       "GET " + base + "v1/room/%21r%3Ahs/schedules/S "},
      {dismiss_schedule_proposal_operation("P", "d1"), "dismiss schedule proposal",
       "POST " + base +
           R"(v2/room/%21r%3Ahs/schedule-proposals/P/dismiss {"expectedProposalDigest":"d1"})"},
      {get_schedule_capabilities_operation(), "get schedule capabilities",
       "GET " + base + "v2/room/%21r%3Ahs/schedule-capabilities "},
      {get_schedule_relay_capability_operation(), "get schedule relay capability",
       "GET " + base + "v2/room/%21r%3Ahs/schedule-capabilities "},
      {verify_schedule_relay_events_operation({"$a", "$b"}), "verify schedule relay events",
       "POST " + base +
           R"(v2/room/%21r%3Ahs/schedule-relay-projections {"eventIds":["$a","$b"]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.op.label, c.label);
    EXPECT_EQ(url_of(c.op), c.wire) << c.label;
  }
  // Bodies go out as JSON; requests without one send none.
  auto confirm = build_schedule_request({"p"}, "R", confirm_schedule_proposal_operation("P", "d"));
  // The content type goes with the body: the confirmation has one, and the GET below must have no
  // value at all.
  EXPECT_EQ(confirm->content_type(), "application/json");
  EXPECT_FALSE(build_schedule_request({"p"}, "R", get_schedule_operation("S"))->content_type());
  // The verification only looks the events up: it may go again when its connection dies
  // unanswered, a confirmation may not.
  EXPECT_TRUE(build_schedule_request({"p"}, "R", verify_schedule_relay_events_operation({"$a"}))
                  ->read_only());
  EXPECT_FALSE(confirm->read_only());
}

// An id becomes a path segment, so one that is empty, is a dot segment or holds a backslash could
// change which endpoint is reached. " . " is refused too, so spaces around a dot do not hide it.
// The refusal comes from building the request, before there is anything to send.
TEST(ScheduleServiceEndpoints, IdentifiersThatBreakThePathAreRefused) {
  for (auto op :
       {get_schedule_operation(""), get_schedule_operation(".."),
        get_schedule_proposal_operation(" . "), confirm_schedule_proposal_operation("a\\b", "d")}) {
    auto r = build_schedule_request({"p", "schedule", "api"}, "!r:hs", op);
    ASSERT_FALSE(r) << op.label;
    EXPECT_EQ(r.error().text(), "invalid custom request path");
  }
  // This operation carries no id of its own, so the empty room is the only thing that can be
  // refused here.
  auto empty_room = build_schedule_request({"p"}, "", get_schedule_capabilities_operation());
  ASSERT_FALSE(empty_room);
  EXPECT_EQ(empty_room.error().kind(), CoreError::Kind::InvalidArgument);
}

// A 401 and the gateway statuses 502, 503 and 504 are decided by status alone, whatever the body
// holds. For 403 and 409 the code decides, and only together with its status: revision_conflict is
// a conflict at 409 but the generic error at 403 and 404. Codes match exactly, so a capital letter
// or a trailing space makes them unknown.
TEST(ScheduleServiceErrors, StatusAndCodeDecideTheError) {
  using K = CoreError::Kind;
  // The code is pasted in without escaping, so it must not contain quotes or backslashes.
  auto body = [](std::string_view code) {
    return std::string(R"({"error":{"code":")") + std::string(code) + R"(","message":"m"}})";
  };
  struct Case {
    std::uint16_t status;
    std::string body;
    K kind;
  };
  const Case cases[] = {
      {401, "", K::RoomScheduleAuthenticationExpired},
      {401, body("not_room_member"), K::RoomScheduleAuthenticationExpired},
      {403, body("insufficient_power_level"), K::RoomSchedulePermissionDenied},
      {403, body("not_room_member"), K::RoomSchedulePermissionDenied},
      {403, body("authorization_revoked"), K::RoomScheduleIntentUnavailable},
      {403, body("revision_conflict"), K::Matrix},
      {403, "", K::Matrix},
      {502, body("x"), K::RoomScheduleServiceUnavailable},
      {503, "<html>down</html>", K::RoomScheduleServiceUnavailable},
      {504, "", K::RoomScheduleServiceUnavailable},
      {409, body("revision_conflict"), K::RoomScheduleRevisionConflict},
      {409, body("Revision_Conflict"), K::Matrix},
      {409, body("revision_conflict "), K::Matrix},
      {409, body("proposal_expired"), K::RoomScheduleIntentUnavailable},
      {409, body("proposal_dismissed"), K::RoomScheduleIntentUnavailable},
      {409, body("proposal_superseded"), K::RoomScheduleIntentUnavailable},
      {409, body("proposal_already_activated"), K::RoomScheduleIntentUnavailable},
      {409, body("invalid_state_transition"), K::RoomScheduleIntentUnavailable},
      {409, body("authorization_revoked"), K::RoomScheduleIntentUnavailable},
      {409, R"({"error":"revision_conflict"})", K::Matrix},
      {409, R"({"error":{"code":1}})", K::Matrix},
      {409, R"({"code":"revision_conflict"})", K::Matrix},
      {404, body("revision_conflict"), K::Matrix},
      {500, body("insufficient_power_level"), K::Matrix},
      {400, "", K::Matrix},
  };
  for (const auto& c : cases) {
    CoreError e = map_schedule_service_error(c.status, c.body, "get schedule");
    EXPECT_EQ(e.kind(), c.kind) << c.status << " " << c.body;
    if (c.kind == K::Matrix) {
      // The generic error has one fixed text. The "m" that the service sent as its message does
      // not appear in it.
      EXPECT_EQ(e.display(), "matrix error: room schedule request failed");
    }
  }
  // A vanished schedule ends an intent operation; for any other label it is the generic error.
  EXPECT_EQ(
      map_schedule_service_error(404, body("schedule_not_found"), "sign schedule intent").kind(),
      K::RoomScheduleIntentUnavailable);
  // Same status and body as above; the label alone turns the result into the generic error.
  EXPECT_EQ(map_schedule_service_error(404, body("schedule_not_found"), "get schedule").kind(),
            K::Matrix);
}

// A valid answer that leaves out scheduleBotUserId, unavailableReason and canDismissProposal and
// adds an unknown "extra" object. The cases below edit it by searching for exact pieces of this
// text, so a change of spacing or of a value here must be made there too.
const char* kCapabilities =
    R"({"enabled":true,"contractVersions":[1],"proposalVersions":[2,3],"canRead":true,)"
    R"("canPropose":false,"canConfirm":true,"canInvite":false,"proposalTtlSeconds":600,)"
    R"("listLimit":100,"extra":{"x":1}})";

TEST(ScheduleServiceAnswers, CapabilitiesReader) {
  auto caps =
      read_schedule_answer<ScheduleCapabilitiesDto>(kCapabilities, "get schedule capabilities");
  ASSERT_TRUE(caps) << caps.error().text();
  EXPECT_TRUE(caps->enabled);
  EXPECT_EQ(caps->proposal_versions, (std::vector<std::uint8_t>{2, 3}));
  // An absent canDismissProposal reads as false instead of failing, unlike listLimit, whose
  // absence is an error in the table below.
  EXPECT_FALSE(caps->can_dismiss_proposal);
  EXPECT_FALSE(caps->schedule_bot_user_id);
  EXPECT_FALSE(caps->unavailable_reason);
  EXPECT_EQ(caps->list_limit, 100);

  std::string with_optional = kCapabilities;
  // Position 1 is just behind the opening brace, and the inserted text ends in a comma, so the
  // document stays valid JSON. The null reason must be accepted like an absent one.
  with_optional.insert(
      1, R"("scheduleBotUserId":"@bot:hs","unavailableReason":null,"canDismissProposal":true,)");
  auto full = read_schedule_answer<ScheduleCapabilitiesDto>(with_optional, "l");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->schedule_bot_user_id, "@bot:hs");
  EXPECT_TRUE(full->can_dismiss_proposal);

  struct Case {
    std::string body;
    std::string error;
  };
  // Edits a copy of the valid answer, at the first match only. If the text is not found,
  // std::string::replace throws out_of_range, so a stale search string fails loudly instead of
  // testing the unchanged document.
  auto replace = [](std::string from, std::string to) {
    std::string s = kCapabilities;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // Numbers outside their field's range are refused, not wrapped: 256 would become 0 in one byte
  // and 70000 would become 4464 in sixteen bits. A negative number is refused in a plain field and
  // inside a list alike. A repeated field is an error, so neither value of "enabled" wins
  // silently.
  const Case cases[] = {
      {replace(R"("listLimit":100,)", ""), "missing field `listLimit`"},
      {replace(R"("listLimit":100)", R"("listLimit":70000)"), "invalid value"},
      {replace(R"("proposalTtlSeconds":600)", R"("proposalTtlSeconds":-1)"), "invalid value"},
      {replace(R"("contractVersions":[1])", R"("contractVersions":[256])"), "invalid value"},
      {replace(R"("proposalVersions":[2,3])", R"("proposalVersions":[2,-1])"), "invalid value"},
      {replace(R"("enabled":true)", R"("enabled":true,"enabled":false)"),
       "duplicate field `enabled`"},
      {std::string(kCapabilities) + "x", "trailing characters"},
      {"", "EOF while parsing a value"},
  };
  for (const auto& c : cases) {
    auto r = read_schedule_answer<ScheduleCapabilitiesDto>(c.body, "get schedule capabilities");
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().kind(), CoreError::Kind::Matrix);
    // Only the beginning is compared, because the reader's text goes on with the position in the
    // document, which the next check looks for without fixing its numbers.
    EXPECT_TRUE(r.error().text().starts_with("get schedule capabilities response: " + c.error))
        << r.error().text();
    EXPECT_NE(r.error().text().find(" at line "), std::string::npos) << r.error().text();
  }
  // JSON whitespace after the document is allowed, in contrast to the "x" case above, which is
  // trailing characters.
  EXPECT_TRUE(
      read_schedule_answer<ScheduleCapabilitiesDto>(std::string(kCapabilities) + "\n \t\r", "l"));
}

}  // namespace
}  // namespace matrix_core

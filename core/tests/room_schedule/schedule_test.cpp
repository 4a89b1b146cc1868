/*
 * Checks how schedules and schedule proposals are read from JSON, as objects or as positional
 * arrays, and written back with every key present. Builders produce a minimal valid input and then
 * drop, replace or insert one part, so each failure has a single cause. The constants hold the
 * exact text the writer must give for those inputs, and both the object and array forms are
 * compared with them. A new field therefore has to be added to the constants, the arrays and the
 * expected lengths together.
 */
#include "matrix_core/room_schedule/schedule.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dto/codec_check.hpp"
#include "matrix_core/room_schedule/proposal.hpp"

namespace matrix_core {
namespace {

using testing::check_cases;
using testing::read_all;

// The 13 required keys, "trigger" standing last as a service might send it. A key named in
// `replace` gets the given value text, or is left out when that text is empty.
std::string required_only(std::string_view replace = {}, std::string_view with = {}) {
  // Values are raw JSON text, so strings carry their own quotes and a replacement may be of
  // another type, such as null for health.
  const std::pair<std::string_view, std::string_view> keys[] = {
      {"contractVersion", "1"},
      {"id", R"("sch_1")"},
      {"roomId", R"("!r:x")"},
      {"createdBy", R"("@a:x")"},
      {"createdAt", R"("2025-01-01T00:00:00Z")"},
      {"updatedAt", R"("2025-01-02T00:00:00Z")"},
      {"revision", "3"},
      {"status", R"("active")"},
      {"message", R"("Stand-up")"},
      {"mentionUserIds", R"(["@b:x"])"},
      {"misfirePolicy", R"({"type":"skip"})"},
      {"health", R"({"status":"healthy","consecutiveFailures":0})"},
      {"trigger", R"({"type":"once","at":"2025-02-01T09:00:00Z"})"},
  };
  std::string s = "{";
  for (auto [k, v] : keys) {
    // The default empty name matches no key, so a call without arguments keeps all 13. The pair is
    // a copy, and assigning v changes this member only.
    if (k == replace) {
      if (with.empty()) continue;
      v = with;
    }
    // Testing the text built so far, not the loop position, keeps the commas right when the first
    // key is dropped: without contractVersion the text starts {"id": and has no stray comma.
    if (s.size() > 1) s += ',';
    s += '"' + std::string(k) + "\":" + std::string(v);
  }
  return s + "}";
}

// The seven keys missing from the input appear as null, and health gains two nulls of its own. The
// trigger moves from last place to just after status.
constexpr std::string_view kWrittenRequiredOnly =
    R"({"contractVersion":1,"id":"sch_1","roomId":"!r:x","createdBy":"@a:x",)"
    R"("createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-02T00:00:00Z","revision":3,)"
    R"("status":"active","trigger":{"type":"once","at":"2025-02-01T09:00:00Z"},)"
    R"("message":"Stand-up","mentionUserIds":["@b:x"],"misfirePolicy":{"type":"skip"},)"
    R"("nextRunAt":null,"pausedAt":null,"cancelledAt":null,"completedAt":null,)"
    R"("health":{"status":"healthy","consecutiveFailures":0,"lastFailureCode":null,)"
    R"("lastFailureAt":null},"lastOccurrence":null,"normalizedRuleSummary":null,)"
    R"("effectiveTimezone":null})";

TEST(Schedule, RequiredKeysReadAndAllTwentyAreWritten) {
  EXPECT_EQ(read_all<ScheduleDto>(required_only()), kWrittenRequiredOnly);
  // Unknown keys are skipped, whatever they hold, and not written back.
  std::string extra = required_only();
  // Position 1 is just after the opening brace, so the inserted member must end with a comma.
  extra.insert(1, R"("x-extra":{"deep":[[[{"a":null}]]]},)");
  EXPECT_EQ(read_all<ScheduleDto>(extra), kWrittenRequiredOnly);
}

TEST(Schedule, FullRecordRoundTrips) {
  // Every key is present in the writer's order, so the output must equal the input byte for byte.
  // The status "some-new-status" and times such as "c" pass through unchanged, which shows these
  // strings are not checked on reading. The version and revision are the largest u8 and u64
  // values.
  std::string full =
      R"({"contractVersion":255,"id":"s","roomId":"!r:x","createdBy":"@a:x","createdAt":"c",)"
      R"("updatedAt":"u","revision":18446744073709551615,"status":"some-new-status",)"
      R"("trigger":{"type":"cron","expression":"0 9 * * *","timezone":"Asia/Tokyo",)"
      R"("dstPolicy":{"nonexistentTime":"n","ambiguousTime":"a"},"endAt":"e"},)"
      R"("message":"hi \"all\"","mentionUserIds":[],)"
      R"("misfirePolicy":{"type":"catch_up","maxOccurrences":3},"nextRunAt":"n",)"
      R"("pausedAt":"p","cancelledAt":"c","completedAt":"d",)"
      R"("health":{"status":"degraded","consecutiveFailures":2,"lastFailureCode":"M_FORBIDDEN",)"
      R"("lastFailureAt":"f"},"lastOccurrence":{"occurrenceId":"o","scheduledAt":"s",)"
      R"("status":"sent","sentAt":"t","reasonCode":null},"normalizedRuleSummary":"Every day",)"
      R"("effectiveTimezone":"Asia/Tokyo"})";
  EXPECT_EQ(read_all<ScheduleDto>(full), full);
  auto parsed = base::json::read<ScheduleDto>(full);
  ASSERT_TRUE(parsed);
  // This value has to stay an integer throughout: a double would round it to 18446744073709551616.
  EXPECT_EQ(parsed->revision, 18446744073709551615u);
  // The "type" text selects which alternative the variant holds.
  EXPECT_TRUE(std::holds_alternative<schedule_trigger::Cron>(parsed->trigger));
}

TEST(Schedule, ArrayForms) {
  // All 20 positions are filled, with null for each optional field. Tagged values put the tag
  // first, so ["once","2025-02-01T09:00:00Z"] is a trigger and ["skip"] a misfire policy.
  std::string arr =
      R"([1,"sch_1","!r:x","@a:x","2025-01-01T00:00:00Z","2025-01-02T00:00:00Z",3,"active",)"
      R"(["once","2025-02-01T09:00:00Z"],"Stand-up",["@b:x"],["skip"],null,null,null,null,)"
      R"(["healthy",0,null,null],null,null,null])";
  EXPECT_EQ(read_all<ScheduleDto>(arr), kWrittenRequiredOnly);
  check_cases<ScheduleDto>({
      {R"([1,"a"])", "error: invalid length 2, expected struct ScheduleDto with 20 elements"},
      {R"("s")", "error: invalid type: string \"s\", expected struct ScheduleDto"},
  });
  // As an object, health may omit its two failure fields; as an array it needs all four elements.
  check_cases<ScheduleHealthDto>({
      {R"(["ok",1])", "error: invalid length 2, expected struct ScheduleHealthDto with 4 elements"},
  });
  check_cases<ScheduleLastOccurrenceDto>({
      {R"(["o","s","x","t"])",
       "error: invalid length 4, expected struct ScheduleLastOccurrenceDto with 5 elements"},
      {R"(true)", "error: invalid type: boolean `true`, expected struct ScheduleLastOccurrenceDto"},
  });
}

TEST(Schedule, ReadErrors) {
  // An empty value means the key is left out, following the convention of required_only.
  struct Case {
    std::string key, value, error;
  };
  // Integer fields go by how the number is written, so 1.0 is refused although its value is whole.
  // Errors from nested objects come out as they are, without naming the outer key.
  for (const Case& c : {
           Case{"health", "", "error: missing field `health`"},
           Case{"mentionUserIds", "", "error: missing field `mentionUserIds`"},
           Case{"contractVersion", "", "error: missing field `contractVersion`"},
           Case{"contractVersion", "256", "error: invalid value: integer `256`, expected u8"},
           Case{"contractVersion", "-1", "error: invalid value: integer `-1`, expected u8"},
           Case{"contractVersion", "1.0", "error: invalid type: floating point `1`, expected u8"},
           Case{"revision", "-1", "error: invalid value: integer `-1`, expected u64"},
           Case{"health", "null", "error: invalid type: null, expected struct ScheduleHealthDto"},
           Case{"health", R"({"status":"ok"})", "error: missing field `consecutiveFailures`"},
           Case{"id", "null", "error: invalid type: null, expected a string"},
           Case{"mentionUserIds", "null", "error: invalid type: null, expected a sequence"},
           Case{"mentionUserIds", R"("@b:x")",
                "error: invalid type: string \"@b:x\", expected a sequence"},
           Case{"trigger", R"({"type":"hourly"})",
                "error: unknown variant `hourly`, expected one of `once`, `cron`, `rrule`"},
           Case{"misfirePolicy", R"({"type":"grace_window"})",
                "error: missing field `graceWindowSeconds`"},
       }) {
    // The key and value are printed on failure because the whole table shares this one check.
    EXPECT_EQ(read_all<ScheduleDto>(required_only(c.key, c.value)), c.error) << c.key << c.value;
  }
  // "lastOccurrence" may be null or missing, but not an empty object.
  std::string with_last = required_only();
  with_last.insert(1, R"("lastOccurrence":null,)");
  EXPECT_EQ(read_all<ScheduleDto>(with_last), kWrittenRequiredOnly);
  with_last = required_only();
  // An object that is present must be complete: {} is not treated like null, and its first
  // required key is reported.
  with_last.insert(1, R"("lastOccurrence":{},)");
  EXPECT_EQ(read_all<ScheduleDto>(with_last), "error: missing field `occurrenceId`");
  // Two missing: the first in table order is named.
  std::string two = required_only("roomId");
  // The search text is 13 characters including its comma, so cutting it leaves valid JSON. With
  // roomId already left out, both keys are now missing.
  two.replace(two.find(R"("id":"sch_1",)"), 13, "");
  EXPECT_EQ(read_all<ScheduleDto>(two), "error: missing field `id`");
  // Column 14 is the end of the second "id" key, so the duplicate is reported before its null
  // value is read. Otherwise the error would be about the type of null.
  EXPECT_EQ(base::json::read<ScheduleDto>(R"({"id":"a","id":null})").error().message,
            "duplicate field `id` at line 1 column 14");
}

// "reason" is an unknown key that must be skipped. The members are also not all in the writer's
// order: the snapshot, for example, lacks two keys that the output adds.
constexpr std::string_view kProposalRequired =
    R"({"proposalVersion":1,"id":"p1","roomId":"!r:x","createdBy":"@a:x","operation":"create",)"
    R"("scheduleId":"s1","sourceEventId":"$e","proposalDigest":"sha256:ab","reason":"skip me",)"
    R"("snapshot":{"trigger":{"type":"once","at":"t"},"message":"m","mentionUserIds":[],)"
    R"("misfirePolicy":{"type":"skip"},"normalizedRuleSummary":"Once"},"status":"pending",)"
    R"("createdAt":"c","expiresAt":"x"})";

// Six outer fields absent from the input are written as null, as are effectiveTimezone and
// nextRunAt inside the snapshot.
constexpr std::string_view kProposalWritten =
    R"({"proposalVersion":1,"id":"p1","roomId":"!r:x","createdBy":"@a:x","operation":"create",)"
    R"("scheduleId":"s1","expectedRevision":null,"sourceEventId":"$e","threadRootEventId":null,)"
    R"("proposalDigest":"sha256:ab","snapshot":{"trigger":{"type":"once","at":"t"},"message":"m",)"
    R"("mentionUserIds":[],"misfirePolicy":{"type":"skip"},"normalizedRuleSummary":"Once",)"
    R"("effectiveTimezone":null,"nextRunAt":null},"status":"pending","resultScheduleId":null,)"
    R"("resultRevision":null,"createdAt":"c","expiresAt":"x","activatedAt":null,)"
    R"("dismissedAt":null})";

TEST(ScheduleProposal, RequiredKeysReadAndAllEighteenAreWritten) {
  EXPECT_EQ(read_all<ScheduleProposalDto>(kProposalRequired), kProposalWritten);
  // The snapshot is itself an array of seven elements, with its trigger and policy nested in the
  // same way. There is no slot for "reason", since positions cover known fields only.
  std::string arr =
      R"([1,"p1","!r:x","@a:x","create","s1",null,"$e",null,"sha256:ab",)"
      R"([["once","t"],"m",[],["skip"],"Once",null,null],"pending",null,null,"c","x",null,null])";
  EXPECT_EQ(read_all<ScheduleProposalDto>(arr), kProposalWritten);
  // Drops the six characters of ",null]" and closes the array again, leaving 17 elements. The lost
  // value was null, yet the length still counts.
  std::string short_arr = arr.substr(0, arr.size() - 6) + "]";
  EXPECT_EQ(read_all<ScheduleProposalDto>(short_arr),
            "error: invalid length 17, expected struct ScheduleProposalDto with 18 elements");
}

TEST(ScheduleProposal, ReadErrors) {
  // Edits a fresh copy by replacing the first match. The searched text must occur in
  // kProposalRequired exactly as written, because replace throws std::out_of_range when find
  // returns npos.
  auto with = [](std::string_view from, std::string_view to) {
    std::string s(kProposalRequired);
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // Renaming snapshot to "snap" turns it into an unknown key, so the required one is missing.
  // Removing mentionUserIds fails inside the snapshot, and the whole proposal with it.
  check_cases<ScheduleProposalDto>({
      {with(R"("proposalVersion":1)", R"("proposalVersion":256)"),
       "error: invalid value: integer `256`, expected u8"},
      {with(R"("proposalVersion":1)", R"("proposalVersion":1.0)"),
       "error: invalid type: floating point `1`, expected u8"},
      {with(R"("scheduleId":"s1")", R"("scheduleId":"s1","expectedRevision":-1)"),
       "error: invalid value: integer `-1`, expected u64"},
      {with(R"("mentionUserIds":[],)", ""), "error: missing field `mentionUserIds`"},
      {with(R"("snapshot":{)", R"("snap":{)"), "error: missing field `snapshot`"},
      {with(R"("mentionUserIds":[])", R"("mentionUserIds":null)"),
       "error: invalid type: null, expected a sequence"},
  });
  // expectedRevision is optional but covers the full u64 range when given. Only its own text is
  // searched for, as the other fields are compared elsewhere.
  std::string max_rev =
      with(R"("scheduleId":"s1")", R"("scheduleId":"s1","expectedRevision":18446744073709551615)");
  EXPECT_NE(
      read_all<ScheduleProposalDto>(max_rev).find(R"("expectedRevision":18446744073709551615)"),
      std::string::npos);
}

TEST(ScheduleProposal, List) {
  using List = std::vector<ScheduleProposalDto>;
  // An empty array is a valid list, but an empty object or null is not taken as one.
  EXPECT_EQ(read_all<List>("[]"), "[]");
  EXPECT_EQ(read_all<List>("{}"), "error: invalid type: map, expected a sequence");
  EXPECT_EQ(read_all<List>("null"), "error: invalid type: null, expected a sequence");
  // Each element is read and completed like a single proposal, so the output is the written form
  // inside brackets.
  EXPECT_EQ(read_all<List>("[" + std::string(kProposalRequired) + "]"),
            "[" + std::string(kProposalWritten) + "]");
}

}  // namespace
}  // namespace matrix_core

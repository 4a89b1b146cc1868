/*
 * Builds agent-run records by hand, serializes them with to_json and compares the result with a
 * golden JSON text. Because the comparison is on text and not on parsed values, key order,
 * left-out keys and explicit nulls are all part of what is pinned. Each test hands a table of
 * pairs to expect_written, which does the checking. The tests share no state and only write; no
 * JSON is read back here.
 */
#include "matrix_core/dto/agent_run.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace matrix_core {
namespace {

using base::json::to_json;

using Written = std::pair<std::string, std::string_view>;

// The to_json calls run while the caller builds the list, so this function only compares.
// EXPECT_EQ is not fatal, so a mismatch is reported and the remaining pairs are still checked. A
// failure is reported at this helper and not at the table row, so the two printed texts are what
// tells the rows apart.
void expect_written(std::initializer_list<Written> cases) {
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// An absent record is written as null, but a default-constructed one is an object whose four keys
// are all null. A flag that is false stays false and does not turn into null, as "streaming" in
// the last row shows.
TEST(TimelineReasoning, RefIsNullOrBothKeys) {
  expect_written({
      {to_json(std::optional<TimelineReasoning>{}), "null"},
      {to_json(TimelineReasoning{}),
       R"({"durationMs":null,"streaming":null,"empty":null,"ref":null})"},
      {to_json(TimelineReasoning{1200, false, true, TimelineReasoningRef{"r/1.md", "b1"}}),
       R"({"durationMs":1200,"streaming":false,"empty":true,)"
       R"("ref":{"reasoningPath":"r/1.md","bridgeId":"b1"}})"},
  });
}

// The three parts are independent: the second row sets only the total. Zero counts are written as
// 0, not as null. 18446744073709551615 is 2^64 - 1, so that row fails if a count ever passes
// through a signed or floating-point type. Its total of 6 also shows that the total is written as
// given and not added up.
TEST(TimelineTokenUsage, CountsAndContext) {
  expect_written({
      {to_json(TimelineTokenUsage{}), R"({"last":null,"total":null,"context":null})"},
      {to_json(TimelineTokenUsage{std::nullopt, TimelineTokenCounts{10, 0, 10}, std::nullopt}),
       R"({"last":null,"total":{"inputTokens":10,"outputTokens":0,"totalTokens":10},)"
       R"("context":null})"},
      {to_json(TimelineTokenUsage{TimelineTokenCounts{1, 2, 3},
                                  TimelineTokenCounts{18446744073709551615u, 5, 6},
                                  TimelineTokenContext{0, 200000}}),
       R"({"last":{"inputTokens":1,"outputTokens":2,"totalTokens":3},)"
       R"("total":{"inputTokens":18446744073709551615,"outputTokens":5,"totalTokens":6},)"
       R"("context":{"usedTokens":0,"windowTokens":200000}})"},
  });
}

// The activity identifier is the one key that disappears when unset; the other unset members keep
// their key with null.
TEST(TimelineAgentActivity, IdentifierOmittedOthersNull) {
  TimelineAgentActivity start;
  // Filled by position, in the same order as the written keys. The three numbers in a row are
  // tokens before (9000), tokens after (1200) and duration (35), so swapping those members in the
  // struct would still compile and only the expected text would catch it.
  TimelineAgentActivity end{AgentActivityKind::Compact,
                            AgentActivityPhase::End,
                            "act-1",
                            AgentActivityStatus::Failed,
                            AgentActivityTrigger::Manual,
                            9000,
                            1200,
                            35,
                            "context too small"};
  // Copied from the untouched default, so the phase stays "start" although the status becomes
  // "completed". The writer puts out each member as it stands and does not reconcile them.
  TimelineAgentActivity auto_completed = start;
  auto_completed.status = AgentActivityStatus::Completed;
  auto_completed.trigger = AgentActivityTrigger::Auto;
  expect_written({
      {to_json(start),
       R"({"kind":"compact","phase":"start","status":null,"trigger":null,"preTokens":null,)"
       R"("postTokens":null,"durationMs":null,"error":null})"},
      {to_json(end), R"({"kind":"compact","phase":"end","activityId":"act-1","status":"failed",)"
                     R"("trigger":"manual","preTokens":9000,"postTokens":1200,"durationMs":35,)"
                     R"("error":"context too small"})"},
      {to_json(auto_completed),
       R"({"kind":"compact","phase":"start","status":"completed","trigger":"auto",)"
       R"("preTokens":null,"postTokens":null,"durationMs":null,"error":null})"},
  });
}

// No key names the shape. Two shapes carry the same provider text here and differ only in their
// other keys, threadId and turnId against agentType, sessionId and messageId, so a key leaking
// from one shape into another would blur them.
TEST(TimelineAgentSession, EachShapeWritesExactlyItsKeys) {
  expect_written({
      {to_json(std::optional<TimelineAgentSession>{}), "null"},
      {to_json(TimelineAgentSession{agent_session::CodingAgentThread{"coding-agent", "th", "tu"}}),
       R"({"provider":"coding-agent","threadId":"th","turnId":"tu"})"},
      {to_json(TimelineAgentSession{
           agent_session::CodingAgentMessage{"coding-agent", "claude", "s1", "m1"}}),
       R"({"provider":"coding-agent","agentType":"claude","sessionId":"s1","messageId":"m1"})"},
      {to_json(TimelineAgentSession{agent_session::WorkspaceAgent{"wexel-workspace", "c1"}}),
       R"({"provider":"wexel-workspace","conversationId":"c1"})"},
  });
}

TEST(TimelineAgentError, DetailsOnlyWhenGiven) {
  expect_written({
      {to_json(TimelineAgentError{"E_LIMIT", "stopped", std::nullopt}),
       R"({"code":"E_LIMIT","message":"stopped"})"},
      {to_json(TimelineAgentError{"E_LIMIT", "stopped", "after 3 tries"}),
       R"({"code":"E_LIMIT","message":"stopped","details":"after 3 tries"})"},
  });
}

// The bridge identifier is optional in both records but keeps its key as null. In the marker, null
// means the flag is not set, which stays distinct from false.
TEST(TimelineProcess, RefAndStreamMarker) {
  expect_written({
      {to_json(std::optional<TimelineProcessRef>{}), "null"},
      {to_json(TimelineProcessRef{std::nullopt, "p1", "$e"}),
       R"({"bridgeId":null,"processId":"p1","eventId":"$e"})"},
      {to_json(TimelineProcessRef{"b1", "p1", "$e"}),
       R"({"bridgeId":"b1","processId":"p1","eventId":"$e"})"},
      {to_json(std::optional<TimelineProcessSse>{}), "null"},
      {to_json(TimelineProcessSse{std::nullopt, "p1", std::nullopt, std::nullopt, std::nullopt}),
       R"({"bridgeId":null,"processId":"p1","streaming":null,"hasProcessContent":null,)"
       R"("hasResponseContent":null})"},
      {to_json(TimelineProcessSse{"b1", "p1", true, false, true}),
       R"({"bridgeId":"b1","processId":"p1","streaming":true,"hasProcessContent":false,)"
       R"("hasResponseContent":true})"},
  });
}

// One record uses both conventions: formattedBody and mentions stay as null when unset, while
// markdownHtml and agentSession leave no key at all.
TEST(TimelineStageConclusion, OmittedKeysOnlyWhenPresent) {
  TimelineStageConclusion bare{"$c", "@bot:x", -1, "Done", {}, false, {}, {}, {}};
  // The second flag is false and is still written as "markdownHtml":false, so leaving the key out
  // depends on the value being absent, not on its being false. The empty first member of the
  // mentions leaves no key, which gives {"room":true}. The timestamp needs more than 32 bits.
  TimelineStageConclusion full{"$c",
                               "@bot:x",
                               1700000000000,
                               "Done",
                               "<b>Done</b>",
                               true,
                               false,
                               MessageMentionsDto{{}, true},
                               agent_session::WorkspaceAgent{"wexel-workspace", "c1"}};
  expect_written({
      {to_json(std::optional<TimelineStageConclusion>{}), "null"},
      {to_json(bare), R"({"eventId":"$c","sender":"@bot:x","originServerTs":-1,"body":"Done",)"
                      R"("formattedBody":null,"markdown":false,"mentions":null})"},
      {to_json(full),
       R"({"eventId":"$c","sender":"@bot:x","originServerTs":1700000000000,"body":"Done",)"
       R"("formattedBody":"<b>Done</b>","markdown":true,"markdownHtml":false,)"
       R"("mentions":{"room":true},"agentSession":{"provider":"wexel-workspace",)"
       R"("conversationId":"c1"}})"},
  });
}

}  // namespace
}  // namespace matrix_core

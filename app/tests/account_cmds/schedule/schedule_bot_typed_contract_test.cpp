// The typed contract of the room schedule, platform bot and workspace assistant commands: each
// command run on the application against the test homeserver's schedule, bridge and agent
// services and the work platform double, its answer held to the TypeScript type the front end's
// contract module gives it. Each family's commands all have a case.

#include <string>
#include <vector>

#include "account_cmds/family_contract_cases.hpp"
#include "account_cmds/platform_commands_fixture.hpp"
#include "account_cmds/schedule_room_fixture.hpp"
#include "app/commands/agents/bot_contract.hpp"
#include "app/commands/schedule/room_schedule_contract.hpp"
#include "room_schedule_service/schedule_records.hpp"
#include "testkit/homeserver/agent_service.hpp"
#include "testkit/homeserver/bridge_service.hpp"

namespace app::testing {
namespace {

using base::json::Value;

using Case = FamilyCase;

using ScheduleTypedContractTest = ScheduleRoomTest;

// The cases share one service state and are written to run in list order: the reads come before
// the commands that change a schedule or a proposal, and a later case may build on what an earlier
// one changed. A new case that changes something has to use a record no later case needs, or count
// on the new state.
TEST_F(ScheduleTypedContractTest, EveryScheduleCommandAnswersItsContractType) {
  auto& service = this->service();
  service.set_capabilities(room_, matrix_core::testing::enabled_capabilities());
  // s1 is read, paused and resumed, and s2 is cancelled, so ending one schedule does not spoil the
  // cases of the other. No case names s3; it is there for the listing.
  for (const char* id : {"s1", "s2", "s3"}) {
    service.put_schedule(room_, matrix_core::testing::schedule_record(id, room_, "active"));
  }
  // Dismissing and confirming each settle a proposal, so each gets one of its own. The last
  // argument is the digest the command has to repeat as expectedProposalDigest: d1 for p1, d2 for
  // p2.
  service.put_proposal(room_, matrix_core::testing::proposal_record("p1", room_, "d1"));
  service.put_proposal(room_, matrix_core::testing::proposal_record("p2", room_, "d2"));
  // The scheduled time has to lie within the range the calendar case asks for, 2026-01-01 to
  // 2026-02-01, or that case would have no item to check.
  service.put_calendar_item(room_, Value::object({{"scheduleId", "s1"},
                                                  {"scheduleRevision", 1},
                                                  {"roomId", room_},
                                                  {"createdBy", "@alice:localhost"},
                                                  {"scheduledAt", "2026-01-05T09:00:00Z"},
                                                  {"status", "active"},
                                                  {"message", "Stand-up"},
                                                  {"mentionUserIds", Value::array({})}}));
  // An occurrence sent at its first attempt has no next attempt and no terminal reason. Those
  // three members are explicit nulls, so the answer's type is also tried on its nullable members.
  service.put_occurrence(room_, Value::object({{"occurrenceId", "o1"},
                                               {"scheduleId", "s1"},
                                               {"scheduleRevision", 1},
                                               {"scheduledAt", "2026-01-04T09:00:00Z"},
                                               {"sentAt", "2026-01-04T09:00:01Z"},
                                               {"eventId", "$sent"},
                                               {"status", "sent"},
                                               {"attemptCount", 1},
                                               {"nextAttemptAt", Value()},
                                               {"terminalReasonCode", Value()},
                                               {"terminalReasonSummary", Value()},
                                               {"verificationStatus", "verified"}}));
  with_app([&](shell::FakeApp& app) {
    // The room has to be known from sync before a command names it. ASSERT_TRUE returns only from
    // this lambda, not from the test body, which is enough here because nothing follows with_app.
    ASSERT_TRUE(wait_room_synced(app, room_));
    // Starts with a comma because request() puts the rest directly behind the room's closing
    // quote. The pause case thus becomes
    // {"request":{"requestId":"pa","roomId":"...","scheduleId":"s1","expectedRevision":1}}.
    const std::string revision_one = R"(,"expectedRevision":1)";
    // Pausing s1 at revision 1 raises its revision, which is why the resume behind it expects 2;
    // swapping the two would break both. The cancel of s2 still expects 1, since nothing has
    // touched that schedule. The request cancel takes its requestId at the top level, without the
    // request() wrapper, and names a request that is not running, which still has to give an
    // answer of the contract's type.
    const std::vector<Case> cases = {
        {"room_schedule_capabilities", request("c", R"(,"resourceId":"capabilities")")},
        {"room_schedule_list", request("l", R"(,"input":{"statuses":[],"limit":10})")},
        {"room_schedule_proposals", request("ps", R"(,"cursor":null,"limit":10)")},
        {"room_schedule_calendar",
         request("k", R"(,"input":{"from":"2026-01-01T00:00:00Z","to":"2026-02-01T00:00:00Z"})")},
        {"room_schedule_occurrences",
         request("o", R"(,"input":{"scheduleId":"s1","statuses":[],"from":"a","to":"b"})")},
        {"room_schedule_get", request("g", R"(,"resourceId":"s1")")},
        {"room_schedule_proposal", request("p", R"(,"resourceId":"p1")")},
        {"room_schedule_pause", request("pa", R"(,"scheduleId":"s1")" + revision_one)},
        {"room_schedule_resume", request("r", R"(,"scheduleId":"s1","expectedRevision":2)")},
        {"room_schedule_cancel", request("x", R"(,"scheduleId":"s2")" + revision_one)},
        {"room_schedule_dismiss_proposal",
         request("d", R"(,"proposalId":"p2","expectedProposalDigest":"d2")")},
        {"room_schedule_confirm_proposal",
         request("cp", R"(,"proposalId":"p1","expectedProposalDigest":"d1")")},
        {"room_schedule_request_cancel", R"({"requestId":"nothing-runs"})"},
    };
    // The commands come from the contract module and not from the cases, so a command without a
    // case can be noticed. The second lambda runs one case in this application.
    expect_answers_of_their_types(
        cases, [](auto visit) { commands::room_schedule_contract::for_each_command(visit); },
        [&](const Case& c) { return call(app, c.command, c.args); });
  });
}

// Only fragments of the texts are compared, enough to show which argument was missed. No schedule
// is seeded, as no call here should get as far as a stored record.
TEST_F(ScheduleTypedContractTest, ArgumentsAreRefusedWithTheTextsOfTheirReaders) {
  with_app([&](shell::FakeApp& app) {
    auto no_request = call(app, "room_schedule_get", "{}");
    EXPECT_FALSE(no_request.ok());
    EXPECT_NE(no_request.json().find("request"), std::string::npos) << no_request.json();
    // This request is complete but for its input: it has a requestId and a roomId, so the refusal
    // has to name the member missing inside the request, not the request itself.
    auto no_input = call(app, "room_schedule_list", request("l", ""));
    EXPECT_FALSE(no_input.ok());
    EXPECT_NE(no_input.json().find("missing field `input`"), std::string::npos)
        << no_input.json();
    auto no_id = call(app, "room_schedule_request_cancel", "{}");
    EXPECT_FALSE(no_id.ok());
    EXPECT_NE(no_id.json().find("requestId"), std::string::npos) << no_id.json();
    // A malformed answer of the service fails as the read of the command's record.
    service().answer_once("GET", "schedules/s9", 200, R"({"id":"s9"})");
    // The service answers 200 with a body that holds only an id, so the failure comes from reading
    // the record and not from the HTTP status. The text is compared up to "missing field", which
    // leaves open which absent field is named first.
    auto malformed = failure(call(app, "room_schedule_get", request("m", R"(,"resourceId":"s9")")));
    EXPECT_EQ(malformed.first, "Matrix");
    EXPECT_TRUE(malformed.second.starts_with("get schedule response: missing field"))
        << malformed.second;
  });
}

// Adds nothing to the platform fixture; it only gives these tests a suite name of their own.
class BotTypedContractTest : public PlatformCommandsTest {};

TEST_F(BotTypedContractTest, EveryBotAndAssistantCommandAnswersItsContractType) {
  platform_->add_bot("OWNED", Value::object({{"id", "own"},
                                             {"name", "Own"},
                                             {"description", Value()},
                                             {"isPublished", true},
                                             {"icon", "/icons/own.png"},
                                             {"tags", Value::array({"code"})}}));
  // A sparse record beside the full one above: without a name, icon or tags it must still be
  // turned into an answer of the contract's type.
  platform_->add_bot("MARKETPLACE", Value::object({{"id", "shop"}, {"isPublished", true}}));
  auto& agents = hs_->agent_service();
  // Each list case asks for one provider, so the same bot is put under both; otherwise one of the
  // two lists would have no entry to check.
  for (const char* platform : {"wexel", "tovra"}) {
    agents.add_connectable_bot(platform, "bot1",
                               Value::object({{"id", "bot1"},
                                              {"name", "One"},
                                              {"description", Value()},
                                              {"category", Value::object({{"name", "Ops"}})},
                                              {"connected", false},
                                              {"tags", Value::array({"a"})}}),
                               "@one:localhost");
  }
  // The userId is the one the invite case below passes as its sender, so the two have to stay
  // equal.
  agents.add_workspace_assistant("ws1", Value::object({{"id", "a1"},
                                                       {"name", "Coder"},
                                                       {"avatarUrl", "mxc://localhost/a1"},
                                                       {"userId", "@coder:localhost"},
                                                       {"connected", true}}));
  // a2 has neither an avatar nor a connected flag and is added with a failure text, so the ensure
  // cases meet more than the plain, connected assistant a1.
  agents.add_workspace_assistant(
      "ws1", Value::object({{"id", "a2"}, {"name", "Tester"}, {"userId", "@tester:localhost"}}),
      "quota exceeded");
  auto room = hs_->create_room("@alice:localhost", Value::object({{"name", "Group"}}));
  ASSERT_TRUE(room);
  with_app([&](shell::FakeApp& app) {
    const std::string bot = R"({"provider":"wexel","botId":"bot1"})";
    const std::string ws = R"({"provider":"wexel","workspaceId":"ws1"})";
    // Ensure appears twice, once for the whole workspace and once for the chosen a2, because
    // botIds is optional. These arguments stand at the top level, without the request wrapper of
    // the schedule commands.
    const std::vector<Case> cases = {
        {"wexel_bots_list", R"({"provider":"wexel"})"},
        {"tovra_bots_list", R"({"provider":"tovra"})"},
        {"wexel_bot_connect", bot},
        {"tovra_bot_connect", bot},
        {"bridge_workspace_assistants_list", ws},
        {"bridge_workspace_assistants_ensure", ws},
        {"bridge_workspace_assistants_ensure",
         R"({"provider":"wexel","workspaceId":"ws1","botIds":["a2"]})"},
        {"bridge_workspace_assistant_invite",
         R"({"provider":"wexel","roomId":")" + *room +
             R"(","workspaceId":"ws1","sender":"@coder:localhost"})"},
    };
    expect_answers_of_their_types(
        cases, [](auto visit) { commands::bot_contract::for_each_command(visit); },
        [&](const Case& c) { return call(app, c.command, c.args); });
    // A null botIds is no choice, as a missing one.
    EXPECT_EQ(call(app, "bridge_workspace_assistants_ensure",
                   R"({"provider":"wexel","workspaceId":"ws1","botIds":null})")
                  .json(),
              call(app, "bridge_workspace_assistants_ensure", ws).json());
  });
}

}  // namespace
}  // namespace app::testing

// The typed contract of the workspace task commands: each command run on the application against
// the test homeserver's bridge and agent services and the work platform double, on the bridge
// route and on the platform's own, its answer held to the TypeScript type the front end's
// contract module gives it. Every command of the family has a case.

#include <string>
#include <vector>

#include "account_cmds/family_contract_cases.hpp"
#include "account_cmds/workspace_task_contract_fixture.hpp"
#include "app/commands/bridges/bridge_task_contract.hpp"

namespace app::testing {
namespace {

using Case = FamilyCase;
constexpr const char* kTaskUuid = kWorkspaceTaskUuid;

TEST_F(WorkspaceTaskTypedContractTest, EveryTaskCommandAnswersItsContractTypeOnEitherRoute) {
  with_app([&](shell::FakeApp& app) {
    const std::string ws = R"("provider":"wexel","workspaceId":"ws1")";
    const std::string direct = R"(,"sourceType":"wexel")";
    const std::string task = R"(,"taskRef":"T-7")";
    const std::vector<Case> cases = {
        {"bridge_tasks_list", "{" + ws + R"(,"filters":{"limit":1}})"},
        {"bridge_tasks_list", "{" + ws + R"(,"filters":{"status":["done"]}})"},
        {"bridge_tasks_get_detail", "{" + ws + R"(,"slug":"t-2"})"},
        {"bridge_tasks_get_stats", "{" + ws + "}"},
        {"bridge_tasks_get_stats", "{" + ws + direct + "}"},
        {"wexel_tasks_list", "{" + ws + "}"},
        {"wexel_tasks_list", "{" + ws + R"(,"phase":"REVIEW","page":1,"pageSize":5)" + direct + "}"},
        {"wexel_tasks_get_detail", "{" + ws + task + direct + "}"},
        {"wexel_tasks_get_comments", "{" + ws + task + "}"},
        {"wexel_tasks_get_comments", "{" + ws + task + direct + "}"},
        {"wexel_tasks_get_conversations",
         "{" + ws + R"(,"taskId":")" + kTaskUuid + R"(")" + direct + "}"},
        {"wexel_task_conversation_links_batch",
         "{" + ws + R"(,"taskItemIds":[")" + kTaskUuid + R"("])" + direct + "}"},
        {"wexel_conversation_locations", R"({"provider":"wexel","conversationIds":["c1"]})"},
    };
    expect_answers_of_their_types(
        cases, [](auto visit) { commands::bridge_task_contract::for_each_command(visit); },
        [&](const Case& c) { return call(app, c.command, c.args); });
    // A filter of the wrong type is refused by the request's reader, with its key.
    auto refused = call(app, "bridge_tasks_list", "{" + ws + R"(,"filters":{"limit":-1}})");
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.json().find("invalid args `filters`"), std::string::npos) << refused.json();
  });
}

}  // namespace
}  // namespace app::testing

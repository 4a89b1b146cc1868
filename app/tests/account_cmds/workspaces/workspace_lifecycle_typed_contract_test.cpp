// The typed contract of the workspace commands: each command run on the application against the
// test homeserver's bridge and workspace host services and the work platform double, its answer
// held to the TypeScript type the front end's contract module gives it. Every command of the
// family has a case.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "account_cmds/family_contract_cases.hpp"
#include "account_cmds/workspace_task_contract_fixture.hpp"
#include "app/commands/workspaces/workspace_lifecycle_contract.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/homeserver/workspace_host_service.hpp"

namespace app::testing {
namespace {

using base::json::Value;
using Case = FamilyCase;

TEST_F(WorkspaceTaskTypedContractTest, EveryWorkspaceCommandAnswersItsContractType) {
  auto& bridge = hs_->bridge_service();
  bridge.set_browser_origin("https://work.example");
  bridge.add_listed_workspace(Value::object({{"id", "w1"}, {"name", "Design"}, {"category", "Art"}}));
  auto& host = hs_->workspace_host_service();
  host.set_environments("w1", {{"e1", "Laptop", true}});
  service().set_member_provision(
      "ws1",
      Value::object({{"members", Value::array({Value::object({{"user_id", "u1"},
                                                              {"matrix_mxid", "@u1:localhost"},
                                                              {"created", true}})})},
                     {"skipped_members", Value::array({"u2"})},
                     {"failures", Value::array({Value::object({{"user_id", "u3"}})})}}));
  with_app([&](shell::FakeApp& app) {
    // "{prep}" stands for the preparation the service holds, "{hosted}" for its hosted
    // workspace and "{deleted}" for its deleted one when the case runs.
    const auto run = [&](const Case& c) {
      std::string args = c.args;
      const std::pair<std::string, std::function<std::vector<std::string>()>> slots[] = {
          {"{prep}", [&] { return host.preparation_ids(); }},
          {"{hosted}", [&] { return host.hosted_ids(); }},
          {"{deleted}", [&] { return host.deleted_ids(); }}};
      for (const auto& [slot, ids] : slots) {
        if (auto at = args.find(slot); at != std::string::npos) {
          const auto held = ids();
          EXPECT_EQ(held.size(), 1u) << c.command;
          args.replace(at, slot.size(), held.empty() ? "" : held.front());
        }
      }
      return call(app, c.command, args);
    };
    const std::string create =
        R"({"provider":"wexel","name":"Site","repositoryUrls":["https://git.example/a/site"],)"
        R"("imageProfile":"basic","requestId":"r1"})";
    const std::string prep = R"({"provider":"wexel","preparationId":"{prep}")";
    const std::string hosted = R"({"provider":"wexel","workspaceId":"{hosted}")";
    const std::string deleted = R"({"provider":"wexel","workspaceId":"{deleted}")";
    const std::string room = R"({"provider":"wexel","workspaceId":"w1","roomId":"!room:localhost")";
    const std::vector<Case> cases = {
        {"hosted_workspace_create", create},
        {"hosted_workspace_preparation_complete", prep + R"(,"requestId":"r2"})"},
        {"hosted_workspace_create", create},
        {"hosted_workspace_preparation_discard", prep + "}"},
        {"hosted_workspace_create_cancel", R"({"requestId":"none-waits"})"},
        {"workspace_rename", hosted + R"(,"name":"Docs"})"},
        {"workspace_set_visibility", hosted + R"(,"visibility":"public"})"},
        {"managed_workspaces_list", R"({"provider":"wexel"})"},
        {"hosted_workspace_delete", hosted + "}"},
        {"managed_workspaces_list", R"({"provider":"wexel"})"},
        {"hosted_workspace_restore", deleted + "}"},
        {"hosted_workspace_delete", hosted + "}"},
        {"hosted_workspace_permanent_delete", deleted + "}"},
        {"bridge_workspaces_list", R"({"provider":"wexel","permissionFilter":"can_edit","page":1})"},
        {"bridge_workspaces_list", R"({"provider":"x","sourceType":"wexel"})"},
        {"bridge_workspaces_list", R"({"provider":"x","sourceType":"tovra"})"},
        {"bridge_workspace_categories_list", R"({"provider":"wexel"})"},
        {"bridge_workspace_categories_list", R"({"provider":"x","sourceType":"wexel"})"},
        {"bridge_workspace_browser_origin", R"({"provider":"wexel"})"},
        {"bridge_workspace_members_provision", R"({"provider":"wexel","workspaceId":"ws1"})"},
        {"bridge_execution_environment_get", room + "}"},
        {"bridge_execution_environment_set", room + R"(,"executionEnvironmentId":"e1"})"},
        {"bridge_execution_environment_clear", room + "}"},
    };
    expect_answers_of_their_types(
        cases, [](auto visit) { commands::workspace_lifecycle_contract::for_each_command(visit); },
        run);
    // Without an origin at the provider the answer is an empty record, of the same type.
    bridge.set_browser_origin(std::nullopt);
    EXPECT_EQ(run({"bridge_workspace_browser_origin", R"({"provider":"wexel"})"}).json(), "{}");
    // An image profile outside the enumeration is refused by the request's reader.
    auto refused = run({"hosted_workspace_create",
                        R"({"provider":"wexel","name":"S","repositoryUrls":[],)"
                        R"("imageProfile":"huge","requestId":"r6"})"});
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.json().find("imageProfile"), std::string::npos) << refused.json();
  });
}

}  // namespace
}  // namespace app::testing

// The typed contract of the workspace task and workspace commands: each command run on the
// application against the test homeserver's bridge, agent and workspace host services and the
// work platform double, on the bridge route and on the platform's own, its answer held to the
// TypeScript type the front end's contract module gives it. Every command of both families has
// a case.

#include <functional>
#include <string>
#include <vector>

#include "app/commands/bridge_task_contract.hpp"
#include "app/commands/workspace_lifecycle_contract.hpp"
#include "family_contract_cases.hpp"
#include "platform_commands_fixture.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/homeserver/workspace_host_service.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Has to equal the id in the arguments of the conversation and link cases, which are built from
// this constant.
constexpr const char* kTaskUuid = "00000000-0000-4000-8000-000000000001";

using Case = FamilyCase;

// The two tasks made from this differ just in slug and status, which is what the detail and filter
// cases select on.
Value bridge_task(std::string slug, std::string status) {
  return Value::object({{"slug", std::move(slug)},
                        {"title", "Fix build"},
                        {"status", std::move(status)},
                        {"author", "@alice:localhost"},
                        {"createdAt", "2026-12-01T10:00:00Z"},
                        {"updatedAt", "2026-12-02T10:00:00Z"},
                        {"assignee", Value()},
                        {"threads", Value::array({"!r:localhost/$t"})}});
}

// GoogleTest builds a new fixture object for each test, so both tests below start from this
// seeding and neither sees the other's changes.
class WorkspaceTaskTypedContractTest : public PlatformCommandsTest {
 protected:
  void SetUp() override {
    PlatformCommandsTest::SetUp();
    platform_->add_workspace(
        Value::object({{"id", "ws1"}, {"name", "Tasks"}, {"category", "Ops"}}),
        {"@alice:localhost"});
    // Both "id" and "taskId" are needed: the detail and comment cases send "T-7" as taskRef, while
    // the conversation and link cases send the UUID.
    platform_->add_task(Value::object(
        {{"id", kTaskUuid},
         {"taskId", "T-7"},
         {"workspaceId", "ws1"},
         {"type", "feature"},
         {"title", "Ship it"},
         {"description", "all of it"},
         {"phase", "REVIEW"},
         {"status", "open"},
         {"isCompleted", false},
         {"workspace", Value::object({{"id", "ws1"}, {"name", "Tasks"}})},
         {"createdAt", "2026-12-01T00:00:00.000Z"},
         {"updatedAt", "2026-12-02T00:00:00.000Z"},
         {"creator", Value::object({{"id", "u1"}, {"name", "Ann"}, {"icon", "/a.png"}})},
         {"comments", Value::array({Value::object({{"id", "k1"},
                                                   {"content", "done?"},
                                                   {"authorType", "USER"},
                                                   {"createdAt", "2026-12-02"}})})}}));
    // "c1" is the id that the location case asks for, and the agent service gets a location under
    // the same id further down.
    platform_->add_conversation(Value::object({{"id", "c1"},
                                               {"workspaceId", "ws1"},
                                               {"taskId", kTaskUuid},
                                               {"title", "Talk"},
                                               {"createdAt", "2026-12-01"},
                                               {"updatedAt", "2026-12-03"}}));
    auto& agents = service();
    agents.put_task("ws1", bridge_task("t-1", "open"), Value::empty_object());
    agents.put_task("ws1", bridge_task("t-2", "done"),
                    Value::object({{"spec", "# Spec"}, {"notes", Value()}}));
    // The figures are given outright: a total of 2 for the two tasks put above, with one of them
    // counted as open.
    agents.set_task_stats("ws1", Value::object({{"total", 2}, {"byStatus", Value::object({{"open", 1}})}}));
    agents.set_wexel_task_page(
        "ws1",
        Value::object({{"list", Value::array({})}, {"total", 0}, {"page", 1}, {"pageSize", 5}}));
    agents.set_wexel_task_comments(
        "ws1", "T-7",
        Value::object({{"list", Value::array({})}, {"total", 0}, {"page", 1}, {"pageSize", 5}}));
    // A default Value for threadRootEventId covers a conversation that lies in the room itself and
    // has no thread root.
    agents.put_conversation_location(Value::object({{"conversationId", "c1"},
                                                    {"roomId", "!room:localhost"},
                                                    {"threadRootEventId", Value()},
                                                    {"eventId", "$e"},
                                                    {"lastActiveAt", "2026-12-20T10:00:00Z"}}));
  }
};

TEST_F(WorkspaceTaskTypedContractTest, EveryTaskCommandAnswersItsContractTypeOnEitherRoute) {
  with_app([&](shell::FakeApp& app) {
    // These are fragments of a JSON object: ws has no braces, and direct and task begin with a
    // comma. "{" + ws + task + direct + "}" gives
    // {"provider":"wexel","workspaceId":"ws1","taskRef":"T-7","sourceType":"wexel"}. Putting task
    // or direct before ws would break the JSON.
    const std::string ws = R"("provider":"wexel","workspaceId":"ws1")";
    const std::string direct = R"(,"sourceType":"wexel")";
    const std::string task = R"(,"taskRef":"T-7")";
    // Several commands appear twice, without and with direct, to cover both routes. With two tasks
    // seeded, the limit of 1 is less than what is held, and the status "done" fits just "t-2". The
    // detail case asks for "t-2" because that is the task with documents.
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
    // The second argument hands the helper's visitor on to the contract's own command list, so the
    // expected types are not repeated here. The third tells the helper how to run a case.
    expect_answers_of_their_types(
        cases, [](auto visit) { commands::bridge_task_contract::for_each_command(visit); },
        [&](const Case& c) { return call(app, c.command, c.args); });
    // A filter of the wrong type is refused by the request's reader, with its key.
    auto refused = call(app, "bridge_tasks_list", "{" + ws + R"(,"filters":{"limit":-1}})");
    EXPECT_FALSE(refused.ok());
    // The key named is the outer "filters", not the "limit" inside it that holds the bad value.
    EXPECT_NE(refused.json().find("invalid args `filters`"), std::string::npos) << refused.json();
  });
}

TEST_F(WorkspaceTaskTypedContractTest, EveryWorkspaceCommandAnswersItsContractType) {
  // The services are held by reference, so a change made to them later in the test reaches the
  // application while it is running.
  auto& bridge = hs_->bridge_service();
  bridge.set_browser_origin("https://work.example");
  // "w1" is a workspace of the bridge, apart from the platform's "ws1". The execution environment
  // cases name "w1", which is why the environment "e1" is set on it.
  bridge.add_listed_workspace(Value::object({{"id", "w1"}, {"name", "Design"}, {"category", "Art"}}));
  auto& host = hs_->workspace_host_service();
  host.set_environments("w1", {{"e1", "Laptop", true}});
  // One user for each outcome: "u1" is provisioned, "u2" skipped and "u3" failed, so none of the
  // three lists in the answer is empty and the type of their elements is checked too.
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
      // A copy, because the case is const and its placeholder is filled in anew for the run.
      std::string args = c.args;
      // The lookups are functions so that a service's list is read, and its size checked, just for
      // a placeholder that occurs in the arguments. The ids cannot be written into the cases, as
      // earlier cases bring them into being.
      const std::pair<std::string, std::function<std::vector<std::string>()>> slots[] = {
          {"{prep}", [&] { return host.preparation_ids(); }},
          {"{hosted}", [&] { return host.hosted_ids(); }},
          {"{deleted}", [&] { return host.deleted_ids(); }}};
      for (const auto& [slot, ids] : slots) {
        if (auto at = args.find(slot); at != std::string::npos) {
          const auto held = ids();
          // With more than one id held, the choice would be arbitrary. The expectation does not
          // stop the run, so the empty string below keeps front() from being called on an empty
          // vector.
          EXPECT_EQ(held.size(), 1u) << c.command;
          args.replace(at, slot.size(), held.empty() ? "" : held.front());
        }
      }
      return call(app, c.command, args);
    };
    // Two adjacent literals that the compiler joins into one object. The same request, "r1"
    // included, is sent twice: once to be completed and once to be discarded.
    const std::string create =
        R"({"provider":"wexel","name":"Site","repositoryUrls":["https://git.example/a/site"],)"
        R"("imageProfile":"basic","requestId":"r1"})";
    // This and the next three strings are left without a closing brace, so that a case can add
    // fields first: prep + R"(,"requestId":"r2"})" or simply prep + "}".
    const std::string prep = R"({"provider":"wexel","preparationId":"{prep}")";
    const std::string hosted = R"({"provider":"wexel","workspaceId":"{hosted}")";
    const std::string deleted = R"({"provider":"wexel","workspaceId":"{deleted}")";
    const std::string room = R"({"provider":"wexel","workspaceId":"w1","roomId":"!room:localhost")";
    // The order matters, as each placeholder needs exactly one id held at that moment. The first
    // create leaves a preparation for complete, which yields the hosted workspace; the second
    // leaves one for discard. Delete then turns the hosted workspace into the deleted one, restore
    // turns it back, and the second delete provides what the permanent delete removes. The managed
    // list is asked for both before and after the first delete.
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
    // Cases go through run and not straight to call, or the placeholders would be sent as they
    // are.
    expect_answers_of_their_types(
        cases, [](auto visit) { commands::workspace_lifecycle_contract::for_each_command(visit); },
        run);
    // Without an origin at the provider the answer is an empty record, of the same type.
    bridge.set_browser_origin(std::nullopt);
    // The same application answered with an origin a moment ago, so this also shows that the
    // earlier answer is not kept.
    EXPECT_EQ(run({"bridge_workspace_browser_origin", R"({"provider":"wexel"})"}).json(), "{}");
    // An image profile outside the enumeration is refused by the request's reader.
    auto refused = run({"hosted_workspace_create",
                        R"({"provider":"wexel","name":"S","repositoryUrls":[],)"
                        R"("imageProfile":"huge","requestId":"r6"})"});
    EXPECT_FALSE(refused.ok());
    // The empty repository list is unusual too, so the check on the key makes sure that the
    // profile is what was refused.
    EXPECT_NE(refused.json().find("imageProfile"), std::string::npos) << refused.json();
  });
}

}  // namespace
}  // namespace app::testing

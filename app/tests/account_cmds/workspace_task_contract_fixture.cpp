/*
 * Seeds two stores with matching records: the platform double behind platform_, and the agent
 * service that service() returns. The base SetUp runs first, before either is touched. The stores
 * are joined by nothing but repeated ids: "ws1" for the workspace, "T-7" and kWorkspaceTaskUuid
 * for the task, "c1" for the conversation. Changing one of them here means changing it in the
 * other records and in the tests' arguments.
 */
#include "workspace_task_contract_fixture.hpp"

#include <string>
#include <utility>

namespace app::testing {
namespace {

using base::json::Value;

// Slug and status are the parameters because the tests filter and look up by them. The assignee
// key is present with a default Value, so the shape of an unassigned task is covered.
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

}  // namespace

void WorkspaceTaskTypedContractTest::SetUp() {
  PlatformCommandsTest::SetUp();
  platform_->add_workspace(
      Value::object({{"id", "ws1"}, {"name", "Tasks"}, {"category", "Ops"}}),
      {"@alice:localhost"});
  // The task goes by two identifiers: the tests ask for its detail and comments by "T-7", and for
  // its conversations and links by the UUID.
  platform_->add_task(Value::object(
      {{"id", kWorkspaceTaskUuid},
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
  // The link to the task is its UUID, not "T-7".
  platform_->add_conversation(Value::object({{"id", "c1"},
                                             {"workspaceId", "ws1"},
                                             {"taskId", kWorkspaceTaskUuid},
                                             {"title", "Talk"},
                                             {"createdAt", "2026-12-01"},
                                             {"updatedAt", "2026-12-03"}}));
  auto& agents = service();
  agents.put_task("ws1", bridge_task("t-1", "open"), Value::empty_object());
  // Unlike "t-1", this task has documents, one with text and one with a default Value.
  agents.put_task("ws1", bridge_task("t-2", "done"),
                  Value::object({{"spec", "# Spec"}, {"notes", Value()}}));
  agents.set_task_stats("ws1", Value::object({{"total", 2}, {"byStatus", Value::object({{"open", 1}})}}));
  // The page is empty although the platform double holds a task, so the two sources can be told
  // apart.
  agents.set_wexel_task_page(
      "ws1",
      Value::object({{"list", Value::array({})}, {"total", 0}, {"page", 1}, {"pageSize", 5}}));
  agents.set_wexel_task_comments(
      "ws1", "T-7",
      Value::object({{"list", Value::array({})}, {"total", 0}, {"page", 1}, {"pageSize", 5}}));
  agents.put_conversation_location(Value::object({{"conversationId", "c1"},
                                                  {"roomId", "!room:localhost"},
                                                  {"threadRootEventId", Value()},
                                                  {"eventId", "$e"},
                                                  {"lastActiveAt", "2026-12-20T10:00:00Z"}}));
}

}  // namespace app::testing

// The bridge's task, conversation location, bot, DingTalk and assistant requests: what the
// service receives for the edges of every argument, and which refusal comes first.

#include <gtest/gtest.h>

#include "bridge_requests/request_text.hpp"
#include "matrix_core/client/bridge_facade/assistant_service.hpp"
#include "matrix_core/client/bridge_facade/bot_service.hpp"
#include "matrix_core/client/bridge_facade/task_service.hpp"
#include "matrix_core/client/bridge_facade/workspace_lifecycle_service.hpp"

namespace matrix_core {
namespace {

namespace rq = bridge_workspace::requests;

using testing::sent;
using testing::wide;

// Builds bridge requests from edge-case arguments and compares each, as rendered by sent, with one
// line of text: method, path and query, then any JSON body, or "refused " and the error. The tests
// hand their tables to expect_all, and a row with two bad arguments shows which check runs first.
// encoded_wide is the counterpart of wide in an expected query: the two UTF-8 bytes of one
// character become six characters, so encoded_wide(2) is "%C3%A9%C3%A9".
std::string encoded_wide(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "%C3%A9";
  return out;
}

// Gives n distinct short ids, c0 up to c(n-1), so that a list built from it can only be refused
// for its length.
std::vector<std::string> ids(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("c" + std::to_string(i));
  return out;
}

// The request is already built, or refused, when the table is written; the loop in expect_all only
// renders it. A refusal is kept as a value, which lets it share the table with successes.
struct Case {
  CoreResult<AuthedCustomRequest> request;
  std::string expected;
};

void expect_all(const std::vector<Case>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A mismatch does not stop the loop, so one run reports every failing row. The index counts
    // from zero: "case 3" is the fourth row of the table.
    EXPECT_EQ(sent(cases[i].request), cases[i].expected) << "case " << i;
  }
}

TEST(BridgeTaskRequests, FiltersContextAndRefusalsInOrder) {
  bridge_workspace::BridgeWorkspaceRequestContext place;
  // The room id is trimmed and then percent-encoded, giving %21r%3Ax. The blank source type is
  // expected to vanish from the query instead of being sent empty.
  place.room_id = " !r:x ";
  place.source_type = " ";
  place.tunnel_id = "t";
  TaskListFilterDto all;
  all.query = " q ";
  // Each status becomes its own parameter, trimmed, and the blank one in the middle is skipped:
  // status=open&status=done.
  all.status = {"open", " ", " done "};
  all.created_after = "a1";
  all.created_before = " ";
  all.updated_after = "u1";
  all.updated_before = "u2";
  // Zero is a value here, not "unset": the query must carry limit=0.
  all.limit = 0;
  all.cursor = " next ";
  // The context parameters come after the filters in this query. The last two rows fix the order
  // of refusals for the detail request: with an empty provider and a blank slug the slug is
  // reported, and the provider only once the slug is good.
  expect_all({
      {rq::bridge_workspace_task_list_request_with_context("wexel", " w ", all, place),
       "GET /wexel/workspaces/w/tasks?query=q&created_after=a1&updated_after=u1&updated_before=u2&"
       "status=open&status=done&limit=0&cursor=next&room_id=%21r%3Ax&tunnel_id=t"},
      {rq::bridge_workspace_task_list_request_with_context("wexel", "w", {}, {}), "GET /wexel/workspaces/w/tasks"},
      {rq::bridge_workspace_task_list_request_with_context("we xel", "w", {}, {}),
       "refused invalid bridge provider"},
      {rq::bridge_workspace_task_list_request_with_context("wexel", " ", {}, {}),
       "refused workspace id is required"},
      {rq::bridge_workspace_tasks_request_with_context("wexel", "w", std::string("stats"), place),
       "GET /wexel/workspaces/w/tasks/stats?room_id=%21r%3Ax&tunnel_id=t"},
      {rq::bridge_workspace_task_detail_request_with_context("wexel", "w", " s 1 ", {}),
       "GET /wexel/workspaces/w/tasks/detail?slug=s%201"},
      {rq::bridge_workspace_task_detail_request_with_context("", "w", " ", {}), "refused task slug is required"},
      {rq::bridge_workspace_task_detail_request_with_context("", "w", "s", {}),
       "refused invalid bridge provider"},
  });
}

// The endpoint word must match exactly, so "Stats" is refused just like the unknown "list". The
// row with a blank workspace and "list" shows that the workspace id is checked before the
// endpoint.
TEST(BridgeTaskRequests, TasksEndpointIsDetailOrStatsOrNone) {
  const std::optional<std::string> none;
  expect_all({
      {rq::bridge_workspace_tasks_request("wexel", " w ", none), "GET /wexel/workspaces/w/tasks"},
      {rq::bridge_workspace_tasks_request("wexel", "w", std::string("stats")),
       "GET /wexel/workspaces/w/tasks/stats"},
      {rq::bridge_workspace_tasks_request("wexel", "w", std::string("detail")),
       "GET /wexel/workspaces/w/tasks/detail"},
      {rq::bridge_workspace_tasks_request("wexel", "w", std::string("Stats")),
       "refused invalid bridge workspace tasks endpoint"},
      {rq::bridge_workspace_tasks_request("wexel", "w", std::string("list")),
       "refused invalid bridge workspace tasks endpoint"},
      {rq::bridge_workspace_tasks_request("wexel", " ", std::string("list")),
       "refused workspace id is required"},
      {rq::bridge_workspace_tasks_request("we xel", "w", none), "refused invalid bridge provider"},
  });
}

TEST(BridgeTaskRequests, WexelTaskListFiltersAreNormalisedAfterTheWorkspaceChecks) {
  const std::optional<std::string> none;
  const std::optional<std::uint32_t> no_page;
  bridge_workspace::BridgeWorkspaceRequestContext room;
  room.room_id = "r";
  // Here the room comes before the filters, the reverse of the task list above. The keyword limit
  // counts characters, not bytes: wide(200) takes 400 bytes and passes, wide(201) does not. A
  // phase is trimmed but not changed in case, so " REVIEW " is sent as REVIEW and "review" is
  // refused; with a blank workspace as well, the workspace refusal wins. The page bounds belong to
  // the task list alone, since the comments request passes page 0 and page size 500 through.
  expect_all({
      {rq::wexel_task_list_request_with_context("wexel", "w", wide(200), " REVIEW ", 1, 100, room),
       "GET /wexel/workspaces/w/task-items?room_id=r&keyword=" + encoded_wide(200) +
           "&phase=REVIEW&page=1&pageSize=100"},
      {rq::wexel_task_list_request_with_context("wexel", "w", wide(201), none, no_page, no_page, {}),
       "refused task list keyword is too long"},
      {rq::wexel_task_list_request_with_context("wexel", "w", "  ", none, no_page, no_page, {}),
       "GET /wexel/workspaces/w/task-items"},
      {rq::wexel_task_list_request_with_context("wexel", "w", none, "review", no_page, no_page, {}),
       "refused invalid task phase"},
      {rq::wexel_task_list_request_with_context("wexel", "w", none, none, 0, no_page, {}),
       "refused task list page must be positive"},
      {rq::wexel_task_list_request_with_context("wexel", "w", none, none, no_page, 0, {}),
       "refused task list page size must be between 1 and 100"},
      {rq::wexel_task_list_request_with_context("wexel", "w", none, none, no_page, 101, {}),
       "refused task list page size must be between 1 and 100"},
      {rq::wexel_task_list_request_with_context("wexel", " ", none, "review", no_page, no_page, {}),
       "refused workspace id is required"},
      {rq::wexel_task_comments_request_with_context("wexel", "w", " t1 ", 0, 500, room),
       "GET /wexel/workspaces/w/task-items/t1/comments?room_id=r&page=0&pageSize=500"},
      {rq::wexel_task_comments_request_with_context("wexel", "w", " ", std::nullopt, std::nullopt, {}),
       "refused task reference is required"},
      {rq::wexel_task_comments_request_with_context("wexel", " ", " ", std::nullopt, std::nullopt, {}),
       "refused workspace id is required"},
  });
}

TEST(BridgeTaskRequests, ConversationLocationsTakeOneToAHundredShortIds) {
  // One hundred ids is the largest list accepted; the table below covers 0 and 101, the nearest
  // counts on either side of the range.
  auto hundred = ids(100);
  auto locations = rq::wexel_task_conversation_locations_request("wexel", hundred);
  // Stops the test on a refusal, because the lines below dereference the result.
  ASSERT_TRUE(locations) << locations.error().text();
  EXPECT_TRUE(locations->body().starts_with(R"({"conversation_ids":["c0","c1",)"));
  // Only a lookup: it may go again when its connection dies unanswered.
  EXPECT_TRUE(locations->read_only());
  // One blank or overlong id refuses the whole list; it is not skipped as a blank status is in the
  // task filter. In the last row both the provider and the empty list are bad, and the provider is
  // reported.
  expect_all({
      {rq::wexel_task_conversation_locations_request("wexel", {" a ", "b"}),
       R"(POST /wexel/conversation-locations {"conversation_ids":["a","b"]})"},
      {rq::wexel_task_conversation_locations_request("wexel", {}),
       "refused conversation IDs must contain between 1 and 100 entries"},
      {rq::wexel_task_conversation_locations_request("wexel", ids(101)),
       "refused conversation IDs must contain between 1 and 100 entries"},
      {rq::wexel_task_conversation_locations_request("wexel", {"a", wide(257)}),
       "refused invalid conversation ID"},
      {rq::wexel_task_conversation_locations_request("wexel", {"a", "  "}),
       "refused invalid conversation ID"},
      {rq::wexel_task_conversation_locations_request("/", {}), "refused invalid bridge provider"},
  });
  // Together with the refused wide(257) above, this puts the limit at 256 characters, which are
  // 512 bytes here.
  EXPECT_TRUE(rq::wexel_task_conversation_locations_request("wexel", {wide(256)}));
}

TEST(BridgeBotRequests, BotIdsAndDingtalkSessionsAreBoundedBeforeTheRequestIsBuilt) {
  // Exactly the longest bot id accepted; the table adds one more letter to get the refusal.
  const std::string longest(256, 'b');
  // Slashes around the provider are stripped. A bot id is trimmed and may hold the punctuation of
  // the first row, of which only the colon needs encoding; a slash, an inner space or a non-ASCII
  // letter refuses it. The poll's session id may contain a slash and a space, since it travels in
  // the JSON body and not in the path.
  expect_all({
      {rq::wexel_bot_connect_request("/wexel-bridge/", " b-1.x:y_z "),
       "POST /wexel-bridge/wexel/bots/b-1.x%3Ay_z/connect"},
      {rq::tovra_bot_connect_request("tovra", longest), "POST /tovra/tovra/bots/" + longest + "/connect"},
      {rq::wexel_bot_connect_request("wexel", longest + "b"), "refused invalid Wexel bot id"},
      {rq::wexel_bot_connect_request("wexel", "a/b"), "refused invalid Wexel bot id"},
      {rq::tovra_bot_connect_request("wexel", "a b"), "refused invalid Tovra bot id"},
      {rq::tovra_bot_connect_request("wexel", wide(1)), "refused invalid Tovra bot id"},
      {rq::tovra_bot_connect_request("wexel", " "), "refused invalid Tovra bot id"},
      {rq::tovra_bot_connect_request("-bridge", "a"), "refused invalid bridge provider"},
      {rq::dingtalk_status_request("wexel"), "GET /wexel/dingtalk/status"},
      {rq::dingtalk_binding_start_request("wexel"), "POST /wexel/dingtalk/bindings {}"},
      {rq::dingtalk_binding_delete_request("wexel"), "DELETE /wexel/dingtalk/bindings"},
      {rq::dingtalk_binding_poll_request("wexel", " a/b c "),
       R"(POST /wexel/dingtalk/bindings/poll {"session_id":"a/b c"})"},
      {rq::dingtalk_binding_poll_request("wexel", "  "),
       "refused invalid DingTalk binding session id"},
      {rq::dingtalk_binding_poll_request("wexel", wide(129)),
       "refused invalid DingTalk binding session id"},
  });
  // The session id limit is 128 characters, again not bytes: this one takes 256 bytes, and
  // wide(129) is refused above.
  EXPECT_TRUE(rq::dingtalk_binding_poll_request("wexel", wide(128)));
}

TEST(BridgeAssistantRequests, IdsAreCheckedTogetherAndBotIdsSentAsGiven) {
  // No bot list and an empty one are different requests: the first sends {}, the second
  // "bot_ids":[]. Bot ids go out untouched, blanks included, whereas the three invitation ids are
  // trimmed and share one refusal whichever of them is blank. A blank repository is not dropped
  // either; it is sent with an empty url.
  expect_all({
      {rq::workspace_assistants_list_request("wexel", " w "), "GET /wexel/workspaces/w/assistants"},
      {rq::workspace_assistants_ensure_request("wexel", "w", std::nullopt),
       "POST /wexel/workspaces/w/assistants/ensure {}"},
      {rq::workspace_assistants_ensure_request("wexel", "w", std::vector<std::string>{}),
       R"(POST /wexel/workspaces/w/assistants/ensure {"bot_ids":[]})"},
      {rq::workspace_assistants_ensure_request("wexel", "w", std::vector<std::string>{" b ", ""}),
       R"(POST /wexel/workspaces/w/assistants/ensure {"bot_ids":[" b ",""]})"},
      {rq::workspace_assistant_invite_request("wexel", " !r ", " w ", " @a:x "),
       R"(POST /wexel/workspace-assistant/invite {"room_id":"!r","sender":"@a:x","workspace_id":"w"})"},
      {rq::workspace_assistant_invite_request("wexel", "!r", "w", " "),
       "refused room id, workspace id and assistant matrix user id are required"},
      {rq::workspace_assistant_invite_request("wexel", " ", "w", "@a:x"),
       "refused room id, workspace id and assistant matrix user id are required"},
      {rq::workspace_members_provision_request("wexel", "w"),
       "POST /wexel/workspaces/w/members/provision {}"},
      {rq::workspace_members_provision_request("wexel", ""), "refused workspace id is required"},
      {rq::create_hosted_workspace_request("wexel", "n", {" https://a ", "  "}, true),
       R"(POST /wexel/workspaces {"image_profile":"developer","name":"n","repositories":[{"url":"https://a"},{"url":""}]})"},
  });
}

}  // namespace
}  // namespace matrix_core

/*
 * Fills records by hand and checks the exact JSON written for them, including key order and the
 * treatment of unset values. Most records write null for an unset value, while the workspace
 * summary also has keys that it leaves out. The last test covers functions that add a single key
 * to an object the caller has opened, passing along the text and a flag that says whether a comma
 * is needed.
 */
#include "matrix_core/bridge_workspace/summaries.hpp"

#include <gtest/gtest.h>

#include "matrix_core/bridge_workspace/records/assistants_bots.hpp"
#include "matrix_core/bridge_workspace/records/wexel_tasks.hpp"

namespace matrix_core {
namespace {

using base::json::to_json;

// Unset lists are written as `[]` and other unset values as null, first with the required fields
// alone and then with lists filled.
TEST(TaskSummaryDto, EveryKeyIsWrittenInOrderWithAbsentValuesAsNull) {
  TaskSummaryDto task;
  task.slug = "s";
  task.title = "T";
  task.status = "open";
  task.author = "a";
  task.created_at = "c";
  task.updated_at = "u";
  EXPECT_EQ(
      to_json(task),
      R"({"slug":"s","taskItemId":null,"title":"T","status":"open","author":"a","createdAt":"c","updatedAt":"u","assignee":null,"threads":[],"matrixEvents":[],"externalUrl":null})");
  task.task_item_id = "ti";
  task.threads = {"$t1", "$t2"};
  // One event leaves its optional fields unset and one sets them, so both forms are checked inside
  // a list as well.
  task.matrix_events = {
      {.room_id = "!r",
       .event_id = "$e",
       .thread_root_event_id = std::nullopt,
       .kind = std::nullopt},
      {.room_id = "!r", .event_id = "$f", .thread_root_event_id = "$t1", .kind = "created"}};
  EXPECT_EQ(
      to_json(task),
      R"({"slug":"s","taskItemId":"ti","title":"T","status":"open","author":"a","createdAt":"c","updatedAt":"u","assignee":null,"threads":["$t1","$t2"],"matrixEvents":[{"roomId":"!r","eventId":"$e","threadRootEventId":null,"kind":null},{"roomId":"!r","eventId":"$f","threadRootEventId":"$t1","kind":"created"}],"externalUrl":null})");
  // The function writes only its key and list. The braces belong to the caller, and `first` starts
  // as true so that no comma follows the opening one.
  std::string out = "{";
  bool first = true;
  write_task_summaries(out, first, "recentActiveTasks", {});
  out += "}";
  EXPECT_EQ(out, R"({"recentActiveTasks":[]})");
}

// The thread root is the one optional value and stays in the output as null. An empty list of
// locations is a plain `[]`.
TEST(ConversationLocationDto, EveryKeyIsPresent) {
  std::vector<ConversationLocationDto> none;
  EXPECT_EQ(to_json(none), "[]");
  EXPECT_EQ(
      to_json(ConversationLocationDto{.conversation_id = "c",
                                      .room_id = "!r",
                                      .thread_root_event_id = std::nullopt,
                                      .event_id = "$e",
                                      .last_active_at = "t"}),
      R"({"conversationId":"c","roomId":"!r","threadRootEventId":null,"eventId":"$e","lastActiveAt":"t"})");
}

// An unset description is an empty string, not null, whereas the category, scope and avatar are
// null.
TEST(WexelBotDto, CategoryIsNullOrAnObjectWithItsName) {
  WexelBotDto bot;
  bot.id = "b";
  bot.name = "Bot";
  EXPECT_EQ(
      to_json(bot),
      R"({"id":"b","name":"Bot","description":"","category":null,"connected":false,"assistantScope":null,"avatarUrl":null,"tags":[]})");
  bot.category = WexelCategoryDto{"Coding"};
  bot.connected = true;
  bot.assistant_scope = "owned";
  bot.tags = {"a", "b"};
  EXPECT_EQ(
      to_json(bot),
      R"({"id":"b","name":"Bot","description":"","category":{"name":"Coding"},"connected":true,"assistantScope":"owned","avatarUrl":null,"tags":["a","b"]})");
}

// With only id and name set, five keys are written as null, but `browserUrl`,
// `createdByCurrentUser`, `memberCount` and `category` are left out. Visibility is private unless
// set.
TEST(BridgeWorkspaceSummaryDto, MixOfNullAndLeftOutKeys) {
  BridgeWorkspaceSummaryDto ws;
  ws.id = "w";
  ws.name = "W";
  EXPECT_EQ(
      to_json(ws),
      R"({"id":"w","name":"W","tunnelId":null,"sourceType":null,"sourceId":null,"uploadMaxBytes":null,"visibility":"private","lastVisitedAt":null})");
  // False and 0 are set values, so their keys now appear: what counts is whether a value is
  // present, not whether it is zero.
  ws.visibility = WorkspaceVisibility::Public;
  ws.created_by_current_user = false;
  ws.member_count = 0;
  ws.upload_max_bytes = 18446744073709551615u;
  ws.browser_url = "https://x";
  ws.category = "dev";
  EXPECT_EQ(
      to_json(ws),
      R"({"id":"w","name":"W","tunnelId":null,"sourceType":null,"sourceId":null,"uploadMaxBytes":18446744073709551615,"visibility":"public","browserUrl":"https://x","lastVisitedAt":null,"createdByCurrentUser":false,"memberCount":0,"category":"dev"})");
}

// All calls share `out` and `first`, so only the first key goes without a comma. The writers do
// not look for a key that is already there, which is why `kind` can appear twice.
TEST(SingleKeyWriters, PutTheirKeyIntoTheCallersObject) {
  std::string out = "{";
  bool first = true;
  write_hosted_quota(out, first, {.used = 3, .limit = 5, .remaining = 2});
  write_visibility(out, first, WorkspaceVisibility::Private);
  write_entry_kind(out, first, BridgeExplorerEntryKind::Directory);
  write_entry_kind(out, first, BridgeExplorerEntryKind::File);
  write_environment_candidates(out, first, {});
  // Candidates may be any JSON value. The object was parsed with `b` before `a` and is written
  // with its keys sorted.
  write_environment_candidates(
      out, first, {*base::json::parse(R"({"b":1.5,"a":[true,null]})"), base::json::Value("x")});
  write_workspace_summaries(out, first, {});
  out += "}";
  EXPECT_EQ(
      out,
      R"({"hostedQuota":{"used":3,"limit":5,"remaining":2},"visibility":"private","kind":"directory","kind":"file","environmentCandidates":[],"environmentCandidates":[{"a":[true,null],"b":1.5},"x"],"workspaces":[]})");
}

}  // namespace
}  // namespace matrix_core

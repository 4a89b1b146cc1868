// The contract test: every typed command run on the application against the test homeserver's
// bridge service and the platform double, its answer held to the TypeScript type the front end's
// contract module gives it (key names, keys left out, value types), so that an answer whose
// keys leave the type fails here rather than in the window. Every typed command has a case; the
// session commands' are in the sign-in tests, the Minutes meetings' in the meeting command tests.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/commands/account_keys/organization_contract.hpp"
#include "app/commands/settings/settings_contract.hpp"
#include "app/entry/ipc.hpp"
#include "app/ipc/ts_shape.hpp"
#include "matrix_core/platform_api/direct_file_settings.hpp"
#include "platform_commands_fixture.hpp"
#include "testkit/homeserver/agent_service.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/homeserver/search_service.hpp"
#include "typed_command_info.hpp"
#include "ui_services_start.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Runs a table of commands one after another in a single signed-in application and checks the JSON
// of each answer against the shape declared for that command. The services behind the commands are
// filled first, and the cases that need room or event ids are added once those rooms exist. Cases
// share one state and run in table order, so some depend on what earlier ones wrote. Afterwards
// the events emitted along the way are checked against their payload types, and the list of
// declared commands is compared with the commands that ran.
class TypedContractTest : public PlatformCommandsTest {
 protected:
  testkit::BridgeService& bridge() { return hs_->bridge_service(); }
};

TEST_F(TypedContractTest, EveryTypedCommandAnswersItsContractType) {
  // The homeserver offers its message search service, as the app's own homeserver does.
  hs_->search_service().publish();
  // The name has to match the provider in bridge_ws below, as w1 has to match its workspaceId.
  bridge().set_provider("wexel-bridge");
  // The write case derives its expected revision from this exact content, so the two have to be
  // changed together.
  bridge().put_file("w1", "README.md", "hello");
  // This file gives the search for "main" something to find and is the one the git status below
  // reports as modified.
  bridge().put_file("w1", "src/main.cpp", "int main() {}\n");
  // This one lies outside the workspace and is asked for by its absolute path, through the
  // external file commands.
  bridge().put_external_file("w1", "/tmp/out/report.txt", "done\n");
  bridge().set_git_status("w1", {Value::object({{"name", "src/main.cpp"}, {"status", "modified"}})});
  bridge().set_settings("w1", Value::object({{"downloadEnabled", true}}));
  // The second kind of workspace: alice is a member of p1, e1 is an execution environment that is
  // online there, and conversation c1 points to e1. The settings cases ask for p1 both with and
  // without that conversation.
  platform_->add_workspace(Value::object({{"id", "p1"}, {"name", "Plat"}}), {"@alice:localhost"});
  platform_->add_execution_candidate("p1", Value::object({{"id", "e1"}, {"online", true}}));
  platform_->set_conversation_status(
      "p1", "c1",
      Value::object({{"executionEnvironment", Value::object({{"executionEnvironmentId", "e1"}})}}));

  // These two are the inside of a JSON object without its braces, so that a case can add its own
  // fields before closing it.
  const std::string bridge_ws = R"("provider":"wexel-bridge","workspaceId":"w1","roomId":"!r:x")";
  const std::string platform_ws = R"("provider":"x","workspaceId":"p1","sourceType":"tovra")";
  // One command call. The arguments are raw JSON text as the front end would send it, so keys and
  // nulls reach the command exactly as written.
  struct Case {
    std::string command;
    std::string args;
    // Where the result type admits any JSON (the bridge's own settings), the type the case's
    // route answers with.
    ipc::TsShapeCheck route_type = nullptr;
    // What the case waits for before it runs (the read model catching up), if anything.
    std::function<bool()> ready = nullptr;
  };
  // The declared result of the settings command is too loose to catch a wrong key, so the cases
  // for p1 are also checked against this type.
  const ipc::TsShapeCheck platform_settings =
      &ipc::ts_shape_check<matrix_core::platform_api::DirectFileSettings>;
  // Order matters for README.md: it is read while it says "hello", and the write then names the
  // revision of that content. After the write it says "hi", so a later case could not use the same
  // expected revision. The table is not const because more cases are added once the rooms exist.
  std::vector<Case> cases = {
      {"bridge_explorer_list_files", "{" + bridge_ws + R"(,"path":""})"},
      {"bridge_explorer_search_files", "{" + bridge_ws + R"(,"keyword":"main"})"},
      {"bridge_explorer_get_metadata", "{" + bridge_ws + R"(,"path":"README.md"})"},
      {"bridge_explorer_get_content", "{" + bridge_ws + R"(,"path":"README.md"})"},
      {"bridge_explorer_get_external_file_metadata",
       "{" + bridge_ws + R"(,"path":"/tmp/out/report.txt"})"},
      {"bridge_explorer_get_external_file_content",
       "{" + bridge_ws + R"(,"path":"/tmp/out/report.txt"})"},
      {"bridge_explorer_get_git_status", "{" + bridge_ws + R"(,"path":"","refreshToken":"t"})"},
      {"bridge_explorer_write_content",
       "{" + bridge_ws + R"(,"path":"README.md","content":"hi","expectedRevision":")" +
           testkit::BridgeService::revision_of("hello") + R"("})"},
      {"bridge_explorer_get_settings", "{" + bridge_ws + "}"},
      {"bridge_explorer_get_settings", "{" + platform_ws + "}", platform_settings},
      {"bridge_explorer_get_settings", "{" + platform_ws + R"(,"conversationId":"c1"})",
       platform_settings},
  };
  // From here on everything happens in one application run, as the ids used in the remaining cases
  // come from the rooms made here.
  with_app([&](shell::FakeApp& app) {
    // A room of bob's that alice is in, with a message and bob's read receipt on it.
    auto room = hs_->create_room("@bob:localhost", Value::object({{"name", "Plans"}}));
    ASSERT_TRUE(room) << room.error();
    ASSERT_TRUE(hs_->invite("@bob:localhost", *room, "@alice:localhost"));
    ASSERT_TRUE(hs_->join_room("@alice:localhost", *room));
    // This message is used throughout the cases: as the root of a thread, and as the event that is
    // forwarded, reacted to, starred and archived.
    auto sent = hs_->send_text("@bob:localhost", *room, "hello");
    ASSERT_TRUE(sent) << sent.error();
    // A thread on bob's message.
    auto reply = hs_->send_event(
        "@bob:localhost", *room, "m.room.message",
        Value::object({{"msgtype", "m.text"},
                       {"body", "in the thread"},
                       {"m.relates_to", Value::object({{"rel_type", "m.thread"}, {"event_id", *sent}})}}));
    ASSERT_TRUE(reply) << reply.error();
    // A thread on alice's own message, whose topic she may set.
    auto own_root = hs_->send_text("@alice:localhost", *room, "my question");
    ASSERT_TRUE(own_root) << own_root.error();
    // Bob's answer is what turns alice's message into a thread root, which the topic case needs to
    // find in the thread list.
    auto own_reply = hs_->send_event(
        "@bob:localhost", *room, "m.room.message",
        Value::object({{"msgtype", "m.text"},
                       {"body", "an answer"},
                       {"m.relates_to",
                        Value::object({{"rel_type", "m.thread"}, {"event_id", *own_root}})}}));
    ASSERT_TRUE(own_reply) << own_reply.error();
    // All of this room's events are sent before the wait. The wait is for the room itself, so a
    // case that needs a particular thread still has to wait for it separately.
    ASSERT_TRUE(wait_room_synced(app, *room, "Plans"));
    // A room of alice's that bob joined, where alice may change roles, remove and invite.
    auto own = hs_->create_room("@alice:localhost", Value::object({{"name", "Team"}}));
    // The cases that change a role, remove bob or rename a room act on this one, so the first room
    // keeps its members and its name for the others.
    ASSERT_TRUE(own) << own.error();
    ASSERT_TRUE(hs_->invite("@alice:localhost", *own, "@bob:localhost"));
    ASSERT_TRUE(hs_->join_room("@bob:localhost", *own));
    ASSERT_TRUE(wait_room_synced(app, *own, "Team"));
    services_ = start_ui_services(app);
    ASSERT_TRUE(services_);
    // Ids are pasted into the JSON without escaping, which works as long as they hold no quotes or
    // backslashes.
    const std::string in_room = R"({"roomId":")" + *room + R"("})";
    cases.push_back({"matrix_get_room", in_room});
    cases.push_back({"matrix_list_rooms", "{}"});
    // One target is a real room and the other does not exist. The call as a whole must still
    // succeed, with an answer that fits the type for both.
    cases.push_back({"matrix_forward_messages",
                     R"({"request":{"sourceRoomId":")" + *room + R"(","targets":[{"roomId":")" +
                         *own + R"("},{"roomId":"!none:localhost"}],"eventIds":[")" + *sent +
                         R"("],"mode":"individually"}})"});
    // Asks for a room that is not there, so the type is also checked against the answer for no
    // room.
    cases.push_back({"matrix_get_room", R"({"roomId":"!none:localhost"})"});
    cases.push_back({"matrix_mark_room_timeline_read", in_room});
    cases.push_back({"matrix_mark_room_and_threads_read", in_room});
    cases.push_back({"matrix_set_room_muted", R"({"roomId":")" + *room + R"(","muted":true})"});
    // Written before it is read, so that the read has an entry whose keys can be checked and not
    // just an empty list.
    cases.push_back({"matrix_set_pinned_rooms",
                     R"({"content":{"orderVersion":2,"rooms":[{"roomId":")" + *room +
                         R"(","pinnedAt":1700000000000}]}})"});
    cases.push_back({"matrix_get_pinned_rooms", "{}"});
    // The phrase is recorded, read and then removed, in that order, so the read in the middle has
    // a phrase to answer with.
    cases.push_back({"matrix_record_saved_phrase", R"({"phrase":{"body":"On my way"}})"});
    cases.push_back({"matrix_get_saved_phrases", "{}"});
    cases.push_back({"matrix_remove_saved_phrase", R"({"phrase":{"body":"On my way"}})"});
    const std::string bob_in_own = R"({"roomId":")" + *own + R"(","userId":"@bob:localhost")";
    cases.push_back({"matrix_get_room_members", in_room});
    cases.push_back({"matrix_get_room_capabilities", in_room});
    cases.push_back({"matrix_list_shared_room_users", R"({"userIds":["@bob:localhost"]})"});
    // An empty list of users is a valid request and has to be answered in the same type.
    cases.push_back({"matrix_list_shared_room_users", R"({"userIds":[]})"});
    // Bob goes through three steps in this room, and their order counts. His role is changed while
    // he is a member, he is removed on the expectation that he is still joined, and he can then be
    // invited again.
    cases.push_back(
        {"matrix_update_room_member_role", R"({"request":)" + bob_in_own + R"(,"powerLevel":50}})"});
    cases.push_back({"matrix_remove_room_member",
                     R"({"request":)" + bob_in_own + R"(,"expectedMembership":"join"}})"});
    cases.push_back({"matrix_invite_room_users", R"({"request":{"roomId":")" + *own +
                                                     R"(","userIds":["@bob:localhost"]}})"});
    cases.push_back({"matrix_start_direct_chat", R"({"request":{"userId":"@bob:localhost"}})"});
    cases.push_back({"matrix_start_direct_chat_by_localpart", R"({"localpart":"bob"})"});
    cases.push_back({"matrix_create_direct_chat_by_localpart", R"({"localpart":"bob"})"});
    cases.push_back({"matrix_create_group_room",
                     R"({"request":{"name":"Launch","topic":null,"invitees":["@bob:localhost"],"encrypted":false}})"});
    // Kept in a variable because the topic case further down polls with the same arguments.
    const std::string room_threads = R"({"roomId":")" + *room + R"(","filter":"all"})";
    cases.push_back({"matrix_get_room_threads", room_threads});
    cases.push_back({"matrix_get_room_threads", R"({"roomId":")" + *room + R"(","filter":"participated"})"});
    cases.push_back({"matrix_load_more_room_threads", room_threads});
    // The summaries are asked for by thread root, and bob's first message is one because of the
    // reply in its thread.
    cases.push_back({"matrix_load_thread_summaries",
                     R"({"roomId":")" + *room + R"(","threadRootEventIds":[")" + *sent + R"("]})"});
    const std::string in_thread =
        R"({"roomId":")" + *room + R"(","threadRootEventId":")" + *sent + R"(")";
    cases.push_back({"matrix_get_room_timeline", in_room});
    // The limit appears left out, as a number and as null over these three reads, which are all
    // accepted forms.
    cases.push_back({"matrix_get_room_timeline", R"({"roomId":")" + *room + R"(","limit":1})"});
    cases.push_back({"matrix_get_room_timeline_snapshot",
                     R"({"roomId":")" + *room + R"(","limit":null})"});
    cases.push_back({"matrix_get_thread_timeline", in_thread + "}"});
    // The reply is given as merged into the root, so there is another real event for the answer's
    // merged part.
    cases.push_back({"matrix_get_event_source", R"({"roomId":")" + *room + R"(","eventId":")" + *sent +
                                                    R"(","mergedEventIds":[")" + *reply + R"("]})"});
    cases.push_back({"matrix_get_thread_timeline_snapshot", in_thread + R"(,"limit":5})"});
    cases.push_back({"matrix_paginate_room_timeline",
                     R"({"roomId":")" + *room + R"(","direction":"backward","limit":10})"});
    cases.push_back(
        {"matrix_paginate_thread_timeline", in_thread + R"(,"direction":"backward","limit":10})"});
    // The same command serves both timelines: a null thread root means the room's, and the next
    // case names the root to react to a reply inside the thread.
    cases.push_back({"matrix_toggle_timeline_reaction",
                     R"({"roomId":")" + *room + R"(","threadRootEventId":null,"eventId":")" + *sent +
                         R"(","key":"+1"})"});
    cases.push_back({"matrix_toggle_timeline_reaction",
                     in_thread + R"(,"eventId":")" + *reply + R"(","key":"+1"})"});
    const std::string own_thread =
        R"({"roomId":")" + *room + R"(","threadRootEventId":")" + *own_root + R"(")";
    // The thread list is polled until it contains alice's root, as the topic can only be set once
    // the client knows the thread. The lambda captures by reference, which holds because the cases
    // run before the enclosing function returns.
    cases.push_back({"matrix_set_thread_topic", own_thread + R"(,"topic":"Travel dates"})", nullptr,
                     [&] {
                       auto threads = call(app, "matrix_get_room_threads", room_threads);
                       return threads.ok() && threads.json().find(*own_root) != std::string::npos;
                     }});
    cases.push_back({"matrix_set_display_name", R"({"displayName":" Alice A "})"});
    // The name is left out altogether here, which is also a valid request.
    cases.push_back({"matrix_set_display_name", "{}"});
    // The image has no file name here and has one in the room avatar case, so both forms of the
    // argument are covered.
    cases.push_back({"matrix_set_avatar", R"({"avatar":{"bytes":[137,80,78,71],"mimeType":"image/png"}})"});
    // The wait for this room under its first name is already over, so renaming it no longer
    // disturbs anything.
    cases.push_back({"matrix_set_room_name", R"({"roomId":")" + *own + R"(","name":"Team two"})"});
    cases.push_back({"matrix_set_room_avatar",
                     R"({"roomId":")" + *own +
                         R"(","avatar":{"bytes":[137,80,78,71],"mimeType":"image/png","filename":"a.png"}})"});
    cases.push_back({"matrix_get_room_state_data", in_room});
    // The word searched for is the text of bob's first message. The command relies on the search
    // service published at the start of the test.
    cases.push_back({"matrix_search_room_messages",
                     R"({"request":{"roomId":")" + *room + R"(","query":"hello","limit":10}})"});
    cases.push_back({"matrix_get_thread_summary", in_thread + "}"});
    // An unknown thread root must be answered successfully in the same type, and not with an
    // error.
    cases.push_back(
        {"matrix_get_thread_summary", R"({"roomId":")" + *room + R"(","threadRootEventId":"$none"})"});
    // The archived and starred entries are set before they are read, so the reads answer with
    // filled lists. Both name the same thread, whose summaries are then loaded.
    cases.push_back({"matrix_set_archived_threads",
                     R"({"content":{"rooms":[{"roomId":")" + *room + R"(","threadIds":[")" + *sent +
                         R"("],"archivedDays":[20000]}]}})"});
    cases.push_back({"matrix_get_archived_threads", "{}"});
    cases.push_back({"matrix_set_starred_threads",
                     R"({"content":{"threads":[{"roomId":")" + *room + R"(","threadId":")" + *sent +
                         R"(","title":"Plans","starredAt":1700000000000}]}})"});
    cases.push_back({"matrix_get_starred_threads", "{}"});
    const std::string saved_roots =
        R"({"roomId":")" + *room + R"(","threadRootEventIds":[")" + *sent + R"("]})";
    cases.push_back({"matrix_load_archived_thread_summaries", saved_roots});
    cases.push_back({"matrix_load_starred_thread_summaries", saved_roots});
    // The command names are put together from the preference, for example
    // settings_set_enter_for_newline. Setting comes first, so the read returns a stored value.
    for (const char* preference : {"enter_for_newline", "legacy_messenger_discovery",
                                   "workspace_group_auto_init",
                                   "show_agent_thread_stage_conclusions"}) {
      cases.push_back({std::string("settings_set_") + preference, R"({"enabled":true})"});
      cases.push_back({std::string("settings_get_") + preference, "{}"});
    }
    cases.push_back({"settings_set_message_notifications_enabled", R"({"enabled":false})"});
    cases.push_back({"settings_set_agent_message_notifications_enabled", R"({"enabled":false})"});
    cases.push_back({"settings_get_thread_layout_mode", "{}"});
    // The argument's key is not always the preference's name: the last row calls
    // settings_set_thread_list_mode with {"mode":"quickEntry"}. Here the read comes before the
    // write, unlike in the loop above.
    for (const auto& [preference, key, value] :
         {std::tuple{"theme", "theme", "dark"}, std::tuple{"language", "language", "zh-TW"},
          std::tuple{"thread_list_mode", "mode", "quickEntry"}}) {
      cases.push_back({std::string("settings_get_") + preference, "{}"});
      cases.push_back({std::string("settings_set_") + preference,
                       std::string(R"({")") + key + R"(":")" + value + R"("})"});
    }
    cases.push_back({"settings_get_custom_homeserver", "{}"});
    // The address is given although the setting is switched off, and the call has to accept that
    // combination. The meeting server case uses the enabled form.
    cases.push_back(
        {"settings_set_custom_homeserver", R"({"enabled":false,"homeserver":"https://hs.example"})"});
    cases.push_back({"settings_get_custom_meeting_server", "{}"});
    cases.push_back(
        {"settings_set_custom_meeting_server", R"({"enabled":true,"server":"https://meet.example"})"});
    cases.push_back({"settings_get_custom_minutes_server", "{}"});
    cases.push_back({"settings_set_dev_mode", R"({"enabled":true})"});
    cases.push_back({"settings_get_dev_mode", "{}"});
    const std::string hint = R"({"featureId":"new-composer"})";
    // The hint is read here before it has been marked and again after the mark near the end of the
    // table, so the type is held to both states.
    cases.push_back({"matrix_get_feature_hint_read_state", hint});
    // The model and runtime pair declared here is the one the model setting case chooses, so the
    // two have to agree.
    hs_->agent_service().add_bot("@coder:localhost",
                                 {.agent_type = "claude",
                                  .models = {{"sonnet", "claude-code"}},
                                  .model_options = true,
                                  .room_scope = true});
    // Two items, because one case deletes m1. The case that reads the memory comes before it and
    // sees both.
    for (const char* id : {"m1", "m2"}) {
      hs_->agent_service().put_memory_item(
          *room, Value::object({{"id", id},
                                {"roomId", *room},
                                {"category", "preference"},
                                {"content", "likes tea"},
                                {"confidence", 0.75},
                                {"createdAt", 10},
                                {"updatedAt", 20},
                                {"expiresAt", Value()},
                                {"sourceEventHint", "$e"}}));
    }
    // Both fragments leave the object open, so each case adds its fields and the closing brace
    // itself.
    const std::string in_agent_room = R"({"provider":"wexel","roomId":")" + *room + R"(")";
    const std::string coder = R"({"provider":"wexel","botId":"@coder:localhost")";
    cases.push_back({"room_memory_get", in_agent_room + "}"});
    cases.push_back({"room_memory_item_delete", in_agent_room + R"(,"itemId":"m1"})"});
    cases.push_back({"room_agent_settings_get", in_agent_room + "}"});
    cases.push_back({"room_agent_settings_set", in_agent_room + R"(,"enabled":false})"});
    cases.push_back({"agent_effort_settings_get", coder + "}"});
    // A setting for a room has to say which room. The model setting below has the user as its
    // scope and carries no room id.
    cases.push_back({"agent_effort_setting_set",
                     coder + R"(,"scope":"room","roomId":")" + *room + R"(","effort":"low"})"});
    cases.push_back({"agent_model_settings_get", coder + R"(,"roomId":")" + *room + R"("})"});
    cases.push_back({"agent_model_setting_set",
                     coder + R"(,"scope":"user","model":"sonnet","runtimeType":"claude-code"})"});
    cases.push_back({"agent_models_get", coder + R"(,"workspaceId":"w1"})"});
    // The diff and the reasoning are stored under "wexel-bridge", while the commands that fetch
    // them pass "wexel" as the bridge id.
    hs_->agent_service().put_diff("wexel-bridge", "src/a.diff", Value::array({"--- a", "+++ b"}));
    hs_->agent_service().put_reasoning(
        "wexel-bridge", "r/1", Value::object({{"text", "why"}, {"metadata", Value::object({})}}));
    // Two adjacent literals that the compiler joins into one JSON object. Its session id, s1, is
    // the one the snapshot case asks for.
    const std::string tool_call =
        R"({"payload":{"sessionId":"s1","revision":0,"name":"grep","status":"inprogress",)"
        R"("input":{"q":1},"output":null,"error":null}})";
    // The ready hook does the set-up here: it opens the detail window for the session, and the
    // snapshot is asked for once that call has succeeded.
    cases.push_back({"get_tool_call_detail_snapshot", R"({"sessionId":"s1"})", nullptr, [&] {
                       return call(app, "open_tool_call_detail_window", tool_call).ok();
                     }});
    cases.push_back({"matrix_get_diff_detail", R"({"bridgeId":"wexel","diffPath":"src/a.diff"})"});
    cases.push_back({"matrix_get_reasoning_detail", R"({"bridgeId":"wexel","reasoningPath":"r/1"})"});
    cases.push_back({"matrix_list_organizations", "{}"});
    cases.push_back({"matrix_get_organization_context", "{}"});
    // The list and the context are read before the switch. The switch also belongs to the check of
    // the organisation's change events after the loop.
    cases.push_back({"matrix_switch_organization", R"({"organizationId":"org-lab"})"});
    // Neither the upload nor the selection in the next case exists, and giving up something that
    // is not there must still be an ordinary answer.
    cases.push_back({"bridge_explorer_cancel_upload", R"({"uploadId":"nothing-uploads"})"});
    cases.push_back({"bridge_explorer_release_local_files", R"({"selectionIds":["none"]})"});
    cases.push_back({"matrix_mark_feature_hint_read", hint});
    cases.push_back({"matrix_get_feature_hint_read_state", hint});
    cases.push_back({"matrix_mark_thread_timeline_read",
                     R"({"roomId":")" + *room + R"(","threadRootEventId":")" + *sent + R"("})"});

    // Each declared command's answer is held to its result's type.
    std::map<std::string, ipc::TsShapeCheck> shapes;
    // Maps a command's name to the check for its declared result, so that a case can name its
    // command as plain text.
    for (const auto& command : tovra_contract::typed_command_infos()) {
      shapes.emplace(std::string(command.name), command.result_shape);
    }
    std::set<std::string> covered;
    for (const auto& c : cases) {
      auto shape = shapes.find(c.command);
      // A misspelt or undeclared name stops the test here. The fatal checks in this loop leave the
      // whole function, so the cases after a refused command do not run, whereas a wrong shape is
      // reported and the loop goes on.
      ASSERT_NE(shape, shapes.end()) << c.command << " is not a typed command";
      if (c.ready) {
        ASSERT_TRUE(pump_until(app, c.ready)) << c.command << " never got ready";
      }
      auto answer = call(app, c.command, c.args);
      ASSERT_TRUE(answer.ok()) << c.command << " " << c.args << ": " << answer.json();
      // The check works on the JSON read back from the answer, as the front end would receive it,
      // and not on the C++ value it was made from.
      auto value = base::json::read<Value>(answer.json());
      ASSERT_TRUE(value) << answer.json();
      // The second check is null unless the case set a route type. A check returns nothing when
      // the value fits, and the streamed description is evaluated only when the expectation fails,
      // so an empty result is never dereferenced.
      for (auto check : {shape->second, c.route_type}) {
        if (!check) continue;
        auto mismatch = check(*value);
        EXPECT_FALSE(mismatch) << c.command << " answered " << answer.json() << ": " << *mismatch;
      }
      // Reached even if the shape was wrong, so a mismatch is reported once and not a second time
      // as a command without a case.
      covered.insert(c.command);
    }
    // The preferences' and the organisation's change events carry their declared payloads.
    std::map<std::string, ipc::TsShapeCheck> payloads;
    // The event is taken by value on purpose: with a reference parameter, decltype(event) would be
    // a reference type and naming its Payload would not compile.
    auto add_payload = [&](auto event) {
      payloads.emplace(std::string(event.name),
                       &ipc::ts_shape_check<typename decltype(event)::Payload>);
    };
    commands::settings_contract::for_each_event_payload(add_payload);
    commands::organization_contract::for_each_event_payload(add_payload);
    std::set<std::string> heard;
    // Goes through what the application has emitted in this run. Events with no entry in the map
    // are passed over, and an event emitted several times is checked each time.
    for (const auto& emitted : app.emitted()) {
      auto payload = payloads.find(emitted.event);
      if (payload == payloads.end()) continue;
      auto value = base::json::read<Value>(emitted.payload);
      ASSERT_TRUE(value) << emitted.payload;
      auto mismatch = payload->second(*value);
      EXPECT_FALSE(mismatch) << emitted.event << " carried " << emitted.payload << ": " << *mismatch;
      heard.insert(emitted.event);
    }
    // A payload type that was never tried proves nothing, so the cases above must between them set
    // off each event in the map. Dropping a case that changes a setting can fail here, and so can
    // a new event that no case triggers.
    for (const auto& [event, check] : payloads) {
      EXPECT_TRUE(heard.count(event)) << event << " was never emitted";
    }
    // The session commands sign in and out: their cases are in the sign-in tests; the Minutes
    // meetings' run against the Minutes service stand-in, in the meeting command tests, the
    // client agents' in the workspace lifecycle tests, DingTalk's in the bot tests, the
    // schedules', bots', assistants', workspace tasks' and workspaces' in their own contract
    // tests, the Meeting windows' in the meeting window tests, the auxiliary windows' and the
    // screen capture's in the window contract test (app/tests/commands/windows), and the message
    // sends', focused timelines', media downloads' and recent emojis' in the message contract
    // test; the updater's in the updater tests, the application-wide ones (log, badge, notification
    // section) in the application shell's contract test, and the key backup's, login devices'
    // and upstream session's in their own contract test, the explorer's file commands' and
    // the local file commands' in the file contract test, and the room memberships', contact
    // candidates', account data's and search media's, which leave and dissolve rooms, in the
    // room membership contract test.
    const std::set<std::string_view> elsewhere = {
        "session",      "minutes",          "client_agent",  "dingtalk",     "room_schedule",
        "bot",          "meeting",          "bridge_task",   "workspace_lifecycle",
        "message_send", "focused_timeline", "message_media", "recent_emoji",
        "updater",      "app_log",          "badge",         "notification_settings",
        "windows",      "screen_capture",   "key_backup",    "login_device", "upstream",
        "bridge_explorer_file", "local_file", "room_membership",
        "contact_candidates",   "account_data", "search_media"};
    // The check in the other direction: a declared command without a case fails unless its family
    // is listed above. Families are skipped as a whole, so a new command in a listed family is not
    // asked for here, while one in a new family fails until it gets a case or its family is
    // listed.
    for (const auto& command : tovra_contract::typed_command_infos()) {
      if (elsewhere.count(command.family)) continue;
      EXPECT_TRUE(covered.count(std::string(command.name))) << command.name << " has no case";
    }
  });
}

}  // namespace
}  // namespace app::testing

// The agent commands on the application against the test homeserver's agent service: a room's
// memory and the removal of one item, the user's agent switch, and a bot's effort, model and
// model list, with the answers written as the front end reads them and every refusal as an
// error object.

#include "account_cmds_fixture.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/agent_service.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Exercises the agent commands from JSON arguments to JSON answers, with the homeserver's agent
// service as the other end. The fixture gives alice a room and two bots with different abilities;
// the tests then seed memory, diffs or reasoning, call commands on a fake app and check the
// answer, the request sent and at times the state kept by the service. Planted faults replace a
// single endpoint's answer where a broken or empty body is needed. Tests that count requests clear
// the shared log first.
Value memory_item(std::string id, const std::string& room, std::string content) {
  // These values are written out again in the JSON expected by the memory test, so the two have to
  // change together. The confidence 0.75 is exact in binary, so it is printed as it was given.
  return Value::object({{"id", std::move(id)},
                        {"roomId", room},
                        {"category", "preference"},
                        {"content", std::move(content)},
                        {"confidence", 0.75},
                        {"createdAt", 10},
                        {"updatedAt", 20},
                        {"expiresAt", Value()},
                        {"sourceEventHint", "$e"}});
}

// The two bots are opposites: one has two models with runtimes and takes choices per room, the
// other has one model without a runtime and neither option. Tests choose the bot whose answer
// shows the branch they are about.
class AgentCommandsTest : public AccountCommandsTest {
 protected:
  void SetUp() override {
    AccountCommandsTest::SetUp();
    auto room = hs_->create_room("@alice:localhost", Value::object({{"name", "Agents"}}));
    // Stops before *room is read when no room was made; GoogleTest then skips the test body as
    // well.
    ASSERT_TRUE(room);
    room_ = *room;
    // The order of the models matters: the first, sonnet on claude-code, is what the settings test
    // expects as the bot's default. The agent type "claude" is not a runtime name, and it is
    // refused as one further down.
    service().add_bot("@coder:localhost",
                      {.agent_type = "claude",
                       .models = {{"sonnet", "claude-code"}, {"gpt-5", "codex"}},
                       .model_options = true,
                       .room_scope = true});
    // With no model options the answer for this bot leaves the modelOptions key out instead of
    // giving an empty list.
    service().add_bot("@plain:localhost", {.agent_type = "codex",
                                           .models = {{"m1", std::nullopt}},
                                           .model_options = false,
                                           .room_scope = false});
  }
  testkit::AgentService& service() { return hs_->agent_service(); }

  std::string args(std::initializer_list<std::pair<std::string_view, Value>> members) {
    return Value::object(members).to_string();
  }
  // Counts reads, changes and removals under /wexel/. POST is not counted, and paths under
  // /wexel-bridge/ do not match the pattern, so a test of those has to look them up itself.
  std::size_t service_requests() {
    return hs_->requests_to("GET", "/wexel/.*").size() +
           hs_->requests_to("PUT", "/wexel/.*").size() +
           hs_->requests_to("DELETE", "/wexel/.*").size();
  }
  std::string room_;
};

TEST_F(AgentCommandsTest, TheMemoryIsListedInTheServicesOrderAndOneItemIsRemoved) {
  service().set_memory_context(room_, "ctx");
  // m2 is put in before m1 so that the order of insertion differs from the order of the ids. An
  // answer sorted by id would fail the checks below.
  service().put_memory_item(room_, memory_item("m2", room_, "likes tea"));
  service().put_memory_item(room_, memory_item("m1", room_, "<b>bold</b>"));
  with_app([&](shell::FakeApp& app) {
    // The text starts after the id, so it can follow either prefix: the bare m1 object at the end
    // of the full list, or the beginning of the list once m2 is gone.
    const std::string item_json =
        R"("roomId":")" + room_ +
        R"(","category":"preference","content":"<b>bold</b>","confidence":0.75,"createdAt":10,)"
        R"("updatedAt":20,"expiresAt":null,"sourceEventHint":"$e"})";
    // The provider is cleaned of blanks and of slashes around it, so " /wexel/ " addresses the
    // same bridge as "wexel".
    auto listed =
        call(app, "room_memory_get", args({{"provider", " /wexel/ "}, {"roomId", room_}}));
    ASSERT_TRUE(listed.ok()) << listed.json();
    // The beginning and the end are compared apart. Together they fix the head of the document,
    // the order of the two items and the whole of m1, without writing m2 out.
    EXPECT_TRUE(listed.json().starts_with(R"({"roomId":")" + room_ +
                                          R"(","generatedAt":1767000000000,"memoryEnabled":true,)"
                                          R"("version":1,"context":"ctx","items":[{"id":"m2",)"))
        << listed.json();
    EXPECT_TRUE(listed.json().ends_with(R"({"id":"m1",)" + item_json + "]}")) << listed.json();

    // The answer to a removal is the whole document as it now stands, not just a confirmation: m1
    // is left and the version has gone from 1 to 2.
    auto removed =
        call(app, "room_memory_item_delete",
             args({{"provider", "wexel"}, {"roomId", " " + room_ + " "}, {"itemId", " m2 "}}));
    ASSERT_TRUE(removed.ok()) << removed.json();
    EXPECT_EQ(removed.json(),
              R"({"roomId":")" + room_ +
                  R"(","generatedAt":1767000000000,"memoryEnabled":true,"version":2,)"
                  R"("context":"ctx","items":[{"id":"m1",)" +
                  item_json + "]}");
    // The item id becomes part of the path, so the blanks around " m2 " must be gone before the
    // request is built.
    EXPECT_EQ(hs_->requests_to("DELETE", "/wexel/room-memory/items/m2").size(), 1u);

    // The service's refusal of an item it no longer has is the command's send error.
    auto again = failure(call(app, "room_memory_item_delete",
                              args({{"provider", "wexel"}, {"roomId", room_}, {"itemId", "m2"}})));
    EXPECT_EQ(again.first, "Matrix");
    EXPECT_TRUE(again.second.starts_with("delete room memory item: ")) << again.second;
    // A room the user has not joined is refused by the service.
    auto other = failure(call(app, "room_memory_get",
                              args({{"provider", "wexel"}, {"roomId", "!elsewhere:localhost"}})));
    // The room id is well formed, so the command itself has no reason to stop it. The context in
    // front of the message shows that the request was sent and refused.
    EXPECT_TRUE(other.second.starts_with("get room memory: ")) << other.second;
  });
}

TEST_F(AgentCommandsTest, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  with_app([&](shell::FakeApp& app) {
    // Empties the log after the app has started, so the zero at the end counts the calls of this
    // test and nothing sent earlier.
    hs_->clear_requests();
    using P = std::pair<std::string, std::string>;
    struct Case {
      std::string command;
      std::string args;
      P expected;
    };
    // Some cases have two faults in order to fix which is told first. In the first one the
    // provider and the room are both bad, and the provider is named. The item id ".." is not
    // blank, but as a path segment it would lead to the parent, so it is refused as a path. For
    // the room scope, a blank room id and a missing one are refused alike.
    const Case cases[] = {
        {"room_memory_get", args({{"provider", "we.xel"}, {"roomId", " "}}),
         P("InvalidArgument", "invalid bridge provider")},
        {"room_memory_get", args({{"provider", "-bridge"}, {"roomId", room_}}),
         P("InvalidArgument", "invalid bridge provider")},
        {"room_memory_get", args({{"provider", "wexel"}, {"roomId", " "}}),
         P("InvalidArgument", "room id is required")},
        {"room_memory_item_delete",
         args({{"provider", "wexel"}, {"roomId", room_}, {"itemId", " "}}),
         P("InvalidArgument", "memory item id is required")},
        {"room_memory_item_delete",
         args({{"provider", "wexel"}, {"roomId", room_}, {"itemId", ".."}}),
         P("InvalidArgument", "invalid custom request path")},
        {"room_agent_settings_set",
         args({{"provider", "wexel"}, {"roomId", ""}, {"enabled", true}}),
         P("InvalidArgument", "room id is required")},
        {"agent_effort_settings_get", args({{"provider", "wexel"}, {"botId", "  "}}),
         P("InvalidArgument", "bot id is required")},
        {"agent_effort_setting_set",
         args({{"provider", "wexel"},
               {"botId", "@coder:localhost"},
               {"scope", "room"},
               {"roomId", " "}}),
         P("InvalidArgument", "room id is required for room effort settings")},
        {"agent_model_setting_set",
         args({{"provider", "wexel"},
               {"botId", "@coder:localhost"},
               {"scope", "room"},
               {"model", "m"}}),
         P("InvalidArgument", "room id is required for room model settings")},
        {"agent_models_get", args({{"provider", ""}, {"botId", " "}}),
         P("InvalidArgument", "invalid bridge provider")},
    };
    for (const auto& c : cases)
      EXPECT_EQ(failure(call(app, c.command, c.args)), c.expected) << c.command;

    // Arguments that do not read end the command with the argument error, naming the first.
    const std::pair<std::string, std::string> unreadable[] = {
        {"room_agent_settings_set",
         args({{"provider", "wexel"}, {"roomId", room_}, {"enabled", "true"}})},
        {"agent_effort_setting_set", args({{"provider", "wexel"}, {"botId", "b"}})},
        {"agent_effort_setting_set",
         args({{"provider", "wexel"}, {"botId", "b"}, {"scope", "user"}, {"effort", "extreme"}})},
        {"agent_model_setting_set", args({{"provider", "wexel"},
                                          {"botId", "b"},
                                          {"scope", "user"},
                                          {"runtimeType", "claude"}})},
        {"room_memory_item_delete", args({{"itemId", "x"}})},
    };
    // Each key belongs to the entry at the same place above, so a new case needs an addition to
    // both lists. The faults are a string for a boolean, a missing scope, an unknown effort, an
    // unknown runtime, and an object lacking both provider and roomId, of which the provider is
    // named.
    const char* keys[] = {"enabled", "scope", "effort", "runtimeType", "provider"};
    for (std::size_t i = 0; i < std::size(unreadable); ++i) {
      auto answered = call(app, unreadable[i].first, unreadable[i].second);
      EXPECT_FALSE(answered.ok());
      // The key is looked for between backquotes, so a match cannot come from a longer key that
      // contains it.
      EXPECT_NE(answered.json().find(std::string("invalid args `") + keys[i] + "`"),
                std::string::npos)
          << answered.json();
    }
    // Covers both groups of calls: neither a refused value nor an unreadable argument led to a
    // request.
    EXPECT_EQ(service_requests(), 0u);
  });
}

TEST_F(AgentCommandsTest, TheRoomSwitchIsWhatTheServiceAnswers) {
  with_app([&](shell::FakeApp& app) {
    const std::string alice = "@alice:localhost";
    // No choice has been stored yet, so this is the service's default: the agent is enabled for
    // the user.
    EXPECT_EQ(call(app, "room_agent_settings_get", args({{"provider", "wexel"}, {"roomId", room_}}))
                  .json(),
              R"({"roomId":")" + room_ + R"(","userId":")" + alice + R"(","enabled":true})");
    auto off =
        call(app, "room_agent_settings_set",
             args({{"provider", "wexel"}, {"roomId", " " + room_ + " "}, {"enabled", false}}));
    EXPECT_EQ(off.json(),
              R"({"roomId":")" + room_ + R"(","userId":")" + alice + R"(","enabled":false})");
    // Looks at the service's own state, since the answer alone could be an echo of the arguments.
    // The lookup by room_ also shows that the padded room id was trimmed.
    EXPECT_EQ(service().room_agent_enabled(room_, alice), std::optional<bool>(false));
    auto put = hs_->requests_to("PUT", "/wexel/room-agent-settings");
    // The count is fatal because put[0] is read next, which must not happen on an empty list.
    ASSERT_EQ(put.size(), 1u);
    // The room and the switch are not put into the query of a change, unlike the ids of the model
    // list.
    EXPECT_EQ(put[0].query, "");

    // An answer that is not the settings document is the parser's error.
    hs_->fail("PUT", "/wexel/room-agent-settings", testkit::Fault::respond(200, "{}"));
    // The object is empty but it is still a body, so it is parsed and fails. Only an answer
    // without any content is taken as a change made, as the next test shows.
    auto bare = failure(call(app, "room_agent_settings_set",
                             args({{"provider", "wexel"}, {"roomId", room_}, {"enabled", true}})));
    EXPECT_EQ(bare.first, "Matrix");
    // The prefix is the one the settings parser uses, not one that names the act of setting.
    EXPECT_TRUE(bare.second.starts_with("room Agent settings: ")) << bare.second;
  });
}

// A change the service answers without a body was made: the command answers with the document
// as it reads it again.
TEST_F(AgentCommandsTest, AChangeAnsweredWithoutABodyReadsTheDocumentAgain) {
  service().put_memory_item(room_, memory_item("m1", room_, "likes tea"));
  with_app([&](shell::FakeApp& app) {
    const std::string room = args({{"provider", "wexel"}, {"roomId", room_}});
    // These two documents are the expected answers for all rounds below. The planted answers keep
    // the service from making the change, so what is read again is the old state: m1 is still
    // listed and the switch is still on, although the command asked for off.
    auto memory = call(app, "room_memory_get", room);
    ASSERT_TRUE(memory.ok()) << memory.json();
    auto settings = call(app, "room_agent_settings_get", room);
    ASSERT_TRUE(settings.ok()) << settings.json();
    struct Case {
      int status;
      std::string body;
    };
    // Three forms of no body are covered: a 204, a 200 with nothing in it, and a 200 with only
    // white space. The last must not reach the JSON parser, which would refuse it.
    for (const Case& c : {Case{204, ""}, Case{200, ""}, Case{200, " \n"}}) {
      SCOPED_TRACE(c.status);
      hs_->fail("DELETE", "/wexel/room-memory/items/m1", testkit::Fault::respond(c.status, c.body));
      hs_->fail("PUT", "/wexel/room-agent-settings", testkit::Fault::respond(c.status, c.body));
      // The log is emptied in each round. Without this the GET counts would grow from round to
      // round, and the checks for exactly one would fail from the second on.
      hs_->clear_requests();
      auto removed = call(app, "room_memory_item_delete",
                          args({{"provider", "wexel"}, {"roomId", room_}, {"itemId", "m1"}}));
      ASSERT_TRUE(removed.ok()) << removed.json();
      EXPECT_EQ(removed.json(), memory.json());
      // One GET means that the document was fetched after the change, and that it was fetched
      // once.
      EXPECT_EQ(hs_->requests_to("GET", "/wexel/room-memory").size(), 1u);
      auto set = call(app, "room_agent_settings_set",
                      args({{"provider", "wexel"}, {"roomId", room_}, {"enabled", false}}));
      ASSERT_TRUE(set.ok()) << set.json();
      EXPECT_EQ(set.json(), settings.json());
      EXPECT_EQ(hs_->requests_to("GET", "/wexel/room-agent-settings").size(), 1u);
    }
  });
}

TEST_F(AgentCommandsTest, EffortChoicesForTheUserAndTheRoomComeBackWithTheValueInForce) {
  with_app([&](shell::FakeApp& app) {
    const std::string bot = "@coder:localhost";
    // With no choice made, both the user's effort and the room are null, and the value in force
    // comes from the agent's default.
    auto first =
        call(app, "agent_effort_settings_get", args({{"provider", "wexel"}, {"botId", bot}}));
    EXPECT_EQ(first.json(), R"({"botId":")" + bot +
                                R"(","user":{"effort":null},"room":null,)"
                                R"("effective":{"effort":"medium","source":"agent-default"}})");
    // A room id is sent along with the scope "user". The choice must still be stored for the user,
    // which the lookup without a room confirms.
    auto user = call(app, "agent_effort_setting_set",
                     args({{"provider", "wexel"},
                           {"botId", " " + bot + " "},
                           {"scope", "user"},
                           {"roomId", room_},
                           {"effort", "xhigh"}}));
    ASSERT_TRUE(user.ok()) << user.json();
    EXPECT_EQ(service().chosen_effort(bot, std::nullopt, "@alice:localhost"),
              std::optional<std::string>("xhigh"));
    // The scope is written here as an object with the single key "room" and a null value. It is
    // read as the same choice as the plain string "room", which the later call uses.
    auto room = call(app, "agent_effort_setting_set",
                     args({{"provider", "wexel"},
                           {"botId", bot},
                           {"scope", Value::object({{"room", Value()}})},
                           {"roomId", room_},
                           {"effort", "low"}}));
    ASSERT_TRUE(room.ok()) << room.json();
    // Both choices are now set, xhigh for the user and low for the room. The room's wins, and the
    // answer still shows the user's.
    EXPECT_EQ(room.json(),
              R"({"botId":")" + bot + R"(","user":{"effort":"xhigh"},"room":{"roomId":")" + room_ +
                  R"(","effort":"low"},"effective":{"effort":"low","source":"room"}})");
    // No effort sends null: the room choice is dropped and the user's is in force again.
    auto cleared =
        call(app, "agent_effort_setting_set",
             args({{"provider", "wexel"}, {"botId", bot}, {"scope", "room"}, {"roomId", room_}}));
    EXPECT_NE(cleared.json().find(R"("effective":{"effort":"xhigh","source":"user"})"),
              std::string::npos)
        << cleared.json();
    // The effort is written as null rather than left out, since the null is what tells the service
    // to drop the choice.
    EXPECT_EQ(
        hs_->requests_to("PUT", "/wexel/effort-settings").back().body,
        R"({"bot_id":")" + bot + R"(","effort":null,"room_id":")" + room_ + R"(","scope":"room"})");

    // The service does not know this bot, and its refusal arrives with the context of the reading
    // command.
    auto unknown = failure(call(app, "agent_effort_settings_get",
                                args({{"provider", "wexel"}, {"botId", "@nobody:localhost"}})));
    EXPECT_EQ(unknown.first, "Matrix");
    EXPECT_TRUE(unknown.second.starts_with("get agent effort settings: ")) << unknown.second;
  });
}

TEST_F(AgentCommandsTest, ModelChoicesAndTheModelListAreTheServicesAnswers) {
  with_app([&](shell::FakeApp& app) {
    const std::string bot = "@coder:localhost";
    // The room id is blank, which counts as not given: the query below has no room_id, while the
    // workspace id is passed on.
    auto models =
        call(app, "agent_models_get",
             args({{"provider", "wexel"}, {"botId", bot}, {"roomId", " "}, {"workspaceId", "w1"}}));
    EXPECT_EQ(models.json(),
              R"({"botId":")" + bot +
                  R"(","models":["sonnet","gpt-5"],"modelOptions":[{"id":"sonnet",)"
                  R"("runtimeType":"claude-code"},{"id":"gpt-5","runtimeType":"codex"}]})");
    // The Matrix id is percent-encoded in the query: '@' becomes %40 and ':' becomes %3A.
    EXPECT_EQ(hs_->requests_to("GET", "/wexel/models").back().query,
              "bot_id=%40coder%3Alocalhost&workspace_id=w1");
    // The bot without model options answers with the ids alone, so a reader of this document must
    // take modelOptions as optional.
    EXPECT_EQ(
        call(app, "agent_models_get", args({{"provider", "wexel"}, {"botId", "@plain:localhost"}}))
            .json(),
        R"({"botId":"@plain:localhost","models":["m1"]})");

    // Nothing has been chosen, so the model in force is the first one seeded, together with its
    // runtime. scopeSupport repeats the bot's room_scope from the fixture.
    auto initial =
        call(app, "agent_model_settings_get", args({{"provider", "wexel"}, {"botId", bot}}));
    EXPECT_EQ(
        initial.json(),
        R"({"botId":")" + bot +
            R"(","agentType":"claude","user":{"model":null,"runtimeType":null},"room":null,)"
            R"("effective":{"model":"sonnet","runtimeType":"claude-code","source":"bot-default"},)"
            R"("fixedRuntimeType":null,"scopeSupport":{"user":true,"room":true}})");
    // The model and the runtime are the pair the bot was seeded with, gpt-5 on codex, so the
    // service accepts them.
    auto room = call(app, "agent_model_setting_set",
                     args({{"provider", "wexel"},
                           {"botId", bot},
                           {"scope", "room"},
                           {"roomId", room_},
                           {"workspaceId", " "},
                           {"model", "gpt-5"},
                           {"runtimeType", "codex"}}));
    ASSERT_TRUE(room.ok()) << room.json();
    // The room and the value in force are compared in one piece, which shows that the new choice
    // was stored and took effect at once.
    EXPECT_NE(
        room.json().find(R"("room":{"roomId":")" + room_ +
                         R"(","model":"gpt-5","runtimeType":"codex"},"effective":{"model":"gpt-5",)"
                         R"("runtimeType":"codex","source":"room"})"),
        std::string::npos)
        << room.json();
    // A blank workspace id is sent as null in this body, whereas a blank id is left out of the
    // query of the model list.
    EXPECT_EQ(hs_->requests_to("PUT", "/wexel/model-settings").back().body,
              R"({"bot_id":")" + bot + R"(","model":"gpt-5","room_id":")" + room_ +
                  R"(","runtime_type":"codex","scope":"room","workspace_id":null})");

    // The service refuses a model with blanks around it and a runtime the model does not run on.
    auto padded = failure(call(
        app, "agent_model_setting_set",
        args({{"provider", "wexel"}, {"botId", bot}, {"scope", "user"}, {"model", " gpt-5 "}})));
    EXPECT_TRUE(padded.second.starts_with("set agent model setting: ")) << padded.second;
    // Unlike the ids, the model is sent with its blanks. The command does not correct it, so the
    // refusal is the service's own decision.
    EXPECT_NE(
        hs_->requests_to("PUT", "/wexel/model-settings").back().body.find(R"("model":" gpt-5 ")"),
        std::string::npos);
    // Both values are known names, so the arguments read well. It is the pair that is wrong,
    // because gpt-5 was seeded to run on codex.
    auto mismatch = failure(call(app, "agent_model_setting_set",
                                 args({{"provider", "wexel"},
                                       {"botId", bot},
                                       {"scope", "user"},
                                       {"model", "gpt-5"},
                                       {"runtimeType", "claude-code"}})));
    EXPECT_TRUE(mismatch.second.starts_with("set agent model setting: ")) << mismatch.second;

    // A document the reader refuses is the parser's error.
    hs_->fail(
        "GET", "/wexel/model-settings",
        testkit::Fault::respond(200, R"({"botId":"b","user":{},"effective":{"source":"user"}})"));
    // The planted document spells its key botId. The reader wants bot_id here and does not take
    // the other spelling, so the field counts as missing.
    auto refused = failure(
        call(app, "agent_model_settings_get", args({{"provider", "wexel"}, {"botId", bot}})));
    EXPECT_TRUE(refused.second.starts_with("agent model settings: missing field `bot_id`"))
        << refused.second;
  });
}

TEST_F(AgentCommandsTest, DiffAndReasoningDetailsComeFromTheBridgesService) {
  // The path is stored with a blank in front on purpose. Diff paths are passed on untouched, so
  // the blank is part of the name.
  service().put_diff("wexel-bridge", " src/a.diff", Value::array({"--- a", "+++ b"}));
  // The text is markup that must come back unchanged. Of the other keys, metadata is kept and
  // extra is dropped, and the fields the record lacks are answered as null.
  service().put_reasoning("wexel-bridge", "r/1",
                          Value::object({{"text", "<img src=x onerror=alert(1)>"},
                                         {"metadata", Value::object({{"steps", 3}})},
                                         {"extra", true}}));
  with_app([&](shell::FakeApp& app) {
    // The id "wexel" gets the suffix "-bridge" to find the service that the diff was put under
    // above.
    auto diff = call(app, "matrix_get_diff_detail",
                     args({{"bridgeId", "wexel"}, {"diffPath", " src/a.diff"}}));
    EXPECT_EQ(diff.json(), R"(["--- a","+++ b"])");
    // An id that ends in "-bridge" is the diff service itself, but gets a second suffix for the
    // reasoning service.
    EXPECT_EQ(call(app, "matrix_get_diff_detail",
                   args({{"bridgeId", "wexel-bridge"}, {"diffPath", " src/a.diff"}}))
                  .json(),
              diff.json());
    auto reasoning = call(app, "matrix_get_reasoning_detail",
                          args({{"bridgeId", "wexel"}, {"reasoningPath", "r/1"}}));
    EXPECT_EQ(reasoning.json(),
              R"({"text":"<img src=x onerror=alert(1)>","reasoningId":null,"conversationId":null,)"
              R"("roomId":null,"threadRootEventId":null,"metadata":{"steps":3},"createdAt":null,)"
              R"("updatedAt":null})");
    // A bridge id that ends in "-bridge" names the same service as for its diffs.
    auto suffixed = call(app, "matrix_get_reasoning_detail",
                         args({{"bridgeId", "wexel-bridge"}, {"reasoningPath", "r/1"}}));
    EXPECT_EQ(suffixed.json(), reasoning.json());
    // The two reasoning calls, one with the short id and one with the full one, both went to
    // wexel-bridge: two requests there and none under a name with the suffix twice.
    EXPECT_EQ(hs_->requests_to("GET", "/wexel-bridge-bridge/reasoning").size(), 0u);
    EXPECT_EQ(hs_->requests_to("GET", "/wexel-bridge/reasoning").size(), 2u);
    // This is the same path without its leading blank. It is not found, which proves that the
    // blank was not trimmed on the way in the calls above.
    auto missing = failure(call(app, "matrix_get_diff_detail",
                                args({{"bridgeId", "wexel"}, {"diffPath", "src/a.diff"}})));
    EXPECT_TRUE(missing.second.starts_with("diff detail: ")) << missing.second;

    hs_->clear_requests();
    // The id becomes part of a path, so a slash in it is refused before anything is sent.
    EXPECT_EQ(failure(call(app, "matrix_get_diff_detail",
                           args({{"bridgeId", "wexel/x"}, {"diffPath", "d"}}))),
              std::make_pair(std::string("InvalidArgument"), std::string("invalid bridge id")));
    // Keeping the blanks of a path does not make a path of blanks alone valid: it is refused as
    // missing.
    EXPECT_EQ(failure(call(app, "matrix_get_reasoning_detail",
                           args({{"bridgeId", "wexel"}, {"reasoningPath", "  "}})))
                  .second,
              "reasoning path is required");
    // Two checks are needed, because service_requests() matches /wexel/ only, while diffs and
    // reasoning are asked for under /wexel-bridge/.
    EXPECT_EQ(service_requests(), 0u);
    EXPECT_TRUE(hs_->requests_to("GET", "/wexel-bridge/.*").empty());
  });
}

TEST_F(AgentCommandsTest, WithoutAnAccountEveryCommandIsNotLoggedInWhateverItsArguments) {
  with_app(
      [&](shell::FakeApp& app) {
        // The keys and types are such that the arguments can be read, but the values would be
        // refused: a provider of ".", blank ids, an item id of "..", and a room scope without a
        // room. Checking these before the account would answer InvalidArgument, so each
        // NotLoggedIn fixes the order of the two checks.
        const std::pair<std::string, std::string> calls[] = {
            {"room_memory_get", args({{"provider", "."}, {"roomId", ""}})},
            {"room_memory_item_delete",
             args({{"provider", "."}, {"roomId", ""}, {"itemId", ".."}})},
            {"room_agent_settings_get", args({{"provider", "."}, {"roomId", ""}})},
            {"room_agent_settings_set",
             args({{"provider", "."}, {"roomId", ""}, {"enabled", true}})},
            {"agent_effort_settings_get", args({{"provider", "."}, {"botId", ""}})},
            {"agent_effort_setting_set",
             args({{"provider", "."}, {"botId", ""}, {"scope", "room"}})},
            {"agent_model_settings_get", args({{"provider", "."}, {"botId", ""}})},
            {"agent_model_setting_set",
             args({{"provider", "."}, {"botId", ""}, {"scope", "room"}})},
            {"agent_models_get", args({{"provider", "."}, {"botId", ""}})},
            {"matrix_get_diff_detail", args({{"bridgeId", "."}, {"diffPath", ""}})},
            {"matrix_get_reasoning_detail", args({{"bridgeId", "."}, {"reasoningPath", ""}})},
        };
        for (const auto& [command, a] : calls) {
          // Only the kind of the error is compared. The command's name is printed on a mismatch,
          // as the loop would otherwise not show which call failed.
          EXPECT_EQ(failure(call(app, command, a)).first, "NotLoggedIn") << command;
        }
      },
      /*signed_in=*/false);
}

}  // namespace
}  // namespace app::testing

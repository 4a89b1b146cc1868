// The workspace assistant and member commands with alice signed in, against the test homeserver's
// bridge service: a workspace's assistants are listed, ensured (failures are data, not errors)
// and invited into a room once, and the workspace's members are provisioned.

#include "account_cmds_fixture.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/agent_service.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Runs the workspace assistant and member commands through the whole app: a test builds the
// arguments as JSON text, calls a command on a fake app and compares the exact JSON it answers.
// SetUp seeds workspace ws1 with one assistant that can be made ready and one that fails, and
// creates the room that invitations go to. The homeserver keeps a log of requests shared by the
// calls of a test, so the log is cleared before the steps that must send nothing.
class AgentAssistantCommandsTest : public AccountCommandsTest {
 protected:
  void SetUp() override {
    AccountCommandsTest::SetUp();
    auto room = hs_->create_room("@alice:localhost", Value::object({{"name", "Group"}}));
    // A fatal assertion in SetUp makes GoogleTest skip the test body, so no test goes on with an
    // empty room_.
    ASSERT_TRUE(room);
    room_ = *room;
    // This assistant has a value for each field the listing answers; the next one lacks
    // description, avatarUrl and connected, which the listing then gives as "", null and false.
    service().add_workspace_assistant("ws1", Value::object({{"id", "a1"},
                                                            {"name", "Coder"},
                                                            {"description", "writes code"},
                                                            {"avatarUrl", "mxc://localhost/a1"},
                                                            {"userId", "@coder:localhost"},
                                                            {"connected", true}}));
    // The last argument is the reason this assistant cannot be made ready. It shows up as the
    // error of a2 when the assistants are ensured, and the listing does not mention it.
    service().add_workspace_assistant(
        "ws1", Value::object({{"id", "a2"}, {"name", "Tester"}, {"userId", "@tester:localhost"}}),
        "quota exceeded");
  }
  testkit::AgentService& service() { return hs_->agent_service(); }
  // Nothing is trimmed or filled in here, so blanks, wrong types and left-out keys reach the
  // command just as the test wrote them.
  std::string args(std::initializer_list<std::pair<std::string_view, Value>> members) {
    return Value::object(members).to_string();
  }
  std::string room_;
};

TEST_F(AgentAssistantCommandsTest, AssistantsAreListedEnsuredAndInvitedOnce) {
  with_app([&](shell::FakeApp& app) {
    // The blanks around ws1 are there on purpose: the ensure request is later looked for under
    // /workspaces/ws1/, so the id has to be trimmed before the path is built.
    const std::string ws = args({{"provider", "wexel"}, {"workspaceId", " ws1 "}});
    EXPECT_EQ(call(app, "bridge_workspace_assistants_list", ws).json(),
              R"({"assistants":[{"id":"a1","name":"Coder","description":"writes code",)"
              R"("avatarUrl":"mxc://localhost/a1","userId":"@coder:localhost","connected":true},)"
              R"({"id":"a2","name":"Tester","description":"","avatarUrl":null,)"
              R"("userId":"@tester:localhost","connected":false}]})");
    // A failed assistant is part of a successful answer.
    EXPECT_EQ(call(app, "bridge_workspace_assistants_ensure", ws).json(),
              R"({"assistants":[{"id":"a1","name":null,"description":null,"avatarUrl":null,)"
              R"("userId":"@coder:localhost","status":"ready","error":null},{"id":"a2",)"
              R"("name":null,"description":null,"avatarUrl":null,"userId":"@tester:localhost",)"
              R"("status":"failed","error":"quota exceeded"}]})");
    // Without botIds the body is an empty object, which asks for all the assistants of the
    // workspace. This differs from the empty list further down.
    EXPECT_EQ(hs_->requests_to("POST", "/wexel/workspaces/ws1/assistants/ensure").back().body,
              "{}");
    auto some = call(
        app, "bridge_workspace_assistants_ensure",
        args({{"provider", "wexel"}, {"workspaceId", "ws1"}, {"botIds", Value::array({"a2"})}}));
    // Just the ids are looked for, since the shape of an entry was compared in full above: naming
    // a2 must bring a2 and leave a1 out.
    EXPECT_NE(some.json().find(R"("id":"a2")"), std::string::npos) << some.json();
    EXPECT_EQ(some.json().find(R"("id":"a1")"), std::string::npos) << some.json();
    // An empty botIds list is a choice of none, not a missing choice. It has to be sent as
    // "bot_ids":[]; dropping it would turn the request into the one that ensures both assistants.
    EXPECT_EQ(
        call(app, "bridge_workspace_assistants_ensure",
             args({{"provider", "wexel"}, {"workspaceId", "ws1"}, {"botIds", Value::array({})}}))
            .json(),
        R"({"assistants":[]})");
    EXPECT_EQ(hs_->requests_to("POST", "/wexel/workspaces/ws1/assistants/ensure").back().body,
              R"({"bot_ids":[]})");

    const std::string invite = args({{"provider", "wexel"},
                                     {"roomId", room_},
                                     {"workspaceId", "ws1"},
                                     {"sender", " @coder:localhost "}});
    // The same text is sent twice. The first call invites, and the second finds the assistant in
    // the room and answers already_joined as a success, so a caller may repeat an invitation.
    EXPECT_EQ(call(app, "bridge_workspace_assistant_invite", invite).json(),
              R"({"status":"invited"})");
    EXPECT_EQ(call(app, "bridge_workspace_assistant_invite", invite).json(),
              R"({"status":"already_joined"})");
    // One entry after two calls shows that the repeat added nothing, and its value shows that the
    // blanks around the sender were removed.
    EXPECT_EQ(service().invited_assistants(room_), std::vector<std::string>{"@coder:localhost"});
    // This user is not among the assistants seeded for ws1. The refusal comes back as kind
    // "Matrix", with the command's context in front of the message.
    auto stranger = failure(call(app, "bridge_workspace_assistant_invite",
                                 args({{"provider", "wexel"},
                                       {"roomId", room_},
                                       {"workspaceId", "ws1"},
                                       {"sender", "@mallory:localhost"}})));
    EXPECT_EQ(stranger.first, "Matrix");
    EXPECT_TRUE(stranger.second.starts_with("workspace assistant invite: ")) << stranger.second;

    // The invitations above have already posted to the bridge. Clearing the log makes the two
    // emptiness checks at the end speak for the refused calls alone.
    hs_->clear_requests();
    EXPECT_EQ(failure(call(app, "bridge_workspace_assistant_invite",
                           args({{"provider", "wexel"},
                                 {"roomId", room_},
                                 {"workspaceId", "ws1"},
                                 {"sender", "  "}}))),
              std::make_pair(
                  std::string("InvalidArgument"),
                  std::string("room id, workspace id and assistant matrix user id are required")));
    // A missing sender is another failure than a blank one: it is found while the arguments are
    // read, so the answer names the command and the key.
    auto no_sender = call(app, "bridge_workspace_assistant_invite",
                          args({{"provider", "wexel"}, {"roomId", room_}, {"workspaceId", "ws1"}}));
    EXPECT_NE(no_sender.json().find("bridge_workspace_assistant_invite"), std::string::npos);
    EXPECT_NE(no_sender.json().find("sender"), std::string::npos);
    EXPECT_EQ(failure(call(app, "bridge_workspace_assistants_list",
                           args({{"provider", "wexel"}, {"workspaceId", " "}})))
                  .second,
              "workspace id is required");
    // Both methods are looked up, so neither the refused invitations nor the refused listing can
    // have reached the bridge by POST or GET.
    EXPECT_TRUE(hs_->requests_to("POST", "/wexel/.*").empty());
    EXPECT_TRUE(hs_->requests_to("GET", "/wexel/.*").empty());
  });
}

TEST_F(AgentAssistantCommandsTest, MembersAreProvisionedAndIncompleteEntriesLeftOut) {
  // The entries differ in what they lack. u2 has no matrix_mxid and is left out; u3 has no created
  // and gets false. Among the failures, u5 has no error and gets "", while the one without a
  // user_id is left out.
  service().set_member_provision(
      "ws1",
      Value::object(
          {{"members",
            Value::array(
                {Value::object(
                     {{"user_id", "u1"}, {"matrix_mxid", "@u1:localhost"}, {"created", true}}),
                 Value::object({{"user_id", "u2"}}),
                 Value::object({{"user_id", "u3"}, {"matrix_mxid", "@u3:localhost"}})})},
           {"skipped_members", Value::array({"u4"})},
           {"failures", Value::array({Value::object({{"user_id", "u5"}}),
                                      Value::object({{"error", "lost"}})})}}));
  with_app([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "bridge_workspace_members_provision",
                   args({{"provider", "wexel"}, {"workspaceId", "ws1"}}))
                  .json(),
              R"({"members":[{"userId":"u1","matrixMxid":"@u1:localhost","created":true},)"
              R"({"userId":"u3","matrixMxid":"@u3:localhost","created":false}],)"
              R"("skippedMembers":["u4"],"failures":[{"userId":"u5","error":""}]})");
    // The canned answer takes the place of the seeded one: lists missing from a successful answer
    // are read as empty, not as an error.
    hs_->fail("POST", "/wexel/workspaces/ws1/members/provision",
              testkit::Fault::respond(200, "{}"));
    EXPECT_EQ(call(app, "bridge_workspace_members_provision",
                   args({{"provider", "wexel"}, {"workspaceId", "ws1"}}))
                  .json(),
              R"({"members":[],"skippedMembers":[],"failures":[]})");
    // The body is the same as before, so it is the 403 status alone that turns the answer into a
    // failure.
    hs_->fail("POST", "/wexel/workspaces/ws1/members/provision",
              testkit::Fault::respond(403, "{}"));
    auto refused = failure(call(app, "bridge_workspace_members_provision",
                                args({{"provider", "wexel"}, {"workspaceId", "ws1"}})));
    EXPECT_TRUE(refused.second.starts_with("workspace members provision: ")) << refused.second;
  });
}

TEST_F(AgentAssistantCommandsTest, SignedOutTheAssistantCommandsAreNotLoggedIn) {
  with_app(
      [&](shell::FakeApp& app) {
        // The arguments are blank as well, which a signed-in user would be told as
        // InvalidArgument. Getting NotLoggedIn shows that the account is checked before the
        // values.
        const std::pair<std::string, std::string> calls[] = {
            {"bridge_workspace_assistants_list", args({{"provider", " "}, {"workspaceId", ""}})},
            {"bridge_workspace_assistants_ensure", args({{"provider", " "}, {"workspaceId", ""}})},
            {"bridge_workspace_assistant_invite",
             args({{"provider", " "}, {"roomId", ""}, {"workspaceId", ""}, {"sender", ""}})},
            {"bridge_workspace_members_provision", args({{"provider", " "}, {"workspaceId", ""}})},
        };
        for (const auto& [command, a] : calls) {
          EXPECT_EQ(failure(call(app, command, a)).first, "NotLoggedIn") << command;
        }
      },
      /*signed_in=*/false);
}

}  // namespace
}  // namespace app::testing

// The owned-workspace, client agent and execution environment commands with alice signed in,
// against the test homeserver's bridge service: a hosted workspace goes through its preparation
// (completed once), delete, restore and permanent delete; a waiting creation is withdrawn; client
// agents and their folders come and go; a room's environment is chosen and cleared. Identifiers
// that could leave their path segment are refused before anything is sent.

#include <filesystem>
#include <map>
#include <fstream>

#include "account_cmds_fixture.hpp"
#include "app/commands/agents/client_agent_contract.hpp"
#include "app/ipc/ts_shape.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/workspace_host_service.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// These tests run each command through the fake app with alice signed in, except in the last test,
// and compare up to three things: the JSON the command answers, the request that reached the test
// homeserver, and the state its workspace service is left in. Faults set on the homeserver stand
// in for the service's own answers where a test needs a malformed, failing or delayed one. Steps
// within a test build on one another, since ids made by the service feed the later commands.
// Request records are cleared before a count or an "is empty" check, so that earlier traffic does
// not enter it.
class WorkspaceLifecycleCommandsTest : public AccountCommandsTest {
 protected:
  testkit::WorkspaceHostService& service() { return hs_->workspace_host_service(); }
  static std::string args(std::initializer_list<std::pair<std::string_view, Value>> members) {
    return Value::object(members).to_string();
  }
  // The result is JSON text, so a string member keeps its quotes and a null member reads as null.
  // The marker for a missing key keeps "sent as null" and "not sent" apart, which a plain empty
  // string would blur.
  static std::string member(const shell::FakeCall& c, std::string_view key) {
    const Value answer = answer_value(c);
    const Value* v = answer.find(key);
    return v ? v->to_string() : std::string("<absent>");
  }
};

TEST_F(WorkspaceLifecycleCommandsTest, AHostedWorkspaceIsPreparedOnceThenDeletedRestoredAndRemoved) {
  with_app([&](shell::FakeApp& app) {
    // The padding and slashes are deliberate: the request must still go to /wexel/workspaces with
    // the name "Site". The image profile is given here as an object with one null member, while
    // other tests give a plain string, and both forms must be accepted. An empty request id is
    // accepted too.
    auto created = call(app, "hosted_workspace_create",
                        args({{"provider", " /wexel/ "},
                              {"name", "  Site  "},
                              {"repositoryUrls", Value::array({" https://git.example/a/site ", " "})},
                              {"imageProfile", Value::object({{"developer", Value()}})},
                              {"requestId", ""}}));
    ASSERT_TRUE(created.ok()) << created.json();
    // The blank second repository is not dropped: it is trimmed and sent as an entry with an empty
    // url, so the list keeps its length of two.
    EXPECT_EQ(hs_->requests_to("POST", "/wexel/workspaces").back().body,
              R"({"image_profile":"developer","name":"Site","repositories":[)"
              R"({"url":"https://git.example/a/site"},{"url":""}]})");
    EXPECT_EQ(member(created, "workspace"), "null");
    // The preparation already takes a place in the quota although no workspace exists yet: 1 of 5
    // used leaves 4. Completing it below leaves the same numbers, so the place is not counted
    // twice.
    EXPECT_TRUE(created.json().ends_with(R"("hostedQuota":{"used":1,"limit":5,"remaining":4}})"))
        << created.json();
    ASSERT_EQ(service().preparation_ids().size(), 1u);
    const std::string prep = service().preparation_ids().front();
    EXPECT_NE(member(created, "preparation").find(R"("publicKey":"ssh-ed25519)"), std::string::npos)
        << created.json();

    // The same argument text, request id included, is used for both completions. The second one
    // therefore shows that repeating a request id does not replay the first success.
    const std::string complete = args({{"provider", "wexel"}, {"preparationId", " " + prep + " "},
                                       {"requestId", "c1"}});
    auto completed = call(app, "hosted_workspace_preparation_complete", complete);
    ASSERT_TRUE(completed.ok()) << completed.json() << " " << prep;
    // The pointers are followed without checks, which holds only because the assertion above has
    // left the lambda if the completion failed. The id is made by the service, so the expected
    // texts below are put together around it.
    const std::string id = *answer_value(completed).find("workspace")->find("id")->as_string();
    // The upload limit of 0 means none; the summary keeps its null keys, in their order.
    EXPECT_EQ(completed.json(),
              R"({"workspace":{"id":")" + id +
                  R"(","name":"Site","tunnelId":null,"sourceType":"hosted",)"
                  R"("sourceId":null,"uploadMaxBytes":null,"visibility":"private",)"
                  R"("lastVisitedAt":null},"preparation":null,)"
                  R"("hostedQuota":{"used":1,"limit":5,"remaining":4}})");
    // A preparation is finished once: a second completion or a discard finds nothing.
    auto again = failure(call(app, "hosted_workspace_preparation_complete", complete));
    // The first half of a failure is its kind. "Matrix" marks an error that came back from the
    // request, where arguments refused before sending give "InvalidArgument"; the text then opens
    // with the label of the operation that failed.
    EXPECT_EQ(again.first, "Matrix");
    EXPECT_TRUE(again.second.starts_with("complete hosted workspace: ")) << again.second;
    auto discard = failure(call(app, "hosted_workspace_preparation_discard",
                                args({{"provider", "wexel"}, {"preparationId", prep}})));
    EXPECT_TRUE(discard.second.starts_with("discard hosted workspace preparation: "))
        << discard.second;
    EXPECT_EQ(service().completions(), 1u);

    auto renamed = call(app, "workspace_rename",
                        args({{"provider", "wexel"}, {"workspaceId", id}, {"name", " Docs "},
                              {"sourceType", "wexel"}, {"tunnelId", "  "}}));
    EXPECT_EQ(*answer_value(renamed).find("workspace")->find("name")->as_string(), "Docs");
    // The whole query is compared, so this also shows that the blank tunnel id was left out and
    // not sent as an empty parameter.
    EXPECT_EQ(hs_->requests_to("PATCH", "/wexel/workspaces/.*").back().query, "source_type=wexel");
    EXPECT_EQ(call(app, "workspace_set_visibility",
                   args({{"provider", "wexel"}, {"workspaceId", id}, {"visibility", "public"}}))
                  .json(),
              R"({"visibility":"public"})");
    EXPECT_NE(call(app, "workspace_set_visibility",
                   args({{"provider", "wexel"}, {"workspaceId", id}, {"visibility", "Public"}}))
                  .json()
                  .find("visibility"),
              std::string::npos);

    // Delete, restore and permanent delete all take this one argument set. The source id is
    // trimmed on its way into the query, as source_id=s1.
    const std::string ws = args({{"provider", "wexel"}, {"workspaceId", id}, {"sourceId", " s1 "}});
    EXPECT_EQ(call(app, "hosted_workspace_delete", ws).json(), "null");
    EXPECT_EQ(hs_->requests_to("DELETE", "/wexel/workspaces/" + id).back().query, "source_id=s1");
    // A deleted workspace moves to the second list and gives its place back, so used goes from 1
    // to 0 and remaining from 4 to 5. It is listed as "Docs", which shows that the rename reached
    // the service and not just the answer.
    auto listed = call(app, "managed_workspaces_list", args({{"provider", "wexel"}}));
    EXPECT_EQ(listed.json(),
              R"({"workspaces":[],"deletedWorkspaces":[{"id":")" + id +
                  R"(","name":"Docs","deletedAt":1001,"sourceType":"hosted","sourceId":null}],)"
                  R"("hostedQuota":{"used":0,"limit":5,"remaining":5}})");
    EXPECT_EQ(call(app, "hosted_workspace_restore", ws).json(), "null");
    EXPECT_EQ(service().hosted_ids(), std::vector<std::string>{id});
    // The restore has put the workspace back among the hosted ones, so it is deleted again before
    // it is removed for good. After that neither list holds the id, and a further restore must
    // fail.
    EXPECT_EQ(call(app, "hosted_workspace_delete", ws).json(), "null");
    EXPECT_EQ(call(app, "hosted_workspace_permanent_delete", ws).json(), "null");
    EXPECT_TRUE(service().deleted_ids().empty());
    auto gone = failure(call(app, "hosted_workspace_restore", ws));
    EXPECT_TRUE(gone.second.starts_with("restore hosted workspace: ")) << gone.second;
  });
}

TEST_F(WorkspaceLifecycleCommandsTest, HostileAnswersAndBadArgumentsFailWithTheirLabels) {
  // The workspace must really exist, because the visibility change further down is answered by the
  // service itself once its two faults are used up.
  service().add_hosted_workspace("w1", "One");
  with_app([&](shell::FakeApp& app) {
    const std::string create = args({{"provider", "wexel"}, {"name", "N"},
                                     {"repositoryUrls", Value::array({})},
                                     {"imageProfile", "basic"}, {"requestId", "r"}});
    // The answer is well formed, but its workspace has a blank id and counts as absent. With no
    // preparation either, nothing usable was created, so the command fails despite the 200 status
    // and the valid quota.
    hs_->fail("POST", "/wexel/workspaces",
              testkit::Fault::respond(200, R"({"workspace":{"id":" ","name":"x"},)"
                                           R"("hosted_quota":{"used":1,"limit":2,"remaining":1}})"));
    EXPECT_EQ(failure(call(app, "hosted_workspace_create", create)).second,
              "create hosted workspace response is missing workspace or preparation");
    // Here the quota itself is missing, which fails earlier, while the answer is being read. That
    // error carries the operation's label and names the missing field, unlike the fixed text
    // above.
    hs_->fail("POST", "/wexel/workspaces", testkit::Fault::respond(200, R"({"workspace":null})"));
    auto no_quota = failure(call(app, "hosted_workspace_create", create)).second;
    EXPECT_TRUE(no_quota.starts_with("create hosted workspace: ")) << no_quota;
    EXPECT_NE(no_quota.find("hosted_quota"), std::string::npos) << no_quota;
    // One answer covers several rules. The first entry has no deletion time and is left out
    // without failing the list, the second is kept with its blank source type turned into null,
    // and the absent list of live workspaces becomes an empty array.
    hs_->fail("GET", "/wexel/workspaces/managed",
              testkit::Fault::respond(200, R"({"deleted_workspaces":[{"id":"d1","name":" D ",)"
                                           R"("source_type":" "},{"id":"d2","name":"E",)"
                                           R"("deleted_at":7,"source_type":" "}],)"
                                           R"("hosted_quota":{"used":0,"limit":1,"remaining":1}})"));
    EXPECT_EQ(call(app, "managed_workspaces_list", args({{"provider", "wexel"}})).json(),
              R"({"workspaces":[],"deletedWorkspaces":[{"id":"d2","name":"E","deletedAt":7,)"
              R"("sourceType":null,"sourceId":null}],)"
              R"("hostedQuota":{"used":0,"limit":1,"remaining":1}})");
    // A workspace with an empty name is treated as no workspace at all, so a rename never reports
    // success with a nameless result.
    hs_->fail("PATCH", "/wexel/workspaces/w1",
              testkit::Fault::respond(200, R"({"workspace":{"id":"w1","name":""}})"));
    EXPECT_EQ(failure(call(app, "workspace_rename",
                           args({{"provider", "wexel"}, {"workspaceId", "w1"}, {"name", "A"}})))
                  .second,
              "rename workspace response is missing workspace");
    // A change the service could not serve is sent again, at most three times.
    hs_->clear_requests();
    // The last argument limits the fault to two requests. The first two attempts get 503 and the
    // third reaches the service and succeeds, which makes the three requests counted below. A
    // fault lasting longer would use up the attempts.
    hs_->fail("PUT", "/wexel/workspaces/w1/visibility", testkit::Fault::respond(503, "{}"), 2);
    EXPECT_EQ(call(app, "workspace_set_visibility",
                   args({{"provider", "wexel"}, {"workspaceId", "w1"}, {"visibility", "public"}}))
                  .json(),
              R"({"visibility":"public"})");
    EXPECT_EQ(hs_->requests_to("PUT", "/wexel/workspaces/w1/visibility").size(), 3u);

    hs_->clear_requests();
    // Each entry breaks one rule and is otherwise valid: a space inside the provider, a name of
    // 129 characters, ".." as a path segment, a blank preparation id and a blank name. Keeping to
    // one fault per entry shows which rule refused it.
    const std::pair<std::string, std::string> refused[] = {
        {"hosted_workspace_create",
         args({{"provider", "we xel"}, {"name", "N"}, {"repositoryUrls", Value::array({})},
               {"imageProfile", "basic"}, {"requestId", "r"}})},
        {"hosted_workspace_create",
         args({{"provider", "wexel"}, {"name", std::string(129, 'a')},
               {"repositoryUrls", Value::array({})}, {"imageProfile", "basic"}, {"requestId", "r"}})},
        {"hosted_workspace_delete", args({{"provider", "wexel"}, {"workspaceId", ".."}})},
        {"hosted_workspace_preparation_discard", args({{"provider", "wexel"}, {"preparationId", " "}})},
        {"workspace_rename", args({{"provider", "wexel"}, {"workspaceId", "w1"}, {"name", "  "}})},
    };
    for (const auto& [command, a] : refused) {
      EXPECT_EQ(failure(call(app, command, a)).first, "InvalidArgument") << command << a;
    }
    // Profile names are matched by exact case, so "Developer" is refused where "developer" was
    // accepted. The error has to name the argument, and the check after it shows that this call
    // sent nothing either.
    auto profile = call(app, "hosted_workspace_create",
                        args({{"provider", "wexel"}, {"name", "N"}, {"repositoryUrls", Value::array({})},
                              {"imageProfile", "Developer"}, {"requestId", "r"}}));
    EXPECT_NE(profile.json().find("imageProfile"), std::string::npos) << profile.json();
    EXPECT_TRUE(hs_->requests_to(".*", "/wexel/.*").empty());
  });
}

TEST_F(WorkspaceLifecycleCommandsTest, AWaitingCreationIsWithdrawnByItsRequestIdAndLeavesNoEntry) {
  with_app([&](shell::FakeApp& app) {
    // The fault keeps the creation unanswered until the signal is raised. The signal is shared
    // because both the test and the homeserver's fault hold on to it.
    auto release = std::make_shared<testkit::StopSignal>();
    hs_->fail("POST", "/wexel/workspaces", testkit::Fault::hold_until(release));
    const std::string create = args({{"provider", "wexel"}, {"name", "Slow"},
                                     {"repositoryUrls", Value::array({})},
                                     {"imageProfile", "basic"}, {"requestId", "r1"}});
    // The call is started without waiting for its answer, since the commands that follow must run
    // while it is still pending.
    auto waiting = app.invoke("main", "tovra://localhost/index.html", "hosted_workspace_create", create);
    // Once the request has arrived, the creation is known to be registered and in flight. Without
    // this wait the duplicate and the cancel could run before there was anything to collide with
    // or withdraw.
    ASSERT_TRUE(hs_->wait_for_requests("POST", "/wexel/workspaces", 1, std::chrono::seconds(10)));
    EXPECT_EQ(failure(call(app, "hosted_workspace_create", create)),
              std::make_pair(std::string("InvalidArgument"),
                             std::string("duplicate hosted workspace creation request id: r1")));
    // True means a waiting creation with this id was found. The same cancel after the creation has
    // ended answers false, which shows that its entry was removed.
    EXPECT_EQ(call(app, "hosted_workspace_create_cancel", args({{"requestId", "r1"}})).json(), "true");
    // The signal has not been raised yet, so only the cancellation can have ended the call.
    // Raising it earlier would let the service's answer race with the cancel.
    ASSERT_TRUE(pump_until(app, [&] { return waiting.answered(); }));
    EXPECT_EQ(failure(waiting),
              std::make_pair(std::string("Other"), std::string("hosted workspace creation cancelled")));
    release->raise();
    EXPECT_EQ(call(app, "hosted_workspace_create_cancel", args({{"requestId", "r1"}})).json(), "false");
    // The id is free again, and a creation is never sent twice.
    auto created = call(app, "hosted_workspace_create", create);
    EXPECT_TRUE(created.ok()) << created.json();
  });
}

TEST_F(WorkspaceLifecycleCommandsTest, ClientAgentsAndTheirFoldersComeAndGo) {
  with_app([&](shell::FakeApp& app) {
    const std::string p = args({{"provider", "wexel"}});
    EXPECT_EQ(call(app, "client_agents_list", p).json(),
              R"({"clientAgents":[],"clientAgentQuota":{"used":0,"limit":3,"remaining":3}})");
    auto created = call(app, "client_agent_create", p);
    ASSERT_TRUE(created.ok()) << created.json();
    EXPECT_EQ(hs_->requests_to("POST", "/wexel/workspaces/client-agents").back().body, "{}");
    const std::string tunnel = *answer_value(created).find("tunnelId")->as_string();
    // The service derives the token and the workspace from the tunnel id, so for an id T the
    // answer must hold "secret-T" and "ws-T".
    EXPECT_EQ(created.json(), R"({"tunnelId":")" + tunnel + R"(","token":"secret-)" + tunnel +
                                  R"(","workspace":"ws-)" + tunnel + R"("})");

    auto folder = call(app, "client_agent_workspace_create",
                       args({{"provider", "wexel"}, {"tunnelId", " " + tunnel + " "},
                             {"name", " Notes "}, {"path", " /home/alice/notes "}}));
    ASSERT_TRUE(folder.ok()) << folder.json();
    // The ":" of the tunnel id travels encoded inside its segment.
    auto sent = hs_->requests_to("POST", "/wexel/workspaces/client-agents/.*/workspaces");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.back().body, R"({"name":"Notes","path":"/home/alice/notes"})");
    const std::string folder_id = *answer_value(folder).find("workspace")->find("id")->as_string();
    // The list is taken while the agent still has its folder, and is kept for the contract check
    // below. A list taken after the deletions would be empty and show nothing of the shape of an
    // agent or a folder.
    auto listed = call(app, "client_agents_list", p);
    EXPECT_EQ(listed.json(),
              R"({"clientAgents":[{"tunnelId":")" + tunnel +
                  R"(","online":false,"clientVersion":"1.0.0",)"
                  R"("hostname":"desk","username":null,"workspaces":[{"id":")" + folder_id +
                  R"(","name":"Notes","path":"/home/alice/notes"}],"createdAt":1001,)"
                  R"("lastActiveAt":null}],"clientAgentQuota":{"used":1,"limit":3,"remaining":2}})");
    EXPECT_EQ(call(app, "client_agent_workspace_delete",
                   args({{"provider", "wexel"}, {"tunnelId", tunnel}, {"workspaceId", folder_id}}))
                  .json(),
              "null");
    EXPECT_EQ(call(app, "client_agent_delete", args({{"provider", "wexel"}, {"tunnelId", tunnel}}))
                  .json(),
              "null");
    EXPECT_TRUE(service().tunnel_ids().empty());
    // Each answer above has the type the front end's contract gives it.
    std::map<std::string, std::string> answers = {{"client_agents_list", listed.json()},
                                                  {"client_agent_create", created.json()},
                                                  {"client_agent_delete", "null"},
                                                  {"client_agent_workspace_create", folder.json()},
                                                  {"client_agent_workspace_delete", "null"}};
    // The contract calls this once for each of its commands, passing a value whose type carries
    // the expected result type. A command added to the contract without an entry in the map fails
    // here, so the map has to grow with it.
    commands::client_agent_contract::for_each_command([&](auto command) {
      auto answer = answers.find(std::string(command.name));
      ASSERT_NE(answer, answers.end()) << command.name << " has no case";
      auto value = base::json::read<Value>(answer->second);
      ASSERT_TRUE(value) << answer->second;
      // The check gives back a description of the first thing that does not fit, or nothing when
      // the answer matches the declared type.
      auto mismatch = ipc::ts_shape_check<typename decltype(command)::Result>(*value);
      EXPECT_FALSE(mismatch) << command.name << " answered " << answer->second << ": " << *mismatch;
    });
    auto twice = failure(call(app, "client_agent_delete",
                              args({{"provider", "wexel"}, {"tunnelId", tunnel}})));
    EXPECT_TRUE(twice.second.starts_with("delete client agent: ")) << twice.second;

    // The token is missing from an otherwise successful answer. The command must fail and not hand
    // the front end an agent without its token.
    hs_->fail("POST", "/wexel/workspaces/client-agents",
              testkit::Fault::respond(200, R"({"tunnel_id":"t","workspace":"w"})"));
    auto no_token = failure(call(app, "client_agent_create", p)).second;
    EXPECT_TRUE(no_token.starts_with("create client agent: ")) << no_token;

    hs_->clear_requests();
    const std::pair<std::string, std::string> refused[] = {
        {"client_agent_delete", args({{"provider", "wexel"}, {"tunnelId", "a/b"}})},
        {"client_agent_delete", args({{"provider", "wexel"}, {"tunnelId", ".."}})},
        {"client_agent_workspace_create",
         args({{"provider", "wexel"}, {"tunnelId", "t"}, {"name", "n"},
               {"path", std::string(4097, 'p')}})},
        {"client_agent_workspace_delete",
         args({{"provider", "wexel"}, {"tunnelId", "t"}, {"workspaceId", "a\\b"}})},
    };
    // These texts pair with the refused calls by position, so both lists must be changed together.
    // Two checks are at work: "a/b" fails the tunnel id's own rule, while ".." passes that rule
    // and is stopped when the request path is built.
    const std::string texts[] = {"invalid Client Agent tunnel id", "invalid custom request path",
                                 "invalid workspace path", "invalid custom request path"};
    for (std::size_t i = 0; i < std::size(refused); ++i) {
      EXPECT_EQ(failure(call(app, refused[i].first, refused[i].second)).second, texts[i]) << i;
    }
    EXPECT_TRUE(hs_->requests_to(".*", "/wexel/.*").empty());
  });
}

TEST_F(WorkspaceLifecycleCommandsTest, ARoomsEnvironmentIsChosenByWhomTheServiceLetsChoose) {
  // The third value of an environment is whether it is online. The second workspace also names who
  // may choose, and alice is not among them; the first names nobody and lets her choose.
  service().set_environments("w1", {{"e1", "Laptop", true}, {"e2", "Server", false}});
  service().set_environments("w2", {{"e3", "Other", true}}, {"@bob:localhost"});
  with_app([&](shell::FakeApp& app) {
    // The padding must be gone from every answer and request below. In the query the trimmed id is
    // percent-encoded, "!" as %21 and ":" as %3A, while in a JSON body it stays as it is.
    const std::string room = " !room:localhost ";
    const std::string get = args({{"provider", "wexel"}, {"workspaceId", "w1"}, {"roomId", room}});
    EXPECT_EQ(call(app, "bridge_execution_environment_get", get).json(),
              R"({"workspaceId":"w1","roomId":"!room:localhost","canSelect":true,"role":null,)"
              R"("selectedEnvironmentId":null,"candidates":[{"id":"e1","name":"Laptop",)"
              R"("hostName":null,"localPathSummary":null,"online":true},{"id":"e2",)"
              R"("name":"Server","hostName":null,"localPathSummary":null,"online":false}]})");
    EXPECT_EQ(hs_->requests_to("GET", "/wexel/workspaces/w1/execution-environment").back().query,
              "room_id=%21room%3Alocalhost");
    // The chosen environment is the offline one, so being offline does not rule out a selection.
    // The read after it asks the service again and must find the same choice.
    EXPECT_EQ(call(app, "bridge_execution_environment_set",
                   args({{"provider", "wexel"}, {"workspaceId", "w1"}, {"roomId", room},
                         {"executionEnvironmentId", " e2 "}}))
                  .json(),
              R"({"workspaceId":"w1","roomId":"!room:localhost","selectedEnvironmentId":"e2"})");
    EXPECT_EQ(hs_->requests_to("PUT", "/wexel/workspaces/w1/execution-environment").back().body,
              R"({"execution_environment_id":"e2","room_id":"!room:localhost"})");
    EXPECT_EQ(member(call(app, "bridge_execution_environment_get", get), "selectedEnvironmentId"),
              R"("e2")");
    EXPECT_EQ(call(app, "bridge_execution_environment_clear", get).json(), "null");
    EXPECT_EQ(service().selected_environment("w1", "!room:localhost"), std::nullopt);

    // The environment exists in this workspace and is online, so what is left to refuse the call
    // is that alice may not choose there.
    auto forbidden = failure(call(app, "bridge_execution_environment_set",
                                  args({{"provider", "wexel"}, {"workspaceId", "w2"},
                                        {"roomId", room}, {"executionEnvironmentId", "e3"}})));
    EXPECT_TRUE(forbidden.second.starts_with("set execution environment: ")) << forbidden.second;
    hs_->fail("GET", "/wexel/workspaces/w1/execution-environment",
              testkit::Fault::respond(200, R"({"workspaceId":"w1","roomId":"r","canSelect":true})"));
    auto malformed = failure(call(app, "bridge_execution_environment_get", get)).second;
    EXPECT_TRUE(malformed.starts_with("execution environment settings: ")) << malformed;
    // A blank environment id is an error and does not mean "none": removing a choice has its own
    // command, used above.
    EXPECT_EQ(failure(call(app, "bridge_execution_environment_set",
                           args({{"provider", "wexel"}, {"workspaceId", "w1"}, {"roomId", room},
                                 {"executionEnvironmentId", " "}})))
                  .second,
              "room id and execution environment id are required");
    // Both ids are blank, and the workspace id is the one reported, which fixes the order of the
    // two checks.
    EXPECT_EQ(failure(call(app, "bridge_execution_environment_get",
                           args({{"provider", "wexel"}, {"workspaceId", " "}, {"roomId", " "}})))
                  .second,
              "workspace id is required");
  });
}

TEST_F(WorkspaceLifecycleCommandsTest, OnlyFilesOfTheMediaStoreAreOpened) {
  with_app([&](shell::FakeApp& app) {
    // The signed-in account's folder holds its stores folder, and its media store beside it.
    std::filesystem::path keys;
    // The account's folder is found by searching for a file known to lie in its stores folder, so
    // the test need not know how the folder is named. Two steps up from that file is the account's
    // folder, where the media store is placed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_dir())) {
      if (entry.path().filename() == "matrix-sdk-device-keys.json") keys = entry.path();
    }
    // With no match the store would become the relative path "media-store", and the test would
    // write into the working directory.
    ASSERT_FALSE(keys.empty());
    const auto store = keys.parent_path().parent_path() / "media-store";
    std::filesystem::create_directories(store / "objects");
    // Each stream is a temporary that closes at the end of its statement, so the contents are on
    // disk before a command looks at the file.
    std::ofstream(store / "objects" / "report.pdf") << "%PDF-1.7\n";
    std::ofstream(store / "objects" / "run.desktop") << "[Desktop Entry]\nType=Application\nExec=sh\n";
    // The path wanders through ".." but ends inside the store, so it is accepted. What gets opened
    // is the resolved path, not the text that was passed in.
    EXPECT_EQ(call(app, "open_local_file",
                   args({{"path", (store / "objects" / ".." / "objects" / "report.pdf").string()}}))
                  .json(),
              "null");
    EXPECT_EQ(app.opened_paths(),
              std::vector<std::string>{std::filesystem::canonical(store / "objects" / "report.pdf")});
    // Lying in the store is not enough: the file's type is checked too, and a desktop entry can
    // start a program.
    EXPECT_EQ(failure(call(app, "open_local_file",
                           args({{"path", (store / "objects" / "run.desktop").string()}})))
                  .second,
              "file type cannot be opened");
    // This path begins with the store's own path and then leaves it through "..". Comparing the
    // unresolved text would let it pass, so the refusal shows that the location is judged after
    // resolving.
    EXPECT_EQ(failure(call(app, "open_local_file",
                           args({{"path", (store / ".." / "store" / keys.filename()).string()}})))
                  .second,
              "file path is outside the application's files");
    EXPECT_EQ(failure(call(app, "open_local_file", args({{"path", "/etc/hostname"}}))),
              std::make_pair(std::string("InvalidArgument"),
                             std::string("file path is outside the application's files")));
    EXPECT_EQ(failure(call(app, "open_local_file", args({{"path", "/no/such/file"}}))).first,
              "InvalidArgument");
    // The count is still that of the one report, so none of the refused calls opened anything
    // before failing.
    EXPECT_EQ(app.opened_paths().size(), 1u);
    EXPECT_EQ(call(app, "detect_local_file_app", args({{"extension", ".exe"}})).json(), "null");
  });
}

TEST_F(WorkspaceLifecycleCommandsTest, SignedOutEveryCommandIsNotLoggedInBeforeItsArgumentsAreChecked) {
  with_app(
      [&](shell::FakeApp& app) {
        // The text has no braces so that each call can append the members it needs. Every
        // identifier is blank, and would be refused as an invalid argument if the arguments were
        // checked before the sign-in.
        const std::string bad = R"("provider":" ","workspaceId":"","tunnelId":"","roomId":"")";
        const std::pair<std::string, std::string> calls[] = {
            {"workspace_set_visibility", "{" + bad + R"(,"visibility":"public"})"},
            {"workspace_rename", "{" + bad + R"(,"name":""})"},
            {"managed_workspaces_list", "{" + bad + "}"},
            {"hosted_workspace_create",
             R"({"provider":" ","name":"","repositoryUrls":[],"imageProfile":"basic","requestId":"r"})"},
            {"hosted_workspace_preparation_complete",
             R"({"provider":" ","preparationId":"","requestId":"r"})"},
            {"hosted_workspace_preparation_discard", R"({"provider":" ","preparationId":""})"},
            {"hosted_workspace_delete", "{" + bad + "}"},
            {"hosted_workspace_restore", "{" + bad + "}"},
            {"hosted_workspace_permanent_delete", "{" + bad + "}"},
            {"client_agents_list", "{" + bad + "}"},
            {"client_agent_create", "{" + bad + "}"},
            {"client_agent_delete", "{" + bad + "}"},
            {"client_agent_workspace_create", "{" + bad + R"(,"name":"","path":""})"},
            {"client_agent_workspace_delete", "{" + bad + "}"},
            {"bridge_execution_environment_get", "{" + bad + "}"},
            {"bridge_execution_environment_set", "{" + bad + R"(,"executionEnvironmentId":""})"},
            {"bridge_execution_environment_clear", "{" + bad + "}"},
        };
        for (const auto& [command, a] : calls) {
          EXPECT_EQ(failure(call(app, command, a)).first, "NotLoggedIn") << command;
        }
        // The creation registered its id and took it out again.
        EXPECT_EQ(call(app, "hosted_workspace_create_cancel", args({{"requestId", "r"}})).json(),
                  "false");
      },
      /*signed_in=*/false);
}

}  // namespace
}  // namespace app::testing

// The bridge service's owned workspaces and client agents beside the homeserver: strict about the
// requests it takes (query keys, exact bodies, tokens, quotas), and a preparation is finished once.

#include "client.hpp"
#include "testkit/homeserver/workspace_host_service.hpp"

namespace testkit::hs_test {
namespace {

// Sends requests to the bridge service's workspace paths as Alice, Bob and an unknown client, and
// compares the answers with the state the service reports. One test walks a table of requests
// against a quota of one workspace and an environment that just Bob may choose. The other follows
// two preparations, one completed and one discarded, and shows that neither can be ended twice.
// Both depend on the order of their requests, since each accepted one changes what the next meets.
TEST_F(HomeserverTest, TheWorkspaceHostRefusesWhatARealServiceRefuses) {
  server->workspace_host_service().set_hosted_limit(1);
  // Workspace "w" offers the environment "e", and the last list names who may choose it: Bob, not
  // Alice.
  server->workspace_host_service().set_environments("w", {{"e", "E", true}}, {"@bob:localhost"});
  const std::string w = "/wexel/workspaces";
  struct Case {
    std::string method, path;
    Value body;
    int status;
  };
  // The order matters: the refused creations come first and must not use up the quota of one, or
  // the accepted "A" would get 403. Once "A" exists, "B" is past the quota.
  const Case cases[] = {
      {"POST", w, Value::object({{"name", "A"}}), 400},
      {"POST", w, Value::object({{"name", "A"}, {"image_profile", "big"}}), 400},
      {"POST", w, Value::object({{"name", " A"}, {"image_profile", "basic"}}), 400},
      {"POST", w + "?source_type=x", Value::object({{"name", "A"}, {"image_profile", "basic"}}),
       400},
      {"POST", w, Value::object({{"name", "A"}, {"image_profile", "basic"}, {"extra", "1"}}), 400},
      {"POST", w, Value::object({{"name", "A"}, {"image_profile", "basic"}}), 200},
      // Past the quota.
      {"POST", w, Value::object({{"name", "B"}, {"image_profile", "basic"}}), 403},
      {"GET", w + "/managed?x=1", Value(), 400},
      {"DELETE", w + "/nope", Value::empty_object(), 404},
      {"POST", w + "/client-agents", Value::object({{"a", "b"}}), 400},
      {"DELETE", w + "/client-agents/none", Value::empty_object(), 404},
      {"GET", w + "/w/execution-environment", Value(), 400},
      {"GET", w + "/w/execution-environment?room_id=r&room_id=s", Value(), 400},
      // Alice may not choose in this workspace.
      {"PUT", w + "/w/execution-environment",
       Value::object({{"execution_environment_id", "e"}, {"room_id", "r"}}), 403},
      // Another provider's workspace list is read-only: no hosted workspace is created there.
      {"POST", "/other/workspaces", Value::object({{"name", "A"}, {"image_profile", "basic"}}), 405},
  };
  for (const auto& c : cases) {
    // A GET sends no body, so its Value() goes unused; whatever is not GET, POST or PUT goes out
    // as DELETE.
    Reply r = c.method == "GET"      ? alice->get(c.path)
              : c.method == "POST"   ? alice->post(c.path, c.body)
              : c.method == "PUT"    ? alice->put(c.path, c.body)
                                     : alice->del(c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << r.body;
  }
  Client stranger(server->port(), "not-a-token");
  EXPECT_EQ(stranger.get(w + "/managed").status, 401);
  // The same body that Alice was refused, so the 200 depends on the user alone.
  EXPECT_EQ(bob->put(w + "/w/execution-environment",
                     Value::object({{"execution_environment_id", "e"}, {"room_id", "r"}}))
                .status,
            200);
  EXPECT_EQ(server->workspace_host_service().selected_environment("w", "r"), "e");
}

TEST_F(HomeserverTest, AHostedPreparationIsCompletedOrDiscardedOnce) {
  const std::string w = "/wexel/workspaces";
  auto prepare = [&] {
    Reply r = alice->post(w, Value::object({{"name", "R"},
                                            {"image_profile", "developer"},
                                            {"repositories", Value::array({Value::object(
                                                                 {{"url", "https://g/x/repo"}})})}}));
    EXPECT_EQ(r.status, 200) << r.body;
    // Without a preparation in the answer the id is empty, and the test runs on with it.
    return r.json.find("preparation") ? *r.json.find("preparation")->find("id")->as_string() : "";
  };
  const std::string a = prepare();
  EXPECT_EQ(alice->post(w + "/preparations/" + a + "/complete", Value::empty_object()).status, 200);
  EXPECT_EQ(alice->post(w + "/preparations/" + a + "/complete", Value::empty_object()).status, 404);
  // A completed preparation can no longer be discarded, and below a discarded one can no longer be
  // completed.
  EXPECT_EQ(alice->del(w + "/preparations/" + a).status, 404);
  const std::string b = prepare();
  EXPECT_EQ(alice->del(w + "/preparations/" + b).status, 200);
  EXPECT_EQ(alice->post(w + "/preparations/" + b + "/complete", Value::empty_object()).status, 404);
  EXPECT_EQ(server->workspace_host_service().completions(), 1u);
  // The one workspace left is that of the completed preparation; the discarded one leaves none.
  EXPECT_EQ(server->workspace_host_service().hosted_ids().size(), 1u);
}

}  // namespace
}  // namespace testkit::hs_test

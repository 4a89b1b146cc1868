// The owned-workspace, hosted workspace, client agent and execution environment requests and
// answers: the checks in the order they run, what the service receives, and how its answers are
// normalised or refused.

#include <gtest/gtest.h>

#include "bridge_requests/request_text.hpp"
#include "matrix_core/client/bridge_facade/client_agent_service.hpp"
#include "matrix_core/client/bridge_facade/workspace_lifecycle_service.hpp"

namespace matrix_core {
namespace {

namespace bw = bridge_workspace;
namespace rq = bridge_workspace::requests;

using testing::sent;
using testing::wide;

// A 2xx answer of the bridge with this body.
AuthedResponse ok(std::string body) {
  return AuthedResponse{.status = 200, .body = std::move(body)};
}

// Rows with several bad arguments fix the order of the checks. The provider comes before the
// workspace name and before the tunnel id's characters. The name comes before the path: ".." with
// an empty name reports the name, and ".." with "n" reports the path. A blank workspace id is
// reported before a blank room id.
TEST(WorkspaceLifecycleRequests, ChecksRunInOrderAndIdentifiersStayInsideTheirSegment) {
  // Shared by several rows. The source type is trimmed, the blank source id leaves no parameter
  // behind, and the space inside the tunnel id becomes %20 after its ends are trimmed.
  bw::BridgeWorkspaceRequestContext context;
  context.source_type = " wexel ";
  context.source_id = "  ";
  context.tunnel_id = " t 1 ";
  struct Case {
    CoreResult<AuthedCustomRequest> request;
    std::string expected;
  };
  // A slash in a workspace id is encoded, so "w/1" stays one segment as w%2F1, but "." and ".."
  // are refused as a path. A tunnel id is stricter: a slash or a space is refused by its own
  // check, while "." passes that check and fails at the path. The name limit is 128 characters,
  // not bytes. The workspace path limit of 4096 applies after trimming, which is why the row with
  // a leading space is accepted.
  const Case cases[] = {
      {rq::set_workspace_visibility_request(" /acme-bridge/ ", " w/1 ", WorkspaceVisibility::Public,
                                            context),
       R"(PUT /acme-bridge/workspaces/w%2F1/visibility?source_type=wexel&tunnel_id=t%201 {"visibility":"public"})"},
      {rq::rename_workspace_request("wexel", " ", "x", {}), "refused workspace id is required"},
      {rq::rename_workspace_request("wexel", "w", wide(128), {}),
       "PATCH /wexel/workspaces/w {\"name\":\"" + wide(128) + "\"}"},
      {rq::rename_workspace_request("wexel", "w", wide(129), {}),
       "refused workspace name must be between 1 and 128 characters"},
      {rq::rename_workspace_request("we xel", "w", "", {}), "refused invalid bridge provider"},
      {rq::rename_workspace_request("wexel", "..", "", {}),
       "refused workspace name must be between 1 and 128 characters"},
      {rq::rename_workspace_request("wexel", "..", "n", {}), "refused invalid custom request path"},
      {rq::managed_workspaces_list_request("wexel"), "GET /wexel/workspaces/managed"},
      {rq::create_hosted_workspace_request("wexel", " Site ", {}, false),
       R"(POST /wexel/workspaces {"image_profile":"basic","name":"Site"})"},
      {rq::create_hosted_workspace_request("wexel", "   ", {"u"}, true),
       "refused workspace name must be between 1 and 128 characters"},
      {rq::delete_hosted_workspace_request("wexel", "..", {}), "refused invalid custom request path"},
      {rq::permanently_delete_hosted_workspace_request("wexel", "w", context),
       "DELETE /wexel/workspaces/w/permanent?source_type=wexel&tunnel_id=t%201"},
      {rq::restore_hosted_workspace_request("wexel", "w", {}), "POST /wexel/workspaces/w/restore"},
      {rq::complete_hosted_workspace_preparation_request("wexel", " p1 "),
       "POST /wexel/workspaces/preparations/p1/complete"},
      {rq::discard_hosted_workspace_preparation_request("wexel", "\t"),
       "refused workspace id is required"},
      {rq::delete_client_agent_request("wexel", " tn:1 "),
       "DELETE /wexel/workspaces/client-agents/tn%3A1"},
      {rq::delete_client_agent_request("wexel", "a/b"), "refused invalid Client Agent tunnel id"},
      {rq::delete_client_agent_request("wexel", "a b"), "refused invalid Client Agent tunnel id"},
      {rq::delete_client_agent_request("wexel", "."), "refused invalid custom request path"},
      {rq::delete_client_agent_request("", "a/b"), "refused invalid bridge provider"},
      {rq::create_client_agent_request("wexel"), "POST /wexel/workspaces/client-agents {}"},
      {rq::create_client_agent_workspace_request("wexel", "t", " n ", " " + std::string(4096, 'p')),
       "POST /wexel/workspaces/client-agents/t/workspaces {\"name\":\"n\",\"path\":\"" +
           std::string(4096, 'p') + "\"}"},
      {rq::create_client_agent_workspace_request("wexel", "t", "n", std::string(4097, 'p')),
       "refused invalid workspace path"},
      {rq::create_client_agent_workspace_request("wexel", "t", "n", "  "),
       "refused invalid workspace path"},
      {rq::delete_client_agent_workspace_request("wexel", "t", " "),
       "refused workspace id is required"},
      {rq::delete_client_agent_workspace_request("wexel", "t", "a://b"),
       "refused invalid custom request path"},
      {rq::execution_environment_get_request("wexel", " ", " "), "refused workspace id is required"},
      {rq::execution_environment_get_request("wexel", "w", " "), "refused room id is required"},
      {rq::execution_environment_clear_request("wexel", "w", " !r:x "),
       "DELETE /wexel/workspaces/w/execution-environment?room_id=%21r%3Ax"},
      {rq::execution_environment_set_request("wexel", "w", "!r:x", " "),
       "refused room id and execution environment id are required"},
      {rq::execution_environment_set_request("wexel", "w", " !r:x ", " e "),
       R"(PUT /wexel/workspaces/w/execution-environment {"execution_environment_id":"e","room_id":"!r:x"})"},
      {rq::execution_environment_get_request("wexel", "..", "!r"),
       "refused invalid custom request path"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Continues after a mismatch, so one run shows every row that differs; the number is the row's
    // position counted from zero.
    EXPECT_EQ(sent(cases[i].request), cases[i].expected) << "case " << i;
  }
  // Tunnel ids may hold letters, digits and the marks - . _ : and are not refused for length even
  // at 604 characters.
  EXPECT_TRUE(bw::check_tunnel_id(std::string(600, 'a') + "-._:9").has_value());
}

TEST(WorkspaceLifecycleAnswers, SummariesAreNormalisedAndRecordsWithoutIdentityLeftOut) {
  // Starts from a record full of stray blanks and then changes one field at a time, so each later
  // check differs from the one before it only in that field.
  RawBridgeWorkspaceSummary raw;
  raw.id = " w ";
  raw.name = "\tName ";
  // Nothing but white space counts as no value and becomes null, not an empty string.
  raw.tunnel_id = " \t ";
  raw.category = " c";
  // Zero is treated differently in these two counts: an upload limit of zero becomes null, while a
  // member count of zero stays 0.
  raw.upload_max_bytes = 0;
  raw.member_count = 0;
  // This field is not trimmed. With its leading space the word does not match, and the workspace
  // comes out as private.
  raw.visibility = " public";
  raw.created_by_current_user = false;
  auto mapped = bw::map_bridge_workspace_summary(raw);
  ASSERT_TRUE(mapped);
  // Comparing the JSON text also fixes the camel-case keys, their order, and that missing values
  // are written as null instead of being left out.
  EXPECT_EQ(base::json::to_json(*mapped),
            R"({"id":"w","name":"Name","tunnelId":null,"sourceType":null,"sourceId":null,)"
            R"("uploadMaxBytes":null,"visibility":"private","lastVisitedAt":null,)"
            R"("createdByCurrentUser":false,"memberCount":0,"category":"c"})");
  // Only now, without the space, does the same record read as public.
  raw.visibility = "public";
  EXPECT_EQ(bw::map_bridge_workspace_summary(raw)->visibility, WorkspaceVisibility::Public);
  // An id that is blank after trimming gives no summary at all, since nothing would identify the
  // workspace.
  raw.id = "   ";
  EXPECT_FALSE(bw::map_bridge_workspace_summary(raw));

  // Workspace "a" has no name and the deleted "e" has no deletion time, so each is left out
  // without spoiling the rest of the answer. The blank source id of "d" becomes null.
  auto listed = bw::parse_managed_workspaces(ok(
      R"({"workspaces":[{"id":"a"},{"id":"b","name":"B"}],"deleted_workspaces":[)"
      R"({"id":"d","name":" D ","deleted_at":3,"source_id":" "},{"id":"e","name":"E"}],)"
      R"("hosted_quota":{"used":1,"limit":2,"remaining":1}})"));
  ASSERT_TRUE(listed);
  // The size must be settled first, because the next line indexes the list.
  ASSERT_EQ(listed->workspaces.size(), 1u);
  EXPECT_EQ(listed->workspaces[0].id, "b");
  EXPECT_EQ(base::json::to_json(listed->deleted_workspaces),
            R"([{"id":"d","name":"D","deletedAt":3,"sourceType":null,"sourceId":null}])");
  // Leaving out bad records has its limits: this answer, with an empty list and no quota, is
  // refused as a whole, and the error starts with the name of the operation.
  auto no_quota = bw::parse_managed_workspaces(ok(R"({"workspaces":[]})"));
  ASSERT_FALSE(no_quota);
  EXPECT_TRUE(no_quota.error().text().starts_with("managed workspaces list: ")) << no_quota.error().text();

  // These two fragments are spliced into the bodies below, so the refused and the accepted answer
  // differ only in whether a preparation is present.
  const std::string quota = R"("hosted_quota":{"used":0,"limit":1,"remaining":1})";
  const std::string preparation =
      R"("preparation":{"id":"p","name":"n","public_key":"k","fingerprint":"f","repositories":[]})";
  // The workspace has a blank name and therefore counts as missing. With no preparation either,
  // the answer holds nothing usable and is refused.
  EXPECT_EQ(bw::parse_created_hosted_workspace(R"({"workspace":{"id":"w","name":" "},)" + quota + "}")
                .error()
                .text(),
            "create hosted workspace response is missing workspace or preparation");
  // The same unusable workspace is tolerated once a preparation comes with it: the result carries
  // a null workspace next to the preparation.
  auto prepared = bw::parse_created_hosted_workspace(
      R"({"workspace":{"id":"w","name":" "},)" + preparation + "," + quota + "}");
  ASSERT_TRUE(prepared) << prepared.error().text();
  EXPECT_FALSE(prepared->workspace);
  EXPECT_EQ(base::json::to_json(*prepared),
            R"({"workspace":null,"preparation":{"id":"p","name":"n","publicKey":"k",)"
            R"("fingerprint":"f","repositories":[]},"hostedQuota":{"used":0,"limit":1,"remaining":1}})");
  // A rename answer has nothing to fall back on, so a workspace without an id is an error here and
  // not a null.
  EXPECT_EQ(bw::parse_renamed_workspace(ok(R"({"workspace":{"id":"","name":"n"}})")).error().text(),
            "rename workspace response is missing workspace");
  // Stricter than the summary: there an unmatched word turns into private, here it refuses the
  // answer.
  EXPECT_FALSE(bw::parse_workspace_visibility(ok(R"({"visibility":"Public"})")));
}

TEST(ClientAgentAnswers, AgentsAreTrimmedWhereTheyMayBeAndSettingsReadUnderEitherKey) {
  // Blank host names and paths become null and the user name is trimmed, but the client version
  // keeps its spaces. The missing last activity is written as null.
  auto agents = bw::parse_client_agents(ok(
      R"({"client_agents":[{"tunnel_id":"t","online":true,"client_version":" 1 ",)"
      R"("hostname":" \t ","username":" al ","workspaces":[{"id":"f","name":"F","path":" "}],)"
      R"("created_at":5}],"client_agent_quota":{"used":1,"limit":2,"remaining":1}})"));
  ASSERT_TRUE(agents) << agents.error().text();
  EXPECT_EQ(base::json::to_json(*agents),
            R"({"clientAgents":[{"tunnelId":"t","online":true,"clientVersion":" 1 ",)"
            R"("hostname":null,"username":"al","workspaces":[{"id":"f","name":"F","path":null}],)"
            R"("createdAt":5,"lastActiveAt":null}],"clientAgentQuota":{"used":1,"limit":2,"remaining":1}})");
  // A null agent list reads as an empty one, so an account without agents is not an error as long
  // as the quota is there.
  EXPECT_TRUE(bw::parse_client_agents(ok(R"({"client_agents":null,"client_agent_quota":{"used":0,)"
                                      R"("limit":0,"remaining":0}})"))
                  ->client_agents.empty());
  auto no_quota = bw::parse_client_agents(ok(R"({"client_agents":[]})"));
  ASSERT_FALSE(no_quota);
  // The error has to name the missing key; where in the text it stands is left open.
  EXPECT_NE(no_quota.error().text().find("client_agent_quota"), std::string::npos);
  // A fault in a creation answer never repeats the token.
  auto bad = bw::parse_created_client_agent(ok(R"({"tunnel_id":"t","token":7,"workspace":"w"})"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text().starts_with("create client agent: "));

  // Snake-case and camel-case keys are mixed on purpose: workspace_id and roomId are both read
  // from one answer. Optional fields that are absent, such as the role or the host name, come out
  // as null.
  auto settings = bw::parse_execution_environment_settings(
      R"({"workspace_id":"w","roomId":"r","can_select":false,"selected_environment_id":"e",)"
      R"("candidates":[{"id":"e","name":"E","online":true}]})");
  ASSERT_TRUE(settings) << settings.error().text();
  EXPECT_EQ(base::json::to_json(*settings),
            R"({"workspaceId":"w","roomId":"r","canSelect":false,"role":null,)"
            R"("selectedEnvironmentId":"e","candidates":[{"id":"e","name":"E","hostName":null,)"
            R"("localPathSummary":null,"online":true}]})");
  // Either spelling will do, but not both at once: roomId and room_id together are refused
  // although their values agree.
  EXPECT_FALSE(bw::parse_execution_environment_settings(
      R"({"workspaceId":"w","roomId":"r","room_id":"r","canSelect":true,"candidates":[]})"));
  // The key is present but null, and that is no substitute for true or false.
  EXPECT_FALSE(bw::parse_execution_environment_settings(
      R"({"workspaceId":"w","roomId":"r","canSelect":null,"candidates":[]})"));
  // The answer to setting an environment needs more than the two ids that say where it was set.
  EXPECT_FALSE(bw::parse_set_execution_environment_response(R"({"workspaceId":"w","roomId":"r"})"));
}

}  // namespace
}  // namespace matrix_core

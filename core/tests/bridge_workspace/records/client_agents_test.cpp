/*
 * Golden tests for client agents, the agent list with its quota, and execution environment
 * candidates. Each case pairs a body with the text written back or with the positioned error.
 * Together they fix which fields are required, where null is a legal value, and that one bad entry
 * fails the whole answer.
 */
#include "matrix_core/bridge_workspace/records/client_agents.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dto/service_golden.hpp"

namespace {

using namespace matrix_core;
using service_golden::Case;

using Agents = std::optional<std::vector<RawClientAgent>>;
using Candidates = std::vector<ExecutionEnvironmentCandidateDto>;

// Tunnel id, online and created_at are required; when several are missing, the first in field
// order is named, so an agent with only online reports tunnel_id. Absent folders are written as
// null and an empty list stays an empty list. A nameless folder in the second agent discards the
// valid first one as well. The array form needs all 8 elements: 7 fail even though the last,
// last_active_at, may be null.
SERVICE_GOLDEN_SUITE(ClientAgents, Agents, read_body)
SERVICE_GOLDEN_CASES(
    ClientAgents,
    Case{"OnlyRequired", R"([{"tunnel_id":"t","online":false,"created_at":0}])",
         R"([{"tunnel_id":"t","online":false,"client_version":null,"hostname":null,)"
         R"("username":null,"workspaces":null,"created_at":0,"last_active_at":null}])"},
    Case{"NullListIsNone", "null", "null"},
    Case{"MissingOnline", R"([{"tunnel_id":"t","created_at":1}])",
         "error: missing field `online` at line 1 column 33"},
    Case{"FirstMissingInOrder", R"([{"online":true}])",
         "error: missing field `tunnel_id` at line 1 column 16"},
    Case{"OnlineAsString", R"([{"tunnel_id":"t","online":"true","created_at":1}])",
         "error: invalid type: string \"true\", expected a boolean at line 1 column 33"},
    Case{"EmptyFolderList", R"([{"tunnel_id":"t","online":true,"created_at":1,"workspaces":[]}])",
         R"([{"tunnel_id":"t","online":true,"client_version":null,"hostname":null,)"
         R"("username":null,"workspaces":[],"created_at":1,"last_active_at":null}])"},
    Case{"FolderWithoutNameFailsAll",
         R"([{"tunnel_id":"a","online":true,"created_at":1},)"
         R"({"tunnel_id":"t","online":true,"created_at":1,"workspaces":[{"id":"w"}]}])",
         "error: missing field `name` at line 1 column 118"},
    Case{"NegativeCreatedAt", R"([{"tunnel_id":"t","online":true,"created_at":-1}])",
         "error: invalid value: integer `-1`, expected u64 at line 1 column 47"},
    Case{"FractionLastActive",
         R"([{"tunnel_id":"t","online":true,"created_at":1,"last_active_at":1.5}])",
         "error: invalid type: floating point `1.5`, expected u64 at line 1 column 67"},
    Case{"ArrayForm", R"([["t",true,null,null,null,null,7,null]])",
         R"([{"tunnel_id":"t","online":true,"client_version":null,"hostname":null,)"
         R"("username":null,"workspaces":null,"created_at":7,"last_active_at":null}])"},
    Case{"ShortArrayForm", R"([["t",true,null,null,null,null,7]])",
         "error: invalid length 7, expected struct RawClientAgent with 8 elements at line 1 "
         "column 33"});

// The list itself may be absent and is then written as null, but a null quota is a fault. Column
// 45 is the last letter of that null.
SERVICE_GOLDEN_SUITE(AgentList, RawClientAgentListResponse, read_body)
SERVICE_GOLDEN_CASES(
    AgentList,
    Case{"NoListQuotaRequired", R"({"client_agent_quota":{"used":0,"limit":2,"remaining":2}})",
         R"({"client_agents":null,"client_agent_quota":{"used":0,"limit":2,"remaining":2}})"},
    Case{"NullQuotaFails", R"({"client_agents":[],"client_agent_quota":null})",
         "error: invalid type: null, expected struct RawHostedWorkspaceQuota at line 1 column 45"});

// These records use camel case keys, unlike the agents above: host_name is skipped as unfamiliar
// and hostName comes out null. A null body fails here, whereas the agent list type is optional and
// accepts it. Online is required, although hostName may be left out.
SERVICE_GOLDEN_SUITE(EnvironmentCandidates, Candidates, read_body)
SERVICE_GOLDEN_CASES(
    EnvironmentCandidates, Case{"Empty", "[]", "[]"},
    Case{"SnakeCaseMachineKeySkipped",
         R"([{"id":"e","name":"E","host_name":"h","localPathSummary":"~/x","online":true}])",
         R"([{"id":"e","name":"E","hostName":null,"localPathSummary":"~/x","online":true}])"},
    Case{"NullIsNoList", "null",
         "error: invalid type: null, expected a sequence at line 1 column 4"},
    Case{"MissingOnline", R"([{"id":"e","name":"E"}])",
         "error: missing field `online` at line 1 column 22"});

}  // namespace

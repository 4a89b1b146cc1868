// The workspace assistant and member requests of the bridge service and their operations.
#include "base/text/text.hpp"
#include "matrix_core/bridge_workspace/workspace_lists.hpp"
#include "matrix_core/client/bridge_facade/assistant_service.hpp"
#include "matrix_core/client/room_rules/room_rules.hpp"
#include "service_call.hpp"

namespace matrix_core {
namespace bridge_workspace {
namespace {

using base::json::Value;
using client::bridge_facade::read_answer;
using client::bridge_facade::with_body;
using client::bridge_facade::workspace_request;

}  // namespace

namespace requests {

CoreResult<AuthedCustomRequest> workspace_assistants_list_request(std::string_view provider,
                                                                  std::string_view workspace_id) {
  return workspace_request("GET", provider, workspace_id, {"assistants"});
}

CoreResult<AuthedCustomRequest> workspace_assistants_ensure_request(
    std::string_view provider, std::string_view workspace_id,
    const std::optional<std::vector<std::string>>& bot_ids) {
  Value body = Value::empty_object();
  if (bot_ids) {
    Value ids = Value::array({});
    for (const auto& id : *bot_ids) ids.push_back(id);
    body.set("bot_ids", std::move(ids));
  }
  return with_body(workspace_request("POST", provider, workspace_id, {"assistants", "ensure"}),
                   body);
}

CoreResult<AuthedCustomRequest> workspace_assistant_invite_request(std::string_view provider,
                                                                   std::string_view room_id,
                                                                   std::string_view workspace_id,
                                                                   std::string_view sender) {
  if (auto valid = validate_bridge_provider(provider); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  std::string room(base::text::trim(room_id)), workspace(base::text::trim(workspace_id)),
      user(base::text::trim(sender));
  if (room.empty() || workspace.empty() || user.empty()) {
    return std::unexpected(CoreError::invalid_argument(
        "room id, workspace id and assistant matrix user id are required"));
  }
  return with_body(
      AuthedCustomRequest::create(
          "POST", {bridge_provider_segment(provider), "workspace-assistant", "invite"}),
      Value::object({{"room_id", room}, {"workspace_id", workspace}, {"sender", user}}));
}

CoreResult<AuthedCustomRequest> workspace_members_provision_request(std::string_view provider,
                                                                    std::string_view workspace_id) {
  return with_body(workspace_request("POST", provider, workspace_id, {"members", "provision"}),
                   Value::empty_object());
}

}  // namespace requests

CoreResult<std::vector<WorkspaceAssistantDto>> parse_workspace_assistants(AuthedResponse answer) {
  auto read = read_answer<WorkspaceAssistantListResponseDto>(answer.body, "workspace assistants list: ");
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->assistants);
}

CoreResult<std::vector<WorkspaceAssistantEnsureResultDto>> parse_workspace_assistants_ensure(
    std::string_view body) {
  auto read =
      read_answer<WorkspaceAssistantEnsureResponseDto>(body, "workspace assistants ensure: ");
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->assistants);
}

CoreResult<WorkspaceAssistantInviteStatus> parse_workspace_assistant_invite(std::string_view body) {
  auto read =
      read_answer<WorkspaceAssistantInviteResponseDto>(body, "workspace assistant invite: ");
  if (!read) return std::unexpected(std::move(read.error()));
  return read->status;
}

CoreResult<WorkspaceMembersProvisionDto> parse_workspace_members_provision(std::string_view body) {
  auto read =
      read_answer<RawWorkspaceMemberProvisionResponse>(body, "workspace members provision: ");
  if (!read) return std::unexpected(std::move(read.error()));
  WorkspaceMembersProvisionDto out;
  for (auto& m : read->members.value_or(std::vector<RawWorkspaceMemberProvision>{})) {
    if (!m.user_id || !m.matrix_mxid) continue;
    out.members.push_back(
        {std::move(*m.user_id), std::move(*m.matrix_mxid), m.created.value_or(false)});
  }
  out.skipped_members = std::move(read->skipped_members).value_or(std::vector<std::string>{});
  for (auto& f : read->failures.value_or(std::vector<RawWorkspaceMemberProvisionFailure>{})) {
    if (!f.user_id) continue;
    out.failures.push_back({std::move(*f.user_id), std::move(f.error).value_or("")});
  }
  return out;
}

std::string provision_json(const WorkspaceMembersProvisionDto& result) {
  return base::json::to_json(result);
}

}  // namespace bridge_workspace

CoreResult<AuthedCustomRequest> client::bridge_facade::workspace_request(
    std::string method, std::string_view provider, std::string_view workspace_id,
    std::vector<std::string> rest, QueryPairs query) {
  if (auto valid = validate_bridge_provider(provider); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  std::string workspace(base::text::trim(workspace_id));
  if (workspace.empty()) {
    return std::unexpected(CoreError::invalid_argument("workspace id is required"));
  }
  std::vector<std::string> segments{bridge_provider_segment(provider), "workspaces",
                                    std::move(workspace)};
  for (auto& s : rest) segments.push_back(std::move(s));
  return AuthedCustomRequest::create(std::move(method), std::move(segments), std::move(query));
}

using client::bridge_facade::ask;

base::Task<CoreResult<std::optional<std::string>>> get_bridge_workspace_browser_origin(
    MatrixCore core, std::string provider) {
  return ask(
      std::move(core),
      [provider] {
        return bridge_workspace::requests::bridge_workspace_browser_origin_request(provider);
      },
      std::string("bridge workspace browser origin"),
      bridge_workspace::parse_bridge_workspace_browser_origin);
}

base::Task<CoreResult<std::vector<WorkspaceAssistantDto>>> list_workspace_assistants(
    MatrixCore core, std::string provider, std::string workspace_id) {
  return ask(
      std::move(core),
      [provider, workspace_id] {
        return bridge_workspace::requests::workspace_assistants_list_request(provider,
                                                                             workspace_id);
      },
      std::string("workspace assistants list"), bridge_workspace::parse_workspace_assistants);
}

base::Task<CoreResult<std::vector<WorkspaceAssistantEnsureResultDto>>> ensure_workspace_assistants(
    MatrixCore core, std::string provider, std::string workspace_id,
    std::optional<std::vector<std::string>> bot_ids) {
  mxc::api::RequestOptions options;
  options.timeout = std::chrono::seconds(20);
  return ask(
      std::move(core),
      [provider, workspace_id, bot_ids] {
        return bridge_workspace::requests::workspace_assistants_ensure_request(
            provider, workspace_id, bot_ids);
      },
      std::string("workspace assistants ensure"),
      bridge_workspace::parse_workspace_assistants_ensure, options);
}

base::Task<CoreResult<WorkspaceAssistantInviteStatus>> invite_workspace_assistant(
    MatrixCore core, std::string provider, std::string room_id, std::string workspace_id,
    std::string sender) {
  return ask(
      std::move(core),
      [provider, room_id, workspace_id, sender] {
        return bridge_workspace::requests::workspace_assistant_invite_request(provider, room_id,
                                                                              workspace_id, sender);
      },
      std::string("workspace assistant invite"),
      bridge_workspace::parse_workspace_assistant_invite);
}

base::Task<CoreResult<WorkspaceMembersProvisionDto>> provision_workspace_members(
    MatrixCore core, std::string provider, std::string workspace_id) {
  return ask(
      std::move(core),
      [provider, workspace_id] {
        return bridge_workspace::requests::workspace_members_provision_request(provider,
                                                                               workspace_id);
      },
      std::string("workspace members provision"),
      bridge_workspace::parse_workspace_members_provision);
}

}  // namespace matrix_core

template struct base::json::Record<matrix_core::WorkspaceMemberProvisionDto>;
template struct base::json::Record<matrix_core::WorkspaceMemberProvisionFailureDto>;
template struct base::json::Record<matrix_core::WorkspaceMembersProvisionDto>;

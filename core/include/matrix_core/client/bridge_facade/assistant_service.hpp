// The bridge service's workspace assistants and members: the assistants (bot accounts) of a
// workspace, making sure they exist, inviting one into a room, and provisioning the workspace's
// members; and the provider's browser origin. Builders, parsers and the operations on the active
// account.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/bridge_workspace/records/assistants_bots.hpp"
#include "matrix_core/bridge_workspace/records/workspace_records.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core {

struct WorkspaceMemberProvisionDto {
  std::string user_id;
  std::string matrix_mxid;
  bool created = false;
};

struct WorkspaceMemberProvisionFailureDto {
  std::string user_id;
  std::string error;
};

struct WorkspaceMembersProvisionDto {
  std::vector<WorkspaceMemberProvisionDto> members;
  std::vector<std::string> skipped_members;
  std::vector<WorkspaceMemberProvisionFailureDto> failures;
};

namespace bridge_workspace {

namespace requests {
CoreResult<AuthedCustomRequest> workspace_assistants_list_request(std::string_view provider,
                                                                  std::string_view workspace_id);
// {"bot_ids": [...]} when a list is given (even an empty one), else {}.
CoreResult<AuthedCustomRequest> workspace_assistants_ensure_request(
    std::string_view provider, std::string_view workspace_id,
    const std::optional<std::vector<std::string>>& bot_ids);
CoreResult<AuthedCustomRequest> workspace_assistant_invite_request(std::string_view provider,
                                                                   std::string_view room_id,
                                                                   std::string_view workspace_id,
                                                                   std::string_view sender);
CoreResult<AuthedCustomRequest> workspace_members_provision_request(std::string_view provider,
                                                                    std::string_view workspace_id);
}  // namespace requests

CoreResult<std::vector<WorkspaceAssistantDto>> parse_workspace_assistants(AuthedResponse answer);
CoreResult<std::vector<WorkspaceAssistantEnsureResultDto>> parse_workspace_assistants_ensure(
    std::string_view body);
CoreResult<WorkspaceAssistantInviteStatus> parse_workspace_assistant_invite(std::string_view body);
// Members without a user id or a Matrix id, and failures without a user id, are left out.
CoreResult<WorkspaceMembersProvisionDto> parse_workspace_members_provision(std::string_view body);

// {"members":[...],"skippedMembers":[...],"failures":[...]}.
std::string provision_json(const WorkspaceMembersProvisionDto& result);

}  // namespace bridge_workspace

// The web origin of the provider's workspace site, asked of its bridge service; none when the
// service names none.
base::Task<CoreResult<std::optional<std::string>>> get_bridge_workspace_browser_origin(
    MatrixCore core, std::string provider);
base::Task<CoreResult<std::vector<WorkspaceAssistantDto>>> list_workspace_assistants(
    MatrixCore core, std::string provider, std::string workspace_id);
// One attempt of at most 20 seconds.
base::Task<CoreResult<std::vector<WorkspaceAssistantEnsureResultDto>>> ensure_workspace_assistants(
    MatrixCore core, std::string provider, std::string workspace_id,
    std::optional<std::vector<std::string>> bot_ids);
base::Task<CoreResult<WorkspaceAssistantInviteStatus>> invite_workspace_assistant(
    MatrixCore core, std::string provider, std::string room_id, std::string workspace_id,
    std::string sender);
base::Task<CoreResult<WorkspaceMembersProvisionDto>> provision_workspace_members(
    MatrixCore core, std::string provider, std::string workspace_id);

}  // namespace matrix_core

// The members' accounts made at the homeserver for a workspace: each with its Matrix id, the
// members the service skipped, and the ones it failed for with its reason.
template <>
struct base::json::Codec<matrix_core::WorkspaceMemberProvisionDto>
    : base::json::Record<matrix_core::WorkspaceMemberProvisionDto> {
  using R = matrix_core::WorkspaceMemberProvisionDto;
  static constexpr std::string_view name = "WorkspaceMemberProvisionDto";
  static constexpr auto fields = Fields{
      field("userId", &R::user_id),
      field("matrixMxid", &R::matrix_mxid),
      field("created", &R::created),
  };
};
extern template struct base::json::Record<matrix_core::WorkspaceMemberProvisionDto>;

template <>
struct base::json::Codec<matrix_core::WorkspaceMemberProvisionFailureDto>
    : base::json::Record<matrix_core::WorkspaceMemberProvisionFailureDto> {
  using R = matrix_core::WorkspaceMemberProvisionFailureDto;
  static constexpr std::string_view name = "WorkspaceMemberProvisionFailureDto";
  static constexpr auto fields = Fields{
      field("userId", &R::user_id),
      field("error", &R::error),
  };
};
extern template struct base::json::Record<matrix_core::WorkspaceMemberProvisionFailureDto>;

template <>
struct base::json::Codec<matrix_core::WorkspaceMembersProvisionDto>
    : base::json::Record<matrix_core::WorkspaceMembersProvisionDto> {
  using R = matrix_core::WorkspaceMembersProvisionDto;
  static constexpr std::string_view name = "WorkspaceMembersProvisionDto";
  static constexpr auto fields = Fields{
      field("members", &R::members),
      field("skippedMembers", &R::skipped_members),
      field("failures", &R::failures),
  };
};
extern template struct base::json::Record<matrix_core::WorkspaceMembersProvisionDto>;

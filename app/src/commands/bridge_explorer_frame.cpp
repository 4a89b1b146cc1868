#include "bridge_explorer_frame.hpp"

#include <fmt/format.h>

#include "app/ipc/error_object.hpp"
#include "base/text/text.hpp"

namespace app::commands::bridge_explorer {

using matrix_core::CoreError;

std::expected<WorkspaceArgs, std::string> read_workspace(const ipc::Call& call) {
  WorkspaceArgs args;
  auto provider = call.args.required<std::string>("provider");
  if (!provider) return ipc::fail_text(provider.error());
  auto workspace = call.args.required<std::string>("workspaceId");
  if (!workspace) return ipc::fail_text(workspace.error());
  args.provider = std::move(*provider);
  args.workspace_id = std::move(*workspace);
  return args;
}

std::expected<void, std::string> read_context(const ipc::Call& call, WorkspaceArgs& args) {
  auto& c = args.context;
  const std::pair<const char*, std::optional<std::string>*> keys[] = {
      {"roomId", &c.room_id},
      {"conversationId", &c.conversation_id},
      {"sourceType", &c.source_type},
      {"sourceId", &c.source_id},
      {"tunnelId", &c.tunnel_id},
      {"source", &c.source},
      {"executionEnvironmentId", &c.execution_environment_id},
  };
  for (const auto& [key, field] : keys) {
    auto value = call.args.optional<std::string>(key);
    if (!value) return ipc::fail_text(value.error());
    *field = std::move(*value);
  }
  return {};
}

std::expected<PathCall, std::string> read_path_call(const ipc::Call& call) {
  auto workspace = read_workspace(call);
  if (!workspace) return std::unexpected(workspace.error());
  auto path = call.args.required<std::string>("path");
  if (!path) return ipc::fail_text(path.error());
  if (auto context = read_context(call, *workspace); !context) {
    return std::unexpected(context.error());
  }
  return PathCall{std::move(*workspace), std::move(*path)};
}

matrix_core::CoreResult<matrix_core::AuthedCustomRequest> file_request(const PathCall& call,
                                                                       std::string_view action,
                                                                       bool external) {
  namespace requests = matrix_core::bridge_workspace::requests;
  const auto& ws = call.workspace;
  if (external) {
    return requests::bridge_workspace_external_file_request_with_context(
        ws.provider, ws.workspace_id, action, call.path, ws.context);
  }
  return requests::bridge_workspace_request_with_context(ws.provider, ws.workspace_id, action,
                                                         call.path, ws.context);
}

bool takes_direct_route(const WorkspaceArgs& args) {
  const auto& type = args.context.source_type;
  return type && (*type == "wexel" || *type == "tovra");
}

std::unexpected<std::string> direct_route_unavailable(std::string_view label) {
  return core_failure(CoreError::invalid_argument(
      fmt::format("{}: the platform's own file access is not available", label)));
}

base::Task<std::expected<matrix_core::AuthedResponse, std::string>> send(
    const ActiveCall& active, matrix_core::AuthedCustomRequest request, std::string label,
    std::uint64_t max_body, std::optional<std::chrono::milliseconds> timeout,
    std::optional<CoreError> over_limit) {
  auto sending =
      matrix_core::send_with_reauth(active.active.client, std::move(request), max_body, timeout);
  auto answered = co_await std::move(sending);
  if (!answered) {
    if (answered.error().kind == matrix_core::AuthedSendError::Kind::NoAccessToken) {
      co_return core_failure(CoreError::not_logged_in());
    }
    if (over_limit && answered.error().kind == matrix_core::AuthedSendError::Kind::ReadFailed) {
      co_return core_failure(*over_limit);
    }
    co_return core_failure(CoreError::matrix(fmt::format("{}: {}", label, answered.error().cause)));
  }
  if (answered->status < 200 || answered->status > 299) {
    std::string body = base::text::to_valid_utf8(answered->body);
    co_return core_failure(CoreError::matrix(
        fmt::format("{}: the server returned an error: [{}] {}", label, answered->status, body)));
  }
  co_return std::move(*answered);
}

base::Task<std::expected<matrix_core::AuthedResponse, std::string>> read_file(
    std::shared_ptr<ipc::Call> call, PathCall args, FileRead read) {
  if (!read.external && takes_direct_route(args.workspace)) {
    co_return direct_route_unavailable(read.label);
  }
  auto taking = active_call(*call);
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(active.error());
  auto request = file_request(args, read.endpoint, read.external);
  if (!request) co_return core_failure(request.error());
  auto sending = send(*active, std::move(*request), std::move(read.label), read.max_body,
                      read.timeout, std::move(read.over_limit));
  co_return co_await std::move(sending);
}

}  // namespace app::commands::bridge_explorer

template struct base::json::Record<app::commands::bridge_explorer_contract::PathRequest>;
template struct base::json::Record<app::commands::bridge_explorer_contract::SearchRequest>;
template struct base::json::Record<app::commands::bridge_explorer_contract::GitStatusRequest>;
template struct base::json::Record<app::commands::bridge_explorer_contract::SettingsRequest>;
template struct base::json::Record<app::commands::bridge_explorer_contract::WriteContentRequest>;
template struct base::json::UntaggedEnum<app::commands::bridge_explorer_contract::ExplorerSettings>;

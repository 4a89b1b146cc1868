/*
 * Turns a command's arguments into a workspace and path, and fetches one answer for them over one
 * of two routes. read_file picks the route: platform workspaces go through read_direct with the
 * core's session, everything else becomes a request that send passes through the active client.
 * send splits again by label, giving file transfers to the client's single-attempt send and the
 * rest to the re-authenticating one. Failures leave as IPC error text, so callers pass them on
 * unchanged.
 */
#include "bridge_explorer_frame.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/ipc/error_object.hpp"
#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "matrix_core/client/bridge_facade/workspace_file_errors.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/error.hpp"

namespace app::commands::bridge_explorer {

using matrix_core::CoreError;

// Fills the two leading ids and leaves the context empty until read_context runs. The provider is
// read first, so its error is the one reported when both are bad.
std::expected<BridgeWorkspaceContext, std::string> read_workspace(const ipc::Call& call) {
  BridgeWorkspaceContext args;
  auto provider = call.args.required<std::string>("provider");
  if (!provider) return ipc::fail_text(provider.error());
  auto workspace = call.args.required<std::string>("workspaceId");
  if (!workspace) return ipc::fail_text(workspace.error());
  args.provider = std::move(*provider);
  args.workspace_id = std::move(*workspace);
  return args;
}

std::expected<void, std::string> read_context(const ipc::Call& call, BridgeWorkspaceContext& args) {
  auto& c = args.context;
  // Pairs each argument name with a pointer into the caller's struct, so the loop writes straight
  // into `args`. A new context key needs a row here to be read.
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
    // Fields before the failing key are already stored by now, so a caller must drop `args` on an
    // error, as read_path_call does.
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
  // Read after the path, so a bad path is reported ahead of a bad context key. The error text was
  // already formed by fail_text and is not wrapped again.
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
  // Both builders take the same values and differ in the endpoint family they address. Nothing is
  // sent here; a refusal by the builder comes back as the error.
  if (external) {
    return requests::bridge_workspace_external_file_request_with_context(
        ws.provider, ws.workspace_id, action, call.path, ws.context);
  }
  return requests::bridge_workspace_request_with_context(ws.provider, ws.workspace_id, action,
                                                         call.path, ws.context);
}

bool takes_direct_route(const BridgeWorkspaceContext& args) {
  const auto& type = args.context.source_type;
  // An absent source type means the bridge route, and so does any other spelling, such as "Wexel".
  // A true result also guarantees that source_type holds a value, which read_direct relies on.
  return type && (*type == "wexel" || *type == "tovra");
}

base::Task<
    std::expected<matrix_core::client::workspace_files_direct::DirectFileResponse, std::string>>
read_direct(const matrix_core::MatrixCore& core, BridgeWorkspaceContext workspace,
            std::string action, std::string path, std::optional<std::string> keyword,
            std::optional<std::uint64_t> max_bytes, std::optional<CoreError> over_limit) {
  namespace wfd = matrix_core::client::workspace_files_direct;
  const auto api =
      matrix_core::platform_api::PlatformClient::for_core(core, core.platform_sessions());
  // Dereferenced without a check, so callers must have passed takes_direct_route first. Copied
  // before the call below moves the whole context away.
  std::string platform = *workspace.context.source_type;
  auto reading = wfd::direct_readonly_file_request(
      api, std::move(platform), std::move(workspace.workspace_id), std::move(action),
      std::move(path), std::move(keyword), std::move(workspace.context), max_bytes);
  auto file = co_await std::move(reading);
  if (!file) {
    // The caller's own limit, lower than the platform route's, was what the body passed.
    if (over_limit && max_bytes && *max_bytes < wfd::kMaxFileBytes &&
        file.error().kind() == CoreError::Kind::Matrix && file.error().text().starts_with("[413]")) {
      // For example, a window limit of 1000 arrives here as max_bytes 1001; a "[413]" error is
      // then told as the caller's own refusal. With max_bytes at or above kMaxFileBytes the
      // route's own error is kept instead. The test reads the start of the error text, so
      // rewording that text would disable it.
      co_return core_failure(*over_limit);
    }
    co_return core_failure(file.error());
  }
  co_return std::move(*file);
}

namespace {

// The labels of the file transfers: their failures are told by the facade's transfer error.
bool is_file_transfer(std::string_view label) {
  // Compared with the whole label, so these strings must match what the commands pass. A label
  // changed on one side alone would take the re-authenticating send, which yields no content type
  // and words failures differently.
  static constexpr std::string_view kTransfers[] = {
      "bridge workspace download", "bridge workspace content", "bridge workspace preview",
      "bridge workspace external download", "bridge workspace external content"};
  return std::find(std::begin(kTransfers), std::end(kTransfers), label) != std::end(kTransfers);
}

// A file transfer goes through the Matrix client's own send: one attempt (the library sends it
// no second time), the transfer's time limit, and the library's renewal of an expired token.
base::Task<std::expected<ExplorerAnswer, std::string>> send_transfer(
    const ActiveCall& active, matrix_core::AuthedCustomRequest request, std::string label,
    std::uint64_t max_body, std::optional<std::chrono::milliseconds> timeout,
    std::optional<CoreError> over_limit) {
  mxc::api::RequestOptions options;
  options.timeout = timeout;
  options.max_body_size = max_body;
  options.idempotent = false;
  auto sending = active.active.client->api().send_request(
      matrix_core::AuthedCustomRawRequest{std::move(request)}, options);
  auto answered = co_await std::move(sending);
  if (!answered) {
    // Without `over_limit`, a body that is too large falls through to the labelled transfer error
    // below.
    if (over_limit && answered.error().has_transport(mxc::TransportKind::BodyTooLarge)) {
      co_return core_failure(*over_limit);
    }
    co_return core_failure(matrix_core::client::bridge_facade::bridge_workspace_file_request_error(
        label, answered.error()));
  }
  // No status check is needed as in `send`: the client has already turned an error answer into a
  // failure.
  co_return ExplorerAnswer{.status = answered->status,
                           .body = std::move(answered->body),
                           .content_type = std::move(answered->content_type)};
}

}  // namespace

base::Task<std::expected<ExplorerAnswer, std::string>> send(
    const ActiveCall& active, matrix_core::AuthedCustomRequest request, std::string label,
    std::uint64_t max_body, std::optional<std::chrono::milliseconds> timeout,
    std::optional<CoreError> over_limit) {
  // The label is both the error prefix and the route switch, so it is tested before being moved.
  if (is_file_transfer(label)) {
    auto transferring = send_transfer(active, std::move(request), std::move(label), max_body,
                                      timeout, std::move(over_limit));
    co_return co_await std::move(transferring);
  }
  auto sending =
      matrix_core::send_with_reauth(active.active.client, std::move(request), max_body, timeout);
  auto answered = co_await std::move(sending);
  if (!answered) {
    // Told as the plain not-logged-in error without the label, since no request could be made.
    if (answered.error().kind == matrix_core::AuthedSendError::Kind::NoAccessToken) {
      co_return core_failure(CoreError::not_logged_in());
    }
    if (over_limit && answered.error().kind == matrix_core::AuthedSendError::Kind::ReadFailed) {
      co_return core_failure(*over_limit);
    }
    co_return core_failure(CoreError::matrix(fmt::format("{}: {}", label, answered.error().cause)));
  }
  // 200 to 299 pass; a 304 or a 404 becomes an error holding the status and the body.
  if (answered->status < 200 || answered->status > 299) {
    // The body may hold arbitrary bytes, and the error text must be valid UTF-8.
    std::string body = base::text::to_valid_utf8(answered->body);
    co_return core_failure(CoreError::matrix(
        fmt::format("{}: the server returned an error: [{}] {}", label, answered->status, body)));
  }
  co_return ExplorerAnswer{
      .status = answered->status, .body = std::move(answered->body), .content_type = std::nullopt};
}

base::Task<std::expected<ExplorerAnswer, std::string>> read_file(std::shared_ptr<ipc::Call> call,
                                                                 PathCall args, FileRead read) {
  // `external` wins over the source type: a file outside the tree goes to the bridge even for a
  // "wexel" workspace.
  if (!read.external && takes_direct_route(args.workspace)) {
    auto core = core_of(*call);
    if (!core) co_return std::unexpected(core.error());
    // The endpoint name serves as the action here. The label, timeout and bridge_max_body play no
    // part on this route.
    auto reading = read_direct(*core, std::move(args.workspace), std::move(read.endpoint),
                               std::move(args.path), std::nullopt, read.max_body,
                               std::move(read.over_limit));
    auto file = co_await std::move(reading);
    if (!file) co_return std::unexpected(file.error());
    // A failed read has returned above, so success is reported as a fixed 200.
    co_return ExplorerAnswer{.status = 200,
                             .body = std::move(file->response.body),
                             .content_type = std::move(file->response.content_type)};
  }
  // The client is taken before the request is built, so a missing client is reported ahead of a
  // refused path.
  auto taking = active_call(*call);
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(active.error());
  auto request = file_request(args, read.endpoint, read.external);
  if (!request) co_return core_failure(request.error());
  // With a window limit of 1000 the preview sets max_body to 1001 but bridge_max_body to
  // 536870912, so a long error answer is still read whole. The caller then compares the file with
  // 1000 itself.
  auto sending = send(*active, std::move(*request), std::move(read.label),
                      read.bridge_max_body.value_or(read.max_body), read.timeout,
                      std::move(read.over_limit));
  // Awaited here because `send` holds `active` by reference, and this frame must outlive the
  // request.
  co_return co_await std::move(sending);
}

}  // namespace app::commands::bridge_explorer

// Placed after the namespace closes, since these instantiate templates of base::json, which
// app::commands::bridge_explorer does not enclose.
template struct base::json::Record<app::commands::bridge_explorer_contract::PathRequest>;
template struct base::json::Record<app::commands::bridge_explorer_contract::SearchRequest>;
template struct base::json::Record<app::commands::bridge_explorer_contract::GitStatusRequest>;
template struct base::json::Record<app::commands::bridge_explorer_contract::SettingsRequest>;
template struct base::json::Record<app::commands::bridge_explorer_contract::WriteContentRequest>;
template struct base::json::UntaggedEnum<app::commands::bridge_explorer_contract::ExplorerSettings>;

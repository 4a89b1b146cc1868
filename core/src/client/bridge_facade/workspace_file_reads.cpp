// A workspace file's text or bytes, from its platform or from its bridge.
#include <fmt/format.h>

#include "base/text/text.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/bridge_workspace/explorer_answers.hpp"
#include "matrix_core/client/bridge_facade/workspace_file_errors.hpp"
#include "matrix_core/client/bridge_facade/workspace_files.hpp"
#include "matrix_core/platform_api/direct_file_request.hpp"
#include "matrix_core/platform_api/platform_client.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core {
namespace {

namespace bw = bridge_workspace;
namespace wfd = client::workspace_files_direct;

// Ten minutes for a transfer through the bridge; the direct route is handed no timeout here.
constexpr std::chrono::milliseconds kTransferTimeout{600'000};
// 512 × 2^20 = 536,870,912 bytes, the default ceiling for a download on either route.
constexpr std::uint64_t kFileAnswerLimit = 512ull << 20;

// The match is exact and case-sensitive, and a context without a source type goes to the bridge. A
// true result also guarantees that source_type is set, which read_direct relies on.
bool takes_direct_route(const bw::BridgeWorkspaceRequestContext& context) {
  const auto& type = context.source_type;
  return type && (*type == "wexel" || *type == "tovra");
}

// Call this only after takes_direct_route has accepted the context, because source_type is
// dereferenced without a check.
base::Task<CoreResult<BridgeWorkspaceFileBytes>> read_direct(
    MatrixCore core, std::string workspace_id, std::string action, std::string path,
    bw::BridgeWorkspaceRequestContext context, WorkspaceFileReadLimits limits) {
  const auto api = platform_api::PlatformClient::for_core(core, core.platform_sessions());
  // Copied out first, since the context itself is moved into the request below.
  std::string platform = *context.source_type;
  auto reading = wfd::direct_readonly_file_request(
      api, std::move(platform), std::move(workspace_id), std::move(action), std::move(path),
      std::nullopt, std::move(context), limits.direct_max_bytes);
  auto file = co_await std::move(reading);
  if (!file) {
    // The caller's own limit, lower than the platform route's, was what the body passed.
    if (limits.over_limit && limits.direct_max_bytes < wfd::kMaxFileBytes &&
        file.error().kind() == CoreError::Kind::Matrix &&
        file.error().text().starts_with("[413]")) {
      co_return std::unexpected(*limits.over_limit);
    }
    co_return std::unexpected(std::move(file.error()));
  }
  co_return BridgeWorkspaceFileBytes{.bytes = std::move(file->response.body),
                                     .content_type = std::move(file->response.content_type)};
}

base::Task<CoreResult<BridgeWorkspaceFileBytes>> read_from_bridge(
    MatrixCore core, std::string provider, std::string workspace_id, std::string action,
    std::string path, bw::BridgeWorkspaceRequestContext context, std::string label,
    WorkspaceFileReadLimits limits) {
  // The client is obtained before the request is built, so having no active client is reported
  // ahead of a bad provider or path.
  auto taking = core.active_client();
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto request = bw::requests::bridge_workspace_request_with_context(provider, workspace_id, action,
                                                                     path, context);
  if (!request) co_return std::unexpected(std::move(request.error()));
  // One attempt: the library sends it no second time of its own.
  mxc::api::RequestOptions options;
  options.timeout = kTransferTimeout;
  // Going over this size fails the send with BodyTooLarge, which is handled separately below.
  options.max_body_size = limits.bridge_max_bytes;
  options.idempotent = false;
  auto sending =
      active->client->api().send_request(AuthedCustomRawRequest{std::move(*request)}, options);
  auto answered = co_await std::move(sending);
  if (!answered) {
    // Without an over_limit error, a body that is too large falls through to the labelled error
    // like other failures.
    if (limits.over_limit && answered.error().has_transport(mxc::TransportKind::BodyTooLarge)) {
      co_return std::unexpected(*limits.over_limit);
    }
    co_return std::unexpected(
        client::bridge_facade::bridge_workspace_file_request_error(label, answered.error()));
  }
  co_return BridgeWorkspaceFileBytes{.bytes = std::move(answered->body),
                                     .content_type = std::move(answered->content_type)};
}

}  // namespace

// With no over_limit set, a file that is too large surfaces as the route's ordinary error. The two
// routes have separate ceilings here, unlike the download defaults.
WorkspaceFileReadLimits default_content_limits() {
  return {.direct_max_bytes = wfd::kMaxFileBytes,
          .bridge_max_bytes = bw::kContentAnswerLimit,
          .over_limit = std::nullopt};
}

WorkspaceFileReadLimits default_download_limits() {
  return {.direct_max_bytes = kFileAnswerLimit,
          .bridge_max_bytes = kFileAnswerLimit,
          .over_limit = std::nullopt};
}

// The two routes answer in different shapes. The direct one returns the file's raw bytes, which
// are checked and handed over as they are, while the bridge's body is an answer from which
// parse_bridge_workspace_text extracts the text.
base::Task<CoreResult<std::string>> get_bridge_workspace_file_content(
    MatrixCore core, std::string provider, std::string workspace_id, std::string path,
    bw::BridgeWorkspaceRequestContext context, WorkspaceFileReadLimits limits) {
  if (takes_direct_route(context)) {
    auto reading = read_direct(std::move(core), std::move(workspace_id), "content", std::move(path),
                               std::move(context), std::move(limits));
    auto file = co_await std::move(reading);
    if (!file) co_return std::unexpected(std::move(file.error()));
    // The result is a string meant to hold text, so a binary file fails here instead of passing on
    // invalid UTF-8.
    if (auto valid = base::text::validate_utf8(file->bytes); !valid) {
      co_return std::unexpected(
          CoreError::matrix("workspace file content is not utf-8: " + valid.error().message));
    }
    co_return std::move(file->bytes);
  }
  auto reading = read_from_bridge(std::move(core), std::move(provider), std::move(workspace_id),
                                  "content", std::move(path), std::move(context),
                                  "bridge workspace content", std::move(limits));
  auto file = co_await std::move(reading);
  if (!file) co_return std::unexpected(std::move(file.error()));
  co_return bw::parse_bridge_workspace_text(file->bytes);
}

// Takes the same route choice as the content read, but returns the body untouched with its content
// type, so binary files pass without a UTF-8 check.
base::Task<CoreResult<BridgeWorkspaceFileBytes>> download_bridge_workspace_file(
    MatrixCore core, std::string provider, std::string workspace_id, std::string path,
    bw::BridgeWorkspaceRequestContext context, WorkspaceFileReadLimits limits) {
  if (takes_direct_route(context)) {
    auto reading = read_direct(std::move(core), std::move(workspace_id), "download",
                               std::move(path), std::move(context), std::move(limits));
    co_return co_await std::move(reading);
  }
  auto reading = read_from_bridge(std::move(core), std::move(provider), std::move(workspace_id),
                                  "download", std::move(path), std::move(context),
                                  "bridge workspace download", std::move(limits));
  co_return co_await std::move(reading);
}

}  // namespace matrix_core

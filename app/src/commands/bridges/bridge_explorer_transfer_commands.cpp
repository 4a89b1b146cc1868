// The bridge explorer's file transfers: one file of a workspace fetched as a preview or as a
// download and answered to the window, as raw bytes or as a JSON object of its bytes and content
// type (bridge_explorer_file_contract.hpp). The size limit the window gives bounds the transfer
// itself: a longer answer is not read.
#include <chrono>

#include "app/commands/bridges/bridge_explorer_commands.hpp"
#include "app/commands/bridges/bridge_explorer_file_contract.hpp"
#include "app/ipc/error_object.hpp"
#include "bridge_explorer_frame.hpp"
#include "matrix_core/bridge_workspace/explorer_answers.hpp"
#include "matrix_core/client/bridge_facade/workspace_files.hpp"

namespace app::commands {
namespace {

using matrix_core::CoreError;
namespace bw = matrix_core::bridge_workspace;

constexpr std::chrono::milliseconds kTransferTimeout{600'000};
// The largest file answered at all, on either route (it is held in memory); the window's own
// limit may be lower.
constexpr std::uint64_t kFileAnswerLimit = 512ull << 20;

CoreError too_large() {
  return CoreError::invalid_argument("PREVIEW_TOO_LARGE");
}

using bridge_explorer_file_contract::FileBytes;
using bridge_explorer_file_contract::TransferAnswer;
using bridge_explorer_file_contract::TransferRequest;

// A fetched workspace file: its bytes and the content type that came with them.
struct BridgeWorkspaceFile {
  std::string bytes;
  std::optional<std::string> content_type;
};

BridgeWorkspaceFile workspace_file_of(bridge_explorer::ExplorerAnswer answer) {
  return {.bytes = std::move(answer.body), .content_type = std::move(answer.content_type)};
}

// The file as the window reads it: the bytes themselves (handed to the call), or the file as JSON
// with its content type.
ipc::Reply<TransferAnswer> bridge_file_response(ipc::Call& call, BridgeWorkspaceFile file,
                                                bool binary,
                                                std::optional<std::uint64_t> max_bytes) {
  if (max_bytes && file.bytes.size() > *max_bytes) return core_failure(too_large());
  if (binary) {
    call.bytes_answer = shell::Bytes(file.bytes.begin(), file.bytes.end());
    return TransferAnswer(ipc::BytesAnswer{});
  }
  FileBytes out;
  out.bytes.assign(file.bytes.begin(), file.bytes.end());
  if (file.content_type && matrix_core::is_visible_header_value(*file.content_type)) {
    out.content_type = std::move(*file.content_type);
  }
  return TransferAnswer(std::move(out));
}

base::Task<ipc::Reply<TransferAnswer>> fetch_file(std::shared_ptr<ipc::Call> call,
                                                  TransferRequest request, std::string endpoint,
                                                  bool external, std::string label) {
  const bool binary = request.binary.value_or(false);
  const std::optional<std::uint64_t> max_bytes = request.max_bytes;
  bridge_explorer::PathCall args{bridge_explorer::workspace_of(request), std::move(request.path)};
  // On the platform route one byte past the window's limit is enough to know the file is too
  // long. The bridge's answer is read whole: an error answer longer than the window's limit is
  // still the service's error.
  std::uint64_t limit = kFileAnswerLimit;
  if (max_bytes && *max_bytes < limit) limit = *max_bytes + 1;
  std::optional<CoreError> over;
  if (max_bytes) over = too_large();
  auto sending = bridge_explorer::read_file(call, std::move(args),
                                            {.endpoint = std::move(endpoint),
                                             .external = external,
                                             .label = std::move(label),
                                             .max_body = limit,
                                             .timeout = kTransferTimeout,
                                             .over_limit = std::move(over),
                                             .bridge_max_body = kFileAnswerLimit});
  auto file = co_await std::move(sending);
  if (!file) co_return std::unexpected(file.error());
  co_return bridge_file_response(*call, workspace_file_of(std::move(*file)), binary, max_bytes);
}

base::Task<ipc::Reply<TransferAnswer>> bridge_explorer_preview_file(std::shared_ptr<ipc::Call> call,
                                                                    TransferRequest request) {
  auto fetching =
      fetch_file(std::move(call), std::move(request), "preview", false, "bridge workspace preview");
  co_return co_await std::move(fetching);
}

// A file of the workspace's own tree, fetched by the core from its platform or its bridge. On the
// platform route one byte past the window's limit is enough to know the file is too long; the
// bridge's answer is read whole.
base::Task<ipc::Reply<TransferAnswer>> bridge_explorer_download_file(
    std::shared_ptr<ipc::Call> call, TransferRequest request) {
  const bool binary = request.binary.value_or(false);
  const std::optional<std::uint64_t> max_bytes = request.max_bytes;
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto workspace = bridge_explorer::workspace_of(request);
  matrix_core::WorkspaceFileReadLimits limits = matrix_core::default_download_limits();
  if (max_bytes && *max_bytes < limits.direct_max_bytes) limits.direct_max_bytes = *max_bytes + 1;
  if (max_bytes) limits.over_limit = too_large();
  auto downloading = matrix_core::download_bridge_workspace_file(
      std::move(*core), std::move(workspace.provider), std::move(workspace.workspace_id),
      std::move(request.path), std::move(workspace.context), std::move(limits));
  auto file = co_await std::move(downloading);
  if (!file) co_return core_failure(file.error());
  co_return bridge_file_response(*call,
                                 BridgeWorkspaceFile{.bytes = std::move(file->bytes),
                                                     .content_type = std::move(file->content_type)},
                                 binary, max_bytes);
}

base::Task<ipc::Reply<TransferAnswer>> bridge_explorer_download_external_file(
    std::shared_ptr<ipc::Call> call, TransferRequest request) {
  auto fetching = fetch_file(std::move(call), std::move(request), "download", true,
                             "bridge workspace external download");
  co_return co_await std::move(fetching);
}

}  // namespace

void register_bridge_explorer_transfer_commands(ipc::CommandTable& table) {
  namespace contract = bridge_explorer_file_contract;
  table.add(contract::kPreviewFile, bridge_explorer_preview_file);
  table.add(contract::kDownloadFile, bridge_explorer_download_file);
  table.add(contract::kDownloadExternalFile, bridge_explorer_download_external_file);
}

}  // namespace app::commands

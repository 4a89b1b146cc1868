// The local files the user picks for upload into a bridge workspace: each must have been chosen in
// the shell's file dialog, and is checked (a regular file, links resolved, a UTF-8 name) and
// registered under a new selection id, by which alone the window refers to it later; its local
// path stays in the application.
#include <filesystem>
#include <system_error>

#include "app/commands/bridges/bridge_explorer_commands.hpp"
#include "app/commands/bridges/bridge_explorer_file_contract.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/commands/core/core_call.hpp"
#include "app/ipc/error_object.hpp"
#include "base/runtime/blocking.hpp"
#include "base/text/text.hpp"
#include "shell/api/picked_files.hpp"

namespace app::commands {
namespace {

using bridge_explorer_file_contract::LocalFileDescription;
using matrix_core::CoreError;
using matrix_core::CoreResult;

struct DescribedFile {
  BridgeExplorerLocalFile file;
  std::uint64_t size = 0;
};

CoreResult<DescribedFile> describe(const std::string& sent) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(std::filesystem::path(sent), ec);
  if (ec) return std::unexpected(CoreError::storage("resolve upload file path: " + ec.message()));
  auto status = std::filesystem::status(canonical, ec);
  if (ec) return std::unexpected(CoreError::storage("read upload file metadata: " + ec.message()));
  if (!std::filesystem::is_regular_file(status)) {
    return std::unexpected(CoreError::invalid_argument("upload source is not a regular file: " +
                                                       base::text::to_valid_utf8(sent)));
  }
  std::uint64_t size = std::filesystem::file_size(canonical, ec);
  if (ec) return std::unexpected(CoreError::storage("read upload file metadata: " + ec.message()));
  std::string name = canonical.filename().string();
  if (name.empty() || !base::text::is_valid_utf8(name)) {
    return std::unexpected(CoreError::invalid_argument("upload filename is invalid"));
  }
  return DescribedFile{{std::move(canonical), std::move(name), {}}, size};
}

base::Task<ipc::Reply<std::vector<LocalFileDescription>>> bridge_explorer_describe_local_files(
    std::shared_ptr<ipc::Call> call, bridge_explorer_file_contract::DescribeLocalFilesRequest request) {
  auto state = call->state<AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  const std::vector<std::string>& paths = request.paths;
  auto picks = call->app.state<shell::PickedFiles>();
  auto describing = base::blocking([paths, picks]() -> CoreResult<std::vector<DescribedFile>> {
    std::vector<DescribedFile> out;
    for (const auto& path : paths) {
      // Only a file the user chose in the file dialog may be read for an upload.
      if (!picks || !picks->contains(path)) {
        return std::unexpected(CoreError::invalid_argument(
            "upload source was not chosen in the file dialog: " + base::text::to_valid_utf8(path)));
      }
      auto described = describe(path);
      if (!described) return std::unexpected(std::move(described.error()));
      out.push_back(std::move(*described));
    }
    return out;
  });
  auto described = co_await std::move(describing);
  // The first failing path registers nothing, also for the paths before it.
  if (!described) co_return core_failure(described.error());
  std::vector<BridgeExplorerLocalFile> files;
  for (const auto& d : *described) files.push_back(d.file);
  auto ids =
      (*state)->workspace_upload_selections.add(std::move(files), std::chrono::steady_clock::now());
  if (!ids) co_return core_failure(ids.error());
  std::vector<LocalFileDescription> out;
  out.reserve(described->size());
  for (std::size_t i = 0; i < described->size(); ++i) {
    out.push_back({.selection_id = std::move((*ids)[i]),
                   .path = base::text::to_valid_utf8(paths[i]),
                   .name = (*described)[i].file.name,
                   .size = (*described)[i].size});
  }
  co_return out;
}

}  // namespace

void register_bridge_explorer_local_file_commands(ipc::CommandTable& table) {
  table.add(bridge_explorer_file_contract::kDescribeLocalFiles, bridge_explorer_describe_local_files);
}

}  // namespace app::commands

#include "app/commands/people/search_media_commands.hpp"

#include "app/commands/core/app_state.hpp"
#include "app/commands/people/search_media_contract.hpp"
#include "app/ipc/error_object.hpp"
#include "base/runtime/blocking.hpp"
#include "matrix_core/message_search/search_records.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using search_media_contract::ResolveCachedSearchMediaCall;

base::Task<ipc::Reply<std::vector<std::optional<std::string>>>>
matrix_resolve_cached_search_media(std::shared_ptr<Call> call,
                                   ResolveCachedSearchMediaCall call_request) {
  auto& request = call_request.request;
  auto state = call->state<AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  auto core = (*state)->running_core();
  if (!core) co_return std::unexpected(ipc::error_object_json(core.error()));

  // Each item as the attachment's whole file would be stored: its media key takes the URI, the
  // file name and the MIME type.
  std::vector<matrix_core::MessageMediaKey> keys;
  keys.reserve(request.items.size());
  for (auto& item : request.items) {
    keys.push_back({std::move(item.mxc_uri), matrix_core::media_store::MediaFormat::file(),
                    item.created_at_ms, std::move(item.mimetype), std::move(item.filename)});
  }
  const matrix_core::MatrixCore* matrix = *core;
  // Awaited as a named task (see "Coroutines and GCC 12" in docs/conventions.md).
  auto lookup = base::blocking(
      [matrix, keys = std::move(keys)] { return matrix->cached_message_media_paths(keys); });
  auto paths = co_await std::move(lookup);
  if (!paths) co_return std::unexpected(ipc::error_object_json(paths.error()));
  co_return std::move(*paths);
}

}  // namespace

void register_search_media_commands(ipc::CommandTable& table) {
  table.add(search_media_contract::kResolveCachedSearchMedia, matrix_resolve_cached_search_media);
}

}  // namespace app::commands

template struct base::json::Record<app::commands::search_media_contract::ResolveCachedSearchMediaCall>;

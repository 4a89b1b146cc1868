/*
 * Handles two download commands that hand a decoded request to the core and answer with the
 * resulting string as JSON. Each coroutine reads its request argument, obtains the core for the
 * call, awaits the facade's download and passes the result through core_outcome. The registration
 * function binds both to their command names.
 */
#include "app/commands/message_media_commands.hpp"

#include "app/ipc/error_object.hpp"
#include "base/json/codec.hpp"
#include "core_call.hpp"
#include "matrix_core/client/ui_facade/ui_facade.hpp"
#include "matrix_core/dto/message_media_requests.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Outcome;
namespace facade = matrix_core::client;

// Handed to core_outcome as the converter for the string inside a successful result.
std::string path_json(const std::string& path) {
  return base::json::to_json(path);
}

base::Task<Outcome> matrix_download_message_thumbnail(std::shared_ptr<Call> call) {
  auto request = call->args.required<matrix_core::DownloadMessageThumbnailRequest>("request");
  if (!request) co_return ipc::fail_text(request.error());
  // The core is sought only after the request was read, so a bad argument is reported even if
  // core_of would fail too.
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto downloading = facade::download_message_thumbnail(*core, std::move(*request));
  co_return ipc::core_outcome(co_await std::move(downloading), path_json);
}

base::Task<Outcome> matrix_download_message_media(std::shared_ptr<Call> call) {
  auto request = call->args.required<matrix_core::DownloadMessageMediaRequest>("request");
  if (!request) co_return ipc::fail_text(request.error());
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto downloading = facade::download_message_media(*core, std::move(*request));
  co_return ipc::core_outcome(co_await std::move(downloading), path_json);
}

}  // namespace

void register_message_media_commands(ipc::CommandTable& table) {
  table.add_async("matrix_download_message_thumbnail", matrix_download_message_thumbnail);
  table.add_async("matrix_download_message_media", matrix_download_message_media);
}

}  // namespace app::commands

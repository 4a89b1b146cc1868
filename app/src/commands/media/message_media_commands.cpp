/*
 * Runs the two message download commands, thumbnail and full media, as coroutines. Each takes the
 * core from its call, passes the unwrapped request to the client facade, suspends until the
 * download ends and turns the outcome into the command's text reply.
 */
#include "app/commands/media/message_media_commands.hpp"

#include "app/commands/core/core_call.hpp"
#include "app/commands/media/message_media_contract.hpp"
#include "matrix_core/client/ui_facade/ui_facade.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using namespace message_media_contract;
namespace facade = matrix_core::client;

// The call is held by shared_ptr and the request by value, so both stay alive in the coroutine
// frame while the download is suspended.
base::Task<ipc::Reply<std::string>> matrix_download_message_thumbnail(
    std::shared_ptr<Call> call, DownloadThumbnailRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto downloading = facade::download_message_thumbnail(*core, std::move(request.request));
  co_return core_reply(co_await std::move(downloading));
}

base::Task<ipc::Reply<std::string>> matrix_download_message_media(std::shared_ptr<Call> call,
                                                                  DownloadMediaRequest request) {
  auto core = core_of(*call);
  if (!core) co_return std::unexpected(core.error());
  auto downloading = facade::download_message_media(*core, std::move(request.request));
  co_return core_reply(co_await std::move(downloading));
}

}  // namespace

void register_message_media_commands(ipc::CommandTable& table) {
  table.add(kDownloadMessageThumbnail, matrix_download_message_thumbnail);
  table.add(kDownloadMessageMedia, matrix_download_message_media);
}

}  // namespace app::commands

// An explicit instantiation must stand in a namespace that encloses its template, so these follow
// the end of app::commands.
template struct base::json::Record<app::commands::message_media_contract::DownloadMediaRequest>;
template struct base::json::Record<app::commands::message_media_contract::DownloadThumbnailRequest>;

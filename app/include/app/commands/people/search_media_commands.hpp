#pragma once
// matrix_resolve_cached_search_media: which attachments of message search results are on disk
// already, by the active account's media store and its download index. Nothing is downloaded.
// One index query and one file check per item, so the lookup runs on the blocking pool.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_search_media_commands(ipc::CommandTable& table);

}  // namespace app::commands

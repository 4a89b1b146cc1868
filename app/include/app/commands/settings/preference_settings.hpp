#pragma once
// The user's preferences as IPC commands: per preference a getter, answering the resolved value,
// and a setter, which writes through the settings store, reads the stored value back and
// broadcasts that value as the preference's `settings:*-changed` event, so that every window
// follows the change. A failed broadcast never fails a setter; a store that cannot be opened or
// saved fails it with the store's `Storage` error, and nothing is broadcast then.
//
// The store is a file: every command reads and writes it on the blocking pool.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_preference_settings_commands(ipc::CommandTable& table);

}  // namespace app::commands

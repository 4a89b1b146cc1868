#pragma once
// The updater's IPC commands: `update_check` (the check flow; failures are reported inside the
// state), `update_apply` (the apply flow, optionally a test-channel `version`; null or the error
// object) and `update_get_state`.

#include "app/ipc/command_table.hpp"

namespace app::updater {

void register_update_commands(ipc::CommandTable& table);

}  // namespace app::updater

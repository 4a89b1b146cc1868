#pragma once
// How the user and their rooms are shown to others: the signed-in user's display name and
// avatar, and a joined room's name and avatar. The profile commands answer the rebuilt login
// state; the room commands update the room list at once and announce the room.

#include <string>

#include "app/ipc/command_table.hpp"
#include "base/json/value.hpp"
#include "matrix_core/account/account_store.hpp"

namespace app::commands {

// The login state as the front end receives it: every key present, absent texts as null.
base::json::Value login_state_json(const matrix_core::LoginStateDto& state);

void register_profile_commands(ipc::CommandTable& table);

}  // namespace app::commands

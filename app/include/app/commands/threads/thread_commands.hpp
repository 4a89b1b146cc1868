#pragma once
// The thread view's commands: a thread's timeline (opened on first read) and its older replies,
// the room's thread lists and their next pages, summaries of named threads, and thread topics.

#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_thread_commands(ipc::CommandTable& table);

}  // namespace app::commands

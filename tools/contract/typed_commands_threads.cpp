/*
 * Appends the thread list commands, this part's one family, through a single walk.
 */
#include "app/commands/threads/thread_list_contract.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

void add_threads_typed_commands(std::vector<TypedCommandInfo>& out) {
  app::commands::thread_list_contract::for_each_command(AppendInfo{out, "thread_list"});
}

}  // namespace tovra_contract

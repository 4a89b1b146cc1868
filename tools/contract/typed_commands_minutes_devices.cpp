/*
 * Appends the pen, recorder sync, export and session commands of Minutes, all under the one label
 * "minutes".
 */
#include "app/commands/minutes/minutes_export_contract.hpp"
#include "app/commands/minutes/minutes_pen_contract.hpp"
#include "app/commands/minutes/minutes_recorder_sync_contract.hpp"
#include "app/commands/minutes/minutes_session_contract.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

void add_minutes_device_typed_commands(std::vector<TypedCommandInfo>& out) {
  // One appender serves all four walks because the label is the same. It matches
  // typed_commands_minutes.cpp, whose part runs just before, so the family stays contiguous.
  const AppendInfo append{out, "minutes"};
  app::commands::minutes_pen_contract::for_each_command(append);
  app::commands::minutes_recorder_sync_contract::for_each_command(append);
  app::commands::minutes_export_contract::for_each_command(append);
  app::commands::minutes_session_contract::for_each_command(append);
}

}  // namespace tovra_contract

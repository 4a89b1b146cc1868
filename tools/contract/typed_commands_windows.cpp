/*
 * Appends the window commands, then the screen capture commands.
 */
#include "app/commands/windows/screen_capture_contract.hpp"
#include "app/commands/windows/window_contract.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

void add_windows_typed_commands(std::vector<TypedCommandInfo>& out) {
  // The label is the plural "windows" although the contract is window_contract, so look the family
  // up by that spelling.
  app::commands::window_contract::for_each_command(AppendInfo{out, "windows"});
  app::commands::screen_capture_contract::for_each_command(AppendInfo{out, "screen_capture"});
}

}  // namespace tovra_contract

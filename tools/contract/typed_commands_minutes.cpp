#include "app/commands/minutes_contract.hpp"
#include "typed_command_info_of.hpp"

namespace tovra_contract {

void add_minutes_typed_commands(std::vector<TypedCommandInfo>& out) {
  app::commands::minutes_contract::for_each_command(AppendInfo{out, "minutes"});
}

}  // namespace tovra_contract

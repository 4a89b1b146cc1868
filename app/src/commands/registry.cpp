#include "app/commands/registry.hpp"

#include "app/commands/app_log.hpp"

namespace app::commands {

void register_commands(ipc::CommandTable& table) {
  register_app_log_commands(table);
}

}  // namespace app::commands

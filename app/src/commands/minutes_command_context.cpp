#include "minutes_command_context.hpp"

#include <fmt/format.h>

#include "app/commands/app_state.hpp"
#include "app/commands/minutes_session_commands.hpp"
#include "app/settings/settings.hpp"

namespace app::commands {

using minutes::MinutesCommandError;

std::expected<MinutesCommandContext, MinutesCommandError> minutes_command_context(shell::App& app) {
  auto state = app.state<AppState>();
  if (!state) return std::unexpected(MinutesCommandError::make("MINUTES_NATIVE_FAILURE", "no application state"));
  auto core = state->running_core();
  if (!core) return std::unexpected(MinutesCommandError::from(core.error()));
  return MinutesCommandContext{**core, minutes_session_context(app, **core)};
}

std::expected<std::filesystem::path, std::string> minutes_data_dir(shell::App& app) {
  auto location = app.state<settings::SettingsLocation>();
  if (!location || location->data_dir.empty()) {
    return std::unexpected(std::string("the application data folder is unknown"));
  }
  return location->data_dir;
}

std::expected<std::filesystem::path, MinutesCommandError> minutes_directory(shell::App& app) {
  auto data_dir = minutes_data_dir(app);
  if (!data_dir) {
    return std::unexpected(MinutesCommandError::from(matrix_core::CoreError::storage(
        fmt::format("resolve Minutes archive root: {}", data_dir.error()))));
  }
  return *data_dir / "minutes";
}

}  // namespace app::commands

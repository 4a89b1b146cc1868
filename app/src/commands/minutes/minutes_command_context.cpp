/*
 * Gives the Minutes commands what they need before their own work: the running core with its
 * session context, the data folder, the "minutes" folder below it, and a save dialog that a
 * coroutine can await. A missing application state, core or folder comes back as an error value,
 * so a caller checks the result before using it.
 */
#include "app/commands/minutes/minutes_command_context.hpp"

#include <fmt/format.h>

#include "app/commands/core/app_state.hpp"
#include "app/commands/minutes/minutes_session_commands.hpp"
#include "app/settings/settings.hpp"
#include "base/runtime/oneshot.hpp"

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
  // An empty data_dir is refused like a missing one: joined with "minutes" it would give a
  // relative path, resolved against the working directory of the process.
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

base::Task<std::optional<std::string>> ask_save_path(shell::App& app, std::string parent,
                                                     std::string title, std::string default_name,
                                                     shell::FileFilter filter) {
  auto [sender, receiver] = base::oneshot::channel<std::optional<std::string>>();
  // The posted lambda and the dialog's callback share the sender through this pointer, so it
  // outlives the posted lambda and is still there when the user answers later.
  auto answer = std::make_shared<base::oneshot::Sender<std::optional<std::string>>>(std::move(sender));
  shell::FileDialogOptions options;
  options.mode = shell::FileDialogOptions::Mode::SaveFile;
  options.title = std::move(title);
  options.default_name = std::move(default_name);
  options.filters = {std::move(filter)};
  options.parent = std::move(parent);
  app.main_thread().post([&app, answer, options = std::move(options)]() mutable {
    app.file_dialog(std::move(options), [answer](shell::Result<std::vector<std::string>> picked) {
      std::optional<std::string> path;
      if (picked && !picked->empty()) path = std::move(picked->front());
      (void)answer->send(std::move(path));
    });
  });
  auto receiving = receiver.recv();
  auto chosen = co_await std::move(receiving);
  // Two layers are tested: whether an answer arrived through the channel, and whether that answer
  // holds a path. A failed dialog, an empty pick and a cancel all end as nullopt.
  if (!chosen || !*chosen) co_return std::nullopt;
  co_return std::move(*chosen);
}

}  // namespace app::commands

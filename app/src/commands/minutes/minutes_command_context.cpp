#include "app/commands/minutes/minutes_command_context.hpp"

#include <fmt/format.h>

#include "app/commands/core/app_state.hpp"
#include "app/commands/minutes/minutes_session_commands.hpp"
#include "app/settings/settings.hpp"
#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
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

namespace {

// The settings key of the folder the last minutes file was saved in.
constexpr std::string_view kSaveFolderKey = "minutesSaveFolder";

}  // namespace

std::optional<std::filesystem::path> last_save_folder(shell::App& app) {
  auto store = settings::open_store(app);
  if (!store) return std::nullopt;
  auto stored = (*store)->get(std::string(kSaveFolderKey));
  if (!stored) return std::nullopt;
  auto value = base::json::parse(*stored);
  const auto* text = value ? value->as_string() : nullptr;
  if (!text || text->empty()) return std::nullopt;
  std::filesystem::path folder(text->str());
  std::error_code ec;
  if (!folder.is_absolute() || !std::filesystem::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

void remember_save_folder(shell::App& app, const std::filesystem::path& saved_file) {
  const std::filesystem::path folder = saved_file.parent_path();
  if (!saved_file.is_absolute() || folder.empty()) return;
  auto store = settings::open_store(app);
  if (!store) return;
  // A folder that cannot be remembered only costs the next dialog its starting place.
  if (auto r = (*store)->update(
          {{std::string(kSaveFolderKey), base::json::Value(folder.string()).to_string()}});
      !r) {
    base::log::warn(base::log::targets::kApp, "failed to remember the save folder",
                    {{"error", r.error().message}});
  }
}

base::Task<std::optional<std::string>> ask_save_path(shell::App& app, std::string parent,
                                                     std::string title, std::string default_name,
                                                     shell::FileFilter filter) {
  // The dialog starts where the last file was saved; without one (or once it is gone) the shell
  // starts it in the user's documents.
  auto reading = base::blocking([&app] { return last_save_folder(app); });
  const std::optional<std::filesystem::path> folder = co_await std::move(reading);
  auto [sender, receiver] = base::oneshot::channel<std::optional<std::string>>();
  auto answer = std::make_shared<base::oneshot::Sender<std::optional<std::string>>>(std::move(sender));
  shell::FileDialogOptions options;
  options.mode = shell::FileDialogOptions::Mode::SaveFile;
  options.title = std::move(title);
  if (folder) options.default_path = folder->string();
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
  if (!chosen || !*chosen) co_return std::nullopt;
  auto remembering = base::blocking([&app, path = std::filesystem::path(**chosen)] {
    remember_save_folder(app, path);
    return true;
  });
  (void)co_await std::move(remembering);
  co_return std::move(*chosen);
}

}  // namespace app::commands

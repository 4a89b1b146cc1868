#pragma once
// Runs the real process entry with the real shell (X11; Xvfb in CI), with the application's
// folders below `root`. `after_setup` runs once the application's own setup step has; a
// watchdog ends the run with exit code 99.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/entry/entry.hpp"
#include "saved_account.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace app::testing {

// The application starts with a saved account, so that its main window is shown at once.
// `signed_in`: an account was signed in under `root` beforehand (sign_in_account.hpp), so no
// record is saved here and the start restores that account. `watchdog`: how long the run may take.
// `configure`: changes to the shell's configuration before it runs. `deployment`: the values a
// deployment sets (the update server, ...) in place of this build's own. `extra_commands`: test
// commands added to the command table before it is sealed.
inline int run_gui_entry(const std::filesystem::path& root,
                         std::function<shell::Result<void>(shell::App&)> after_setup,
                         bool signed_in = false,
                         std::chrono::seconds watchdog = std::chrono::seconds(30),
                         std::function<void(shell::AppConfig&)> configure = {},
                         std::optional<DeploymentSettings> deployment = std::nullopt,
                         std::function<void(ipc::CommandTable&)> extra_commands = {}) {
  if (!signed_in && !save_account_record(root / "data" / "tamsi.messenger")) return 98;
  EntryHooks hooks;
  hooks.extra_commands = std::move(extra_commands);
  if (deployment) {
    hooks.build_context = [settings = *deployment] { return build_app_context(settings); };
  }
  hooks.getenv = [root](const char* name) -> std::optional<std::string> {
    std::string n = name;
    if (n == "XDG_DATA_HOME") return (root / "data").string();
    if (n == "XDG_STATE_HOME") return (root / "state").string();
    return process_getenv(name);
  };
  hooks.run_shell = [after_setup, watchdog, configure](shell::AppBuilder builder) {
    auto setup = builder.config().setup;
    builder.setup([setup, after_setup, watchdog](shell::App& app) -> shell::Result<void> {
      if (auto r = setup(app); !r) return r;
      app.scheduler().schedule(watchdog, [&app] { app.exit(99); });
      return after_setup(app);
    });
    builder.exit_on_last_window_closed(false);
    if (configure) configure(builder.config());
    std::string arg0 = "tovra";
    char* argv[] = {arg0.data(), nullptr};
    return shell::gtk::run(std::move(builder), 1, argv);
  };
  return run(std::move(hooks));
}

}  // namespace app::testing

#pragma once
// The process entry: builds the shell application (managed state, schemes, plugins, setup
// step, IPC handler), builds the application context on its own thread, and runs the loop.
// Everything the application does afterwards starts from the hooks registered here.

#include <functional>
#include <string_view>
#include <vector>

#include "app/entry/context_thread.hpp"
#include "app/entry/ipc.hpp"
#include "app/entry/plugins.hpp"
#include "app/entry/setup.hpp"
#include "shell/api/builder.hpp"

namespace app {

// Exit status of a start-up that fails before the loop runs.
inline constexpr int kStartupFailureExitCode = 101;
inline constexpr std::string_view kBuildFailure = "error while building Tamsi Messenger";

struct EntryHooks {
  ContextFactory build_context = [] { return build_app_context(); };
  std::vector<PluginSpec> plugins = default_plugins();
  // Builds and runs the shell application, returning the loop's exit code
  // (shell::gtk::run in the executable, a fake in tests).
  std::function<int(shell::AppBuilder)> run_shell;
  std::function<void(std::string_view)> write_stderr;  // standard error when empty
  Getenv getenv = process_getenv;
  // Commands a test adds to the table before it is sealed.
  std::function<void(ipc::CommandTable&)> extra_commands;
};

// Takes the context over into the builder: application identity, the app scheme serving the
// embedded front end, the permission table of the shell's commands, deep-link schemes and the
// data folder; both become managed state, read-only from then on. Fails when the data folder cannot
// be resolved.
shell::Result<void> apply_context(shell::AppBuilder& builder, std::shared_ptr<AppContext> context,
                                  std::shared_ptr<RegisteredPlugins> plugins, const Getenv& getenv);

// Runs the application; the result is the process's exit code.
int run(EntryHooks hooks);

}  // namespace app

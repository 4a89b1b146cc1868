#pragma once
// The shell features the application switches on, in the order they are set up. Each one
// configures the builder; the shell's own commands of a feature ("plugin:opener|open_url")
// are refused unless that feature was registered.

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/windows/auxiliary_window_placement.hpp"
#include "shell/api/builder.hpp"

namespace app {

struct PluginSpec {
  std::string_view name;
  std::function<shell::Result<void>(shell::AppBuilder&)> install;
};

// The labels whose size and position are never saved or restored.
inline constexpr const auto& kWindowStateDenylist = commands::kPlacementExemptLabels;

// Window state: denylist, pinnable windows left out, "main" and "minutes" not restored when
// built, file ".window-state.json".
shell::WindowStateOptions window_state_options();

// The plugins of this application in their order: single instance, deep links, dialogs,
// global shortcuts, URL opener, clipboard, process, key-value store, window state, OS
// information.
std::vector<PluginSpec> default_plugins();

// Names of the plugins registered so far, in order. Managed state of the application.
struct RegisteredPlugins {
  std::vector<std::string> names;
  bool has(std::string_view name) const;
};

// Installs `plugins` in order into `builder`, recording each in `registered`; stops at the
// first failure with "plugin {name}: {cause}".
shell::Result<void> install_plugins(shell::AppBuilder& builder, std::span<const PluginSpec> plugins,
                                    RegisteredPlugins& registered);

// For a shell command "plugin:<component>|<command>": false when the component belongs to a
// plugin that is not registered. The shell's core components (window, webview, event, app)
// are always there.
bool plugin_component_available(const RegisteredPlugins& registered, std::string_view command);

}  // namespace app

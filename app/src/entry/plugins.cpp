#include "app/entry/plugins.hpp"

#include <algorithm>

#include "app/entry/menu.hpp"
#include "app/signin/deep_links.hpp"
#include "app/windows/window_pin.hpp"

namespace app {
namespace {

shell::Result<void> nothing_to_configure(shell::AppBuilder&) {
  return {};
}

}  // namespace

shell::WindowStateOptions window_state_options() {
  shell::WindowStateOptions o;
  o.enabled = true;
  o.file_name = ".window-state.json";
  o.denylist.assign(kWindowStateDenylist.begin(), kWindowStateDenylist.end());
  o.filter = [](std::string_view label) { return !window_pin::is_pinnable_window_label(label); };
  o.skip_initial_restore = {"main", "minutes"};
  return o;
}

std::vector<PluginSpec> default_plugins() {
  return {
      {"single-instance",
       [](shell::AppBuilder& b) -> shell::Result<void> {
         // A second launch only brings the running instance forward; its arguments and
         // working folder are not used.
         b.single_instance([](shell::App& app, std::vector<std::string>, std::string) {
           bring_application_back(app);
         });
         return {};
       }},
      // The schemes come from the application context when the shell is built; the links go
      // to the handler that the setup step registers.
      {"deep-link",
       [](shell::AppBuilder& b) -> shell::Result<void> {
         b.config().on_deep_link = [](shell::App& app, std::vector<std::string> urls) {
           deep_links::deliver(app, urls);
         };
         return {};
       }},
      {"dialog", nothing_to_configure},
      {"global-shortcut", nothing_to_configure},
      // External links are intercepted by every window unless its options say otherwise.
      {"opener", nothing_to_configure},
      {"clipboard-manager", nothing_to_configure},
      {"process", nothing_to_configure},
      {"store", nothing_to_configure},
      // The updater's endpoints and signature key come from the application context.
      {"updater", nothing_to_configure},
      {"window-state",
       [](shell::AppBuilder& b) -> shell::Result<void> {
         b.window_state(window_state_options());
         return {};
       }},
      {"os", nothing_to_configure},
  };
}

bool RegisteredPlugins::has(std::string_view name) const {
  return std::find(names.begin(), names.end(), name) != names.end();
}

shell::Result<void> install_plugins(shell::AppBuilder& builder, std::span<const PluginSpec> plugins,
                                    RegisteredPlugins& registered) {
  for (const PluginSpec& plugin : plugins) {
    if (auto r = plugin.install(builder); !r) {
      return shell::fail("plugin " + std::string(plugin.name) + ": " + r.error().message);
    }
    registered.names.emplace_back(plugin.name);
  }
  return {};
}

bool plugin_component_available(const RegisteredPlugins& registered, std::string_view command) {
  if (!command.starts_with("plugin:")) return true;
  std::string_view rest = command.substr(7);
  std::string_view component = rest.substr(0, rest.find('|'));
  // The shell core's own components are always there.
  static constexpr std::array<std::string_view, 9> kCore = {
      "app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"};
  if (std::find(kCore.begin(), kCore.end(), component) != kCore.end()) return true;
  return registered.has(component);
}

}  // namespace app

#include "app/commands/windows/auxiliary_window_open.hpp"

#include "app/commands/windows/auxiliary_window_placement.hpp"
#include "app/commands/windows/window_pin_commands.hpp"
#include "app/tray/tray.hpp"
#include "app/window_entry/window_entry.hpp"
#include "base/log/log.hpp"
#include "base/url/url.hpp"

namespace app::commands {
namespace {

constexpr std::string_view kTarget = "app::windows";

using matrix_core::CoreError;

std::unexpected<CoreError> failed(std::string_view prefix, const std::string& reason) {
  return std::unexpected(CoreError::other(std::string(prefix) + reason));
}

}  // namespace

std::string initial_payload_global(std::string_view stem) {
  return "__Messenger" + std::string(stem) + "_initialPayload__";
}

std::string receive_global(std::string_view stem) {
  return "__Messenger" + std::string(stem) + "_receive__";
}

std::string store_script(std::string_view global, std::string_view payload) {
  return "window." + std::string(global) + " = " + std::string(payload) + ";";
}

std::string guarded_call_script(std::string_view stem, std::string_view payload) {
  const std::string receive = "window." + receive_global(stem);
  return receive + " && " + receive + "(" + std::string(payload) + ");";
}

std::string call_or_store_script(std::string_view stem, std::string_view payload) {
  const std::string receive = "window." + receive_global(stem);
  return receive + " ? " + receive + "(" + std::string(payload) + ") : (window." +
         initial_payload_global(stem) + " = " + std::string(payload) + ");";
}

matrix_core::CoreResult<void> open_or_update_window(shell::App& app,
                                                    const AuxiliaryWindowSpec& spec) {
  if (auto open = app.window(spec.label)) {
    if (!spec.update_script.empty()) {
      if (auto r = open->evaluate_script(spec.update_script); !r) {
        return failed(spec.update_error, r.error().message);
      }
    }
    tray::activate_window_lossy(*open);
    return {};
  }
  shell::WindowOptions options;
  options.label = spec.label;
  options.url = shell::WindowUrl::app(spec.url.empty() ? spec.page : spec.url);
  options.page_tooltips = true;
  options.title = spec.title;
  options.inner_size = spec.size;
  options.min_inner_size = spec.min_size;
  options.visible = false;
  if (spec.init_script) options.init_scripts = {*spec.init_script};
  if (auto pin = window_pin_init_script(app, options.label))
    options.init_scripts.insert(options.init_scripts.begin(), std::move(*pin));
  options.on_navigation = allow_entry_navigation(spec.label, spec.page);
  if (spec.external_new_windows) options.on_new_window = external_new_window_handler(app);
  if (spec.place) spec.place(options);
  auto built = app.build_window(std::move(options));
  if (!built) return failed(spec.open_error, built.error().message);
  shell::Window& window = **built;
  if (spec.on_built) spec.on_built(window);
  if (!spec.place) {
    if (auto r = prepare_auxiliary_window(app, window, spec.size.width, spec.size.height); !r) {
      return failed(spec.open_error, r.error().message);
    }
  }
  if (auto r = window.show(); !r) return failed(spec.open_error, r.error().message);
  if (auto r = window.focus(); !r) return failed(spec.open_error, r.error().message);
  return {};
}

}  // namespace app::commands

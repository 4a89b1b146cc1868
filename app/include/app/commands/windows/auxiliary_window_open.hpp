#pragma once
// The open-or-update rule of the auxiliary windows that take a payload: the open window of the
// label gets the payload through its update script and comes forward; otherwise the window is
// built with the payload in its initialisation script, placed, shown and focused.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/ipc/command_table.hpp"
#include "app/window_entry/window_entry.hpp"
#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"

namespace app::commands {

// The page globals of a bridge stem ("CodeView" gives `__MessengerCodeView_initialPayload__`).
std::string initial_payload_global(std::string_view stem);
std::string receive_global(std::string_view stem);
// "window.<global> = <payload>;"
std::string store_script(std::string_view global, std::string_view payload);
// "window.<receive> && window.<receive>(<payload>);"
std::string guarded_call_script(std::string_view stem, std::string_view payload);
// "window.<receive> ? window.<receive>(<payload>) : (window.<initial> = <payload>);"
std::string call_or_store_script(std::string_view stem, std::string_view payload);

using external_links::external_new_window_handler;
using window_entry::allow_entry_navigation;

struct AuxiliaryWindowSpec {
  std::string label;
  std::string page;  // the entry page, "pages/<name>.html"
  std::string url;   // the page as loaded; empty: `page`
  std::string title;
  shell::Size size;
  shell::Size min_size;
  std::optional<std::string> init_script;  // none: the page starts without a payload
  std::string update_script;               // empty: an open window is only brought forward
  std::string update_error;                // "update code view window: "
  std::string open_error;                  // "open code view window: "
  bool external_new_windows = false;
  // Places a window about to be built in its options (size, position, maximised, full screen),
  // in place of the remembered or centred place of the auxiliary windows.
  std::function<void(shell::WindowOptions&)> place;
  // Runs on a window just built, before it is placed (its event handlers).
  std::function<void(shell::Window&)> on_built;
};

// On the main thread.
matrix_core::CoreResult<void> open_or_update_window(shell::App& app,
                                                    const AuxiliaryWindowSpec& spec);

// The media preview and tool-call detail commands (preview_window_commands.cpp).
void register_preview_window_commands(ipc::CommandTable& table);

}  // namespace app::commands

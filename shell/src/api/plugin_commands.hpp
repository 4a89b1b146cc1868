#pragma once
// The shell's own commands beyond windows, events and dialogs: the application's facts, pictures
// and resources, paths, the clipboard's picture, global shortcuts, menus and tray icons that
// pages make. Private to shell_api.

#include <string_view>

#include "base/json/value.hpp"
#include "shell/api/app.hpp"
#include "shell/api/builder.hpp"

namespace shell {

// Runs `component|name` for the page that sent `req` (the call is allowed already); false when
// this is not one of these commands.
bool run_page_command(App& app, const InvokeRequest& req, std::string_view component,
                      std::string_view name, const base::json::Value& args, Responder& r);

}  // namespace shell

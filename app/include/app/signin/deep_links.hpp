#pragma once
// Links of the application's scheme (tamsi.messenger://...) that the desktop hands to the app, at
// its launch or, through the single-instance D-Bus path, while it runs: sign-in and sign-out
// callbacks go to the flow waiting in the login or logout slot; room and thread links open in the
// main window. A malformed link is logged and ignored; the user sees nothing.

#include <string>
#include <string_view>
#include <vector>

#include "app/commands/core/app_state.hpp"
#include "shell/api/app.hpp"

namespace app::deep_links {

inline constexpr std::string_view kScheme = "tamsi.messenger";

// Makes the handler the receiver of the links the shell announces; links that arrive before it
// is registered are dropped (the launch links are drained by drain_current_deep_link).
void register_deep_link_handler(shell::App& app, std::shared_ptr<commands::OAuthCallbackSlot> login,
                                std::shared_ptr<commands::OAuthCallbackSlot> logout);
// Handles the links the application was launched with.
void drain_current_deep_link(shell::App& app,
                             const std::shared_ptr<commands::OAuthCallbackSlot>& login,
                             const std::shared_ptr<commands::OAuthCallbackSlot>& logout);
void handle_deep_link(shell::App& app, commands::OAuthCallbackSlot& login,
                      commands::OAuthCallbackSlot& logout, std::string_view url);

// What the shell's deep-link component calls with the links of one notification, in order.
void deliver(shell::App& app, const std::vector<std::string>& urls);

}  // namespace app::deep_links

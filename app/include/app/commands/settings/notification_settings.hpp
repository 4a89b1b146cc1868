#pragma once
// The notification section of the settings window: the two stored switches together with
// whether the desktop can show notifications at all (`settings_get_message_notification_state`),
// and the desktop's own notification settings (`settings_open_system_notification_settings`).
// The switches themselves are set with the preference setters.
//
// On Linux the desktop shows notifications when a notification server
// ("org.freedesktop.Notifications") owns its name on the session bus or can be started there by
// the bus. The settings page is the desktop environment's notification panel, found through its
// desktop entry (GNOME, KDE Plasma, Xfce) and started without a shell.

#include <expected>
#include <functional>
#include <string>

#include "app/ipc/command_table.hpp"

namespace app::commands {

// The session bus of the environment answers for a notification server; false without a bus.
bool notification_server_on_session_bus();

// Starts the desktop's notification settings; the error is the cause (a launcher's text, or
// that no settings page is known on this desktop).
std::expected<void, std::string> open_desktop_notification_settings();

// What opens the settings page: the command uses a managed one when there is one (tests),
// else `open_desktop_notification_settings`.
struct NotificationSettingsOpener {
  std::function<std::expected<void, std::string>()> open;
};

void register_notification_settings_commands(ipc::CommandTable& table);

}  // namespace app::commands

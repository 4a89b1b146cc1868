#pragma once
// The typed contract of the settings window's notification section and of the custom Minutes
// server: the notification state, the desktop's own notification settings (null once started),
// and the Minutes server's switch and address (null once stored, or when nothing changes).

#include "app/commands/settings/settings_contract.hpp"
#include "app/events/event_payload.hpp"
#include "app/events/events.hpp"
#include "app/ipc/typed_command.hpp"
#include "app/ipc_codecs/app_shell_results.hpp"

namespace app::commands::notification_settings_contract {

inline constexpr ipc::TypedCommand<ipc::NoArgs, ipc::MessageNotificationState>
    kGetMessageNotificationState{"settings_get_message_notification_state"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, void> kOpenSystemNotificationSettings{
    "settings_open_system_notification_settings"};
inline constexpr ipc::TypedCommand<settings_contract::CustomServer, void> kSetCustomMinutesServer{
    "settings_set_custom_minutes_server"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kGetMessageNotificationState);
  visit(kOpenSystemNotificationSettings);
  visit(kSetCustomMinutesServer);
}

// Calls `visit` with the events::EventPayload of the Minutes server's change event: the stored
// custom Minutes server, sent when the server the Minutes pages reach changes.
template <class Visit>
void for_each_event_payload(Visit&& visit) {
  visit(events::EventPayload<settings_contract::CustomServer>{events::kCustomMinutesServerChanged});
}

}  // namespace app::commands::notification_settings_contract

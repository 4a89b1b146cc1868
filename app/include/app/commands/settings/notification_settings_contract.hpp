#pragma once
// The typed contract of the settings window's notification section and of the custom Minutes
// server: the notification state, the desktop's own notification settings (null once started),
// and the Minutes server's switch and address (null once stored, or when nothing changes).
// The change of the Minutes server is announced with an empty object: the pages that follow it
// read the setting again.

#include "app/commands/settings/settings_contract.hpp"
#include "app/events/event_payload.hpp"
#include "app/events/events.hpp"
#include "app/ipc/typed_command.hpp"
#include "app/ipc_codecs/app_shell_results.hpp"

namespace app::commands::notification_settings_contract {

// The payload of "settings:custom-minutes-server-changed": {}.
struct MinutesServerChanged {};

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

// Calls `visit` with the events::EventPayload of the Minutes server's change event, sent when
// the server the Minutes pages reach changes.
template <class Visit>
void for_each_event_payload(Visit&& visit) {
  visit(events::EventPayload<MinutesServerChanged>{events::kCustomMinutesServerChanged});
}

}  // namespace app::commands::notification_settings_contract

namespace base::json {

template <>
struct Codec<app::commands::notification_settings_contract::MinutesServerChanged>
    : Record<app::commands::notification_settings_contract::MinutesServerChanged> {
  static constexpr std::string_view name = "MinutesServerChanged";
  static constexpr auto fields = Fields{};
};
extern template struct Record<app::commands::notification_settings_contract::MinutesServerChanged>;

}  // namespace base::json

/*
 * Answers two IPC commands: one reports the message notification preferences along with whether a
 * notification server is within reach, the other opens the desktop's notification settings. Both
 * run their work on the blocking pool, because the store, D-Bus and program launches block. The
 * server check asks the session bus first whether the notification name has an owner, then whether
 * the bus could start one. Opening settings prefers an opener registered in the app's state, then
 * an installed desktop entry, then GNOME's program. Failures of either command reach the caller as
 * IPC error JSON.
 */
#include "app/commands/settings/notification_settings.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <memory>
#include <vector>

#include "app/commands/settings/notification_settings_contract.hpp"
#include "app/ipc/error_object.hpp"
#include "app/settings/settings.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::NoArgs;
using ipc::Reply;

constexpr const char* kNotificationsName = "org.freedesktop.Notifications";

// The desktop entries of the notification panels, most common desktops first.
constexpr const char* kSettingsEntries[] = {
    "gnome-notifications-panel.desktop",  // GNOME Settings
    "kcm_notifications.desktop",          // KDE Plasma System Settings
    "xfce4-notifyd-config.desktop",       // Xfce
};

// GNOME Settings without per-panel entries still opens a panel named on its command line.
constexpr const char* kGnomeSettingsProgram = "gnome-control-center";

// Consumes `error`: the text is copied before the error is freed. The pointer comes in by value,
// so the caller's own variable is not reset and must not be used afterwards. Null gives "unknown
// error".
std::string take_message(GError* error) {
  std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// Serves bus daemon methods that take one name and answer a boolean. A failed call, a reply of
// another type or a wait beyond 2000 ms is logged and counts as no.
bool bus_answers_true(GDBusConnection* bus, const char* method) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      g_variant_new("(s)", kNotificationsName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, &error);
  if (!reply) {
    base::log::warn(base::log::targets::kApp, "notification server query failed",
                    {{"error", take_message(error)}});
    return false;
  }
  // g_variant_get writes a whole gboolean, which is an int, so a C++ bool cannot stand here.
  gboolean yes = FALSE;
  g_variant_get(reply, "(b)", &yes);
  g_variant_unref(reply);
  return yes;
}

// True when the bus can start a notification server on demand, even if none runs now. A failed
// query quietly counts as no.
bool activatable(GDBusConnection* bus) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  bool found = false;
  const gchar* name = nullptr;
  // "&s" lends a pointer into the reply instead of a copy, so no name needs freeing, and none may
  // be kept past the unref below.
  while (g_variant_iter_loop(names, "&s", &name)) {
    if (g_strcmp0(name, kNotificationsName) == 0) found = true;
  }
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return found;
}

// Takes over the caller's reference to `info` and releases it whether or not the launch succeeds.
std::expected<void, std::string> launch(GAppInfo* info) {
  GError* error = nullptr;
  bool ok = g_app_info_launch(info, nullptr, nullptr, &error);
  g_object_unref(info);
  if (!ok) return std::unexpected(take_message(error));
  return {};
}

std::expected<void, std::string> open_settings_page(shell::App& app) {
  if (auto opener = app.state<NotificationSettingsOpener>()) return opener->open();
  return open_desktop_notification_settings();
}

base::Task<Reply<ipc::MessageNotificationState>> settings_get_message_notification_state(
    std::shared_ptr<Call> call, NoArgs) {
  shell::App& app = call->app;
  // The store and the bus are both waited on: on the blocking pool.
  auto job = base::blocking([&app]() -> Reply<ipc::MessageNotificationState> {
    // The first preference that fails to resolve ends the command, before the bus is contacted. A
    // missing server is no error: it is reported as false.
    auto enabled = settings::resolve_message_notifications_enabled(app);
    if (!enabled) return std::unexpected(ipc::error_object_json(enabled.error()));
    auto agent = settings::resolve_agent_message_notifications_enabled(app);
    if (!agent) return std::unexpected(ipc::error_object_json(agent.error()));
    return ipc::MessageNotificationState{*enabled, *agent, notification_server_on_session_bus()};
  });
  co_return co_await std::move(job);
}

base::Task<Reply<void>> settings_open_system_notification_settings(std::shared_ptr<Call> call,
                                                                   NoArgs) {
  shell::App& app = call->app;
  auto job = base::blocking([&app] { return open_settings_page(app); });
  auto opened = co_await std::move(job);
  if (!opened) {
    co_return std::unexpected(ipc::error_object_json(
        matrix_core::CoreError::other("open notification settings: " + opened.error())));
  }
  co_return Reply<void>();
}

}  // namespace

// Blocks on the bus, so call it off the main thread. Having no session address or no connection
// means false, not an error.
bool notification_server_on_session_bus() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    g_clear_error(&error);
    return false;
  }
  // A connection of its own: the environment's bus as it is now, not one cached earlier.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  // A running server settles it without the second call. One that is installed but idle gives
  // false, then true, and so counts as present.
  bool present = bus_answers_true(bus, "NameHasOwner") || activatable(bus);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return present;
}

// The first installed entry decides: if its launch fails, that error is returned and later entries
// are not tried.
std::expected<void, std::string> open_desktop_notification_settings() {
  for (const char* id : kSettingsEntries) {
    if (GDesktopAppInfo* entry = g_desktop_app_info_new(id)) return launch(G_APP_INFO(entry));
  }
  // The path found only proves that the program is installed; the command line below names it
  // again.
  if (gchar* program = g_find_program_in_path(kGnomeSettingsProgram)) {
    g_free(program);
    GError* error = nullptr;
    GAppInfo* info = g_app_info_create_from_commandline(
        "gnome-control-center notifications", "Notifications", G_APP_INFO_CREATE_NONE, &error);
    if (!info) return std::unexpected(take_message(error));
    return launch(info);
  }
  return std::unexpected(std::string("no notification settings are known on this desktop"));
}

void register_notification_settings_commands(ipc::CommandTable& table) {
  namespace c = notification_settings_contract;
  table.add(c::kGetMessageNotificationState, settings_get_message_notification_state);
  table.add(c::kOpenSystemNotificationSettings, settings_open_system_notification_settings);
}

}  // namespace app::commands

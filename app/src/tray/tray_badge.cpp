/*
 * Shows a count on the tray icon and in its tooltip, and separately sends it to the desktop's
 * launcher over the session bus. The tray half draws only after setup_tray in tray.cpp has set
 * `built` in the shared TrayState, and fails with a text before that. The launcher half uses no
 * application state and takes a missing session bus as success.
 */
#include "app/tray/tray_badge.hpp"

#include <gio/gio.h>

#include <string>

namespace app::tray {

// Keeps the text to three characters at most: 99 gives "99", 100 gives "99+".
std::string badge_text(std::uint32_t count) {
  return count > 99 ? std::string("99+") : std::to_string(count);
}

// A count of 3 while disconnected gives the display name followed by " (3) - Disconnected"; a
// count of 0 leaves the brackets out.
std::string tray_tooltip(std::uint32_t count, bool disconnected) {
  std::string text(kTrayDisplayName);
  if (count > 0) text += " (" + std::to_string(count) + ")";
  if (disconnected) text += " - Disconnected";
  return text;
}

std::expected<void, std::string> update_tray_badge(shell::App& app, std::uint32_t count,
                                                   const std::optional<std::string>& sync_status) {
  auto state = app.state<TrayState>();
  if (!state) return std::unexpected(std::string("Tray icon not initialized"));
  {
    // The lock covers only the reading of `built` and is released before the calls into the app
    // below.
    std::lock_guard lock(state->mutex);
    if (!state->built) return std::unexpected(std::string("Tray icon not initialized"));
  }
  const bool disconnected = sync_status && *sync_status == "disconnected";
  if (auto drawn = app.set_tray_badge(count, disconnected); !drawn) {
    return std::unexpected(drawn.error().message);
  }
  // A failure here leaves the new badge in place.
  if (auto told = app.set_tray_tooltip(tray_tooltip(count, disconnected)); !told) {
    return std::unexpected(told.error().message);
  }
  return {};
}


std::expected<void, std::string> set_launcher_count(std::string_view app_identifier,
                                                    std::uint32_t count) {
  GError* error = nullptr;
  // Without a session bus there is no dock to show the count either.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return {};
  g_free(address);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string text = error ? error->message : "the session bus is unavailable";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  const std::string uri = "application://" + std::string(app_identifier) + ".desktop";
  // The object path only has to be stable and valid: derived from the URI's hash.
  const std::string path =
      "/com/canonical/unity/launcherentry/" + std::to_string(g_str_hash(uri.c_str()));
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(count));
  // A count of 0 hides the number instead of showing a zero.
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
  // g_variant_new uses up the builder and the signal takes the floating variant, so neither is
  // freed here.
  gboolean sent = g_dbus_connection_emit_signal(
      bus, nullptr, path.c_str(), "com.canonical.Unity.LauncherEntry", "Update",
      g_variant_new("(sa{sv})", uri.c_str(), &props), &error);
  g_object_unref(bus);
  if (!sent) {
    std::string text = error ? error->message : "the launcher entry signal was not sent";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  return {};
}

}  // namespace app::tray

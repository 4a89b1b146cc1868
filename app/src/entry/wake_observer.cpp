/*
 * Listens on the system bus for logind's sleep signal and runs a callback once the machine is
 * awake again. `install_wake_observer` obtains the connection and builds the observer, whose
 * constructor subscribes and whose destructor unsubscribes, so wake-ups are heard just as long as
 * the returned pointer is held. Setup passes a callback that notifies the core's recovery signal.
 */
#include "app/entry/wake_observer.hpp"

#include <gio/gio.h>

#include "base/log/log.hpp"

namespace app {
namespace {

constexpr std::string_view kTarget = base::log::targets::kApp;

void prepare_for_sleep_cb(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar*, GVariant* parameters, gpointer self) {
  // `g_variant_get` requires a matching type, so a signal with another signature is dropped first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  // Must be a `gboolean`, which is int-sized: the "b" format writes that width, and a C++ `bool`
  // would be overrun.
  gboolean going_to_sleep = FALSE;
  g_variant_get(parameters, "(b)", &going_to_sleep);
  static_cast<WakeObserver*>(self)->prepare_for_sleep(going_to_sleep != FALSE);
}

}  // namespace

WakeObserver::WakeObserver(GDBusConnection* bus, std::function<void()> on_wake)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), on_wake_(std::move(on_wake)) {
  // The subscription holds a raw `this` without a reference, so it must not outlive the observer.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_, kLogindName, kLogindManager, "PrepareForSleep", kLogindPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, prepare_for_sleep_cb, this, nullptr);
}

WakeObserver::~WakeObserver() {
  // Unsubscribing needs the connection, so it comes before the reference is given up.
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  g_object_unref(bus_);
}

// The signal comes twice per sleep: with true before it and false after it. Just the second one
// runs the callback.
void WakeObserver::prepare_for_sleep(bool going_to_sleep) {
  if (going_to_sleep) return;
  base::log::info(kTarget, "system wake notification received; resuming Matrix sync");
  if (on_wake_) on_wake_();
}

std::shared_ptr<WakeObserver> install_wake_observer(std::function<void()> on_wake,
                                                    GDBusConnection* bus) {
  GDBusConnection* connection = bus;
  if (!connection) {
    GError* error = nullptr;
    connection = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!connection) {
      base::log::warn(kTarget, "failed to observe system wake",
                      {{"error", std::string(error ? error->message : "no system bus")}});
      if (error) g_error_free(error);
      return nullptr;
    }
    // The shared connection would end the process when the system bus restarts; the observer
    // only stops hearing wake-ups then.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
  } else {
    g_object_ref(connection);
  }
  auto observer = std::make_shared<WakeObserver>(connection, std::move(on_wake));
  // Both branches leave one reference owned here, and the observer has taken its own, so this one
  // is released.
  g_object_unref(connection);
  return observer;
}

}  // namespace app

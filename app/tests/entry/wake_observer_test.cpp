// The wake observer on a private message bus: only logind's own "resumed" signal counts.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "app/entry/wake_observer.hpp"

namespace app {
namespace {

GDBusConnection* connect(const gchar* address) {
  GError* error = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  EXPECT_TRUE(c) << (error ? error->message : "");
  if (error) g_error_free(error);
  return c;
}

// Sends the signal, then waits for the bus to answer a call from the same connection: by then
// the bus has routed the signal on to its listeners.
void emit(GDBusConnection* from, const char* path, GVariant* args) {
  ASSERT_TRUE(g_dbus_connection_emit_signal(from, nullptr, path, kLogindManager, "PrepareForSleep",
                                            args, nullptr));
  GVariant* id = g_dbus_connection_call_sync(from, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                             G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_TRUE(id);
  g_variant_unref(id);
}

// Everything the bus had queued for `listener` has been read and dispatched once a call of its
// own is answered.
void settle(GDBusConnection* listener) {
  GVariant* id = g_dbus_connection_call_sync(listener, "org.freedesktop.DBus",
                                             "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                             "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                             5000, nullptr, nullptr);
  ASSERT_TRUE(id);
  g_variant_unref(id);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(WakeObserver, OnlyLogindsResumeSignalWakesTheSync) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  const gchar* address = g_test_dbus_get_bus_address(bus);
  GDBusConnection* listener = connect(address);
  GDBusConnection* logind = connect(address);
  GDBusConnection* impostor = connect(address);
  ASSERT_TRUE(listener && logind && impostor);
  GVariant* owned = g_dbus_connection_call_sync(
      logind, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", kLogindName, 4u /* do not queue */), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_TRUE(owned);
  g_variant_unref(owned);

  int wakes = 0;
  {
    auto observer = install_wake_observer([&wakes] { ++wakes; }, listener);
    ASSERT_TRUE(observer);
    emit(impostor, kLogindPath, g_variant_new("(b)", FALSE));   // not logind
    emit(logind, kLogindPath, g_variant_new("(b)", TRUE));      // going to sleep
    emit(logind, kLogindPath, g_variant_new("(s)", "false"));   // malformed
    emit(logind, "/elsewhere", g_variant_new("(b)", FALSE));     // another object
    emit(logind, kLogindPath, g_variant_new("(b)", FALSE));     // resumed
    // Everything above is queued for the listener in this order; the last one wakes.
    while (wakes == 0) g_main_context_iteration(nullptr, TRUE);
    settle(listener);
    EXPECT_EQ(wakes, 1);
  }
  // Dropped: the subscription is gone.
  emit(logind, kLogindPath, g_variant_new("(b)", FALSE));
  settle(listener);
  EXPECT_EQ(wakes, 1);

  for (GDBusConnection* c : {listener, logind, impostor}) {
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  }
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

}  // namespace
}  // namespace app

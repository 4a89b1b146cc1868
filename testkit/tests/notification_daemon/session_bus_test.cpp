// The test's session bus holds only what the test starts: a D-Bus service installed for the user
// or the machine (here a notification daemon's, planted in the data folders the standard session
// configuration reads) is neither listed nor started on it, while the test's own notification
// server takes its name there as before.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testkit/notification_daemon.hpp"

namespace testkit {
namespace {

// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class SessionBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("testkit-session-bus-" + std::to_string(getpid()));
    std::filesystem::remove_all(root_);
    // What a desktop with a notification daemon installed has: its service file, for the user
    // and for the machine. Starting it would run a marker program the test can look for.
    for (const char* dir : {"user", "machine"}) {
      auto services = root_ / dir / "dbus-1" / "services";
      std::filesystem::create_directories(services);
      std::ofstream(services / "org.freedesktop.Notifications.service")
          << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/sh -c 'touch "
          << (root_ / "started").string() << "'\n";
    }
    data_home_.emplace("XDG_DATA_HOME", (root_ / "user").string());
    data_dirs_.emplace("XDG_DATA_DIRS", (root_ / "machine").string());
  }
  void TearDown() override {
    data_home_.reset();
    data_dirs_.reset();
    std::filesystem::remove_all(root_);
  }

  static GDBusConnection* connect(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!c) {
      ADD_FAILURE() << error->message;
      g_clear_error(&error);
    }
    return c;
  }

  static std::vector<std::string> activatable_names(GDBusConnection* bus) {
    std::vector<std::string> names;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    if (!reply) return names;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(as)", &iter);
    const gchar* name = nullptr;
    while (g_variant_iter_loop(iter, "&s", &name)) names.emplace_back(name);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return names;
  }

  static bool has_owner(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
  }

  std::filesystem::path root_;
  std::optional<ScopedEnv> data_home_, data_dirs_;
};

TEST_F(SessionBusTest, AnInstalledServiceIsNeitherListedNorStarted) {
  auto bus = SessionBus::start();
  ASSERT_TRUE(bus) << bus.error();
  GDBusConnection* c = connect((*bus)->address());
  ASSERT_NE(c, nullptr);

  EXPECT_EQ(activatable_names(c), std::vector<std::string>{"org.freedesktop.DBus"});
  // A call to the name, as a sender of notifications makes it, finds nobody and starts nothing.
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      c, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "GetServerInformation", nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  EXPECT_EQ(reply, nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)) << error->message;
  g_clear_error(&error);
  if (reply) g_variant_unref(reply);
  EXPECT_FALSE(has_owner(c, "org.freedesktop.Notifications"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "started"));
  g_object_unref(c);
}

TEST_F(SessionBusTest, TheTestsOwnNotificationServerAnswersOnIt) {
  auto bus = SessionBus::start();
  ASSERT_TRUE(bus) << bus.error();
  auto daemon = NotificationDaemon::start((*bus)->address());
  ASSERT_TRUE(daemon) << daemon.error();
  GDBusConnection* c = connect((*bus)->address());
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(has_owner(c, "org.freedesktop.Notifications"));
  GVariant* reply = g_dbus_connection_call_sync(
      c, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", "test", 0u, "", "Hello", "from the test", nullptr, nullptr,
                    -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  auto received = (*daemon)->received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].summary, "Hello");
  g_object_unref(c);
}

}  // namespace
}  // namespace testkit

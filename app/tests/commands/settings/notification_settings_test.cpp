// The notification section's commands: the two switches with what the session bus says about a
// notification server (a private bus, with and without the test notification server, on a machine
// whose own notification daemon is installed), and the desktop's notification settings (its
// desktop entry started, or the opener's failure).

#include "app/commands/settings/notification_settings.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/commands/settings/preference_settings.hpp"
#include "commands/settings_commands_fixture.hpp"
#include "testkit/notification_daemon.hpp"

namespace app::commands {
namespace {

class NotificationSettings : public testing::SettingsCommandsTest {
 protected:
  void SetUp() override {
    SettingsCommandsTest::SetUp();
    // The machine has a notification daemon installed (its D-Bus service file, for the user and
    // system-wide): the test's bus must not offer it, only the server the test starts.
    for (const char* dir : {"user-data", "system-data"}) {
      auto services = root_ / dir / "dbus-1" / "services";
      std::filesystem::create_directories(services);
      std::ofstream(services / "org.freedesktop.Notifications.service")
          << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n";
    }
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      const char* old = std::getenv(name);
      saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    setenv("XDG_DATA_HOME", (root_ / "user-data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (root_ / "system-data").c_str(), 1);
    auto bus = testkit::SessionBus::start();
    ASSERT_TRUE(bus) << bus.error();
    bus_ = std::move(*bus);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
  }
  void TearDown() override {
    daemon_.reset();
    bus_.reset();
    for (const auto& [name, value] : saved_env_) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
    SettingsCommandsTest::TearDown();
  }
  void start_commands() {
    start({register_preference_settings_commands, register_notification_settings_commands});
  }

  std::unique_ptr<testkit::SessionBus> bus_;
  std::unique_ptr<testkit::NotificationDaemon> daemon_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_env_;
};

TEST_F(NotificationSettings, TheStateJoinsBothSwitchesAndTheNotificationServer) {
  start_commands();
  EXPECT_EQ(ok("settings_get_message_notification_state"),
            R"({"enabled":true,"agentEnabled":true,"systemPermissionGranted":false})");

  auto daemon = testkit::NotificationDaemon::start(bus_->address());
  ASSERT_TRUE(daemon) << daemon.error();
  daemon_ = std::move(*daemon);
  EXPECT_EQ(ok("settings_get_message_notification_state"),
            R"({"enabled":true,"agentEnabled":true,"systemPermissionGranted":true})");

  ok("settings_set_agent_message_notifications_enabled", R"({"enabled":false})");
  EXPECT_EQ(ok("settings_get_message_notification_state"),
            R"({"enabled":true,"agentEnabled":false,"systemPermissionGranted":true})");
  ok("settings_set_message_notifications_enabled", R"({"enabled":false})");
  EXPECT_EQ(ok("settings_get_message_notification_state"),
            R"({"enabled":false,"agentEnabled":false,"systemPermissionGranted":true})");
}

TEST_F(NotificationSettings, WithoutASessionBusNothingCanBeShown) {
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
  start_commands();
  EXPECT_EQ(ok("settings_get_message_notification_state"),
            R"({"enabled":true,"agentEnabled":true,"systemPermissionGranted":false})");
}

TEST_F(NotificationSettings, AStoreThatCannotBeOpenedFailsTheState) {
  // A folder where the file should be: the store cannot be read.
  std::filesystem::create_directories(store_file());
  start_commands();
  auto c = call("settings_get_message_notification_state");
  ASSERT_FALSE(c.ok());
  EXPECT_NE(c.json().find(R"("code":"Storage")"), std::string::npos) << c.json();
  EXPECT_NE(c.json().find("open settings store: "), std::string::npos) << c.json();
}

TEST_F(NotificationSettings, AFailingOpenerIsAnOtherErrorWithItsCause) {
  start_commands();
  int opened = 0;
  app_->manage(std::make_shared<NotificationSettingsOpener>(
      NotificationSettingsOpener{[&]() -> std::expected<void, std::string> {
        if (++opened == 1) return {};
        return std::unexpected(std::string("no handler"));
      }}));
  EXPECT_EQ(ok("settings_open_system_notification_settings"), "null");
  auto c = call("settings_open_system_notification_settings");
  EXPECT_EQ(c.json(), R"({"arg":"open notification settings: no handler","code":"Other",)"
                      R"("message":"open notification settings: no handler"})");
  EXPECT_EQ(opened, 2);
}

TEST_F(NotificationSettings, TheDesktopsNotificationPanelIsStartedFromItsEntry) {
  // A desktop whose only applications folder holds a notification panel that leaves a mark.
  auto apps = root_ / "share" / "applications";
  std::filesystem::create_directories(apps);
  auto mark = root_ / "panel-started";
  std::ofstream(apps / "gnome-notifications-panel.desktop")
      << "[Desktop Entry]\nType=Application\nName=Notifications\nExec=/usr/bin/touch "
      << mark.string() << "\n";
  setenv("XDG_DATA_DIRS", (root_ / "share").c_str(), 1);
  setenv("XDG_DATA_HOME", (root_ / "home-share").c_str(), 1);
  start_commands();
  EXPECT_EQ(ok("settings_open_system_notification_settings"), "null");
  for (int i = 0; i < 500 && !std::filesystem::exists(mark); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(std::filesystem::exists(mark));
}

}  // namespace
}  // namespace app::commands

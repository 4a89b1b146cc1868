#include "minutes/recorder_sync/wifi.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/log/log.hpp"
#include "testkit/network_manager.hpp"

namespace minutes::recorder_sync {
namespace {

using Kind = CurrentNetwork::Kind;

// A computer on its home network, a pen hotspot in range, NetworkManager on a private bus.
struct NetworkManagerWifi : ::testing::Test {
  std::unique_ptr<testkit::NetworkManagerMock> nm;
  std::unique_ptr<WifiController> wifi;
  std::string device, home_ap, pen_ap, home;
  std::int64_t waited_ms = 0;

  void SetUp() override {
    auto started = testkit::NetworkManagerMock::start();
    ASSERT_TRUE(started) << started.error();
    nm = std::move(*started);
    device = nm->add_wifi_device("wlan0");
    home_ap = nm->add_access_point(device, "home_ap", "Home Net");
    pen_ap = nm->add_access_point(device, "pen_ap", "AP_SN42");
    home = nm->add_saved_network(device, "home", "Home Net");
    nm->connect(device, home, home_ap);
    wifi = network_manager_wifi(nm->bus_address());
    // Time moves only when the controller waits.
    auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
    wifi->now = [clock] { return *clock; };
    wifi->sleep = [this, clock](std::chrono::milliseconds d) {
      *clock += d;
      waited_ms += d.count();
    };
  }
  CurrentNetwork current() { return wifi->current_network(wifi->wifi_device().value()); }
  // The names of NetworkManager's saved profiles.
  std::vector<std::string> profiles() {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        nm->bus_address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return {};
    }
    std::vector<std::string> names;
    GVariant* list = g_dbus_connection_call_sync(
        bus, "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager/Settings",
        "org.freedesktop.NetworkManager.Settings", "ListConnections", nullptr, G_VARIANT_TYPE("(ao)"),
        G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, nullptr);
    GVariantIter* iter = nullptr;
    const char* path = nullptr;
    if (list) g_variant_get(list, "(ao)", &iter);
    while (iter && g_variant_iter_next(iter, "&o", &path)) {
      GVariant* settings = g_dbus_connection_call_sync(
          bus, "org.freedesktop.NetworkManager", path, "org.freedesktop.NetworkManager.Settings.Connection",
          "GetSettings", nullptr, G_VARIANT_TYPE("(a{sa{sv}})"), G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, nullptr);
      const char* id = nullptr;
      if (settings) {
        GVariant* dict = g_variant_get_child_value(settings, 0);
        GVariant* connection = g_variant_lookup_value(dict, "connection", G_VARIANT_TYPE("a{sv}"));
        if (connection && g_variant_lookup(connection, "id", "&s", &id)) names.emplace_back(id);
        if (connection) g_variant_unref(connection);
        g_variant_unref(dict);
        g_variant_unref(settings);
      }
    }
    if (iter) g_variant_iter_free(iter);
    if (list) g_variant_unref(list);
    g_object_unref(bus);
    return names;
  }
};

TEST_F(NetworkManagerWifi, ReadsTheCurrentNetwork) {
  EXPECT_EQ(wifi->wifi_device().value(), device);
  EXPECT_EQ(current(), (CurrentNetwork{Kind::Associated, "Home Net"}));
  nm->disconnect(device);
  EXPECT_EQ(current().kind, Kind::NotAssociated);
  EXPECT_EQ(network_manager_wifi(nm->bus_address(), "wlan9")->wifi_device().error().code,
            RecorderSyncErrorCode::WifiAssociateFailed);
}

TEST_F(NetworkManagerWifi, JoinsTheHotspotAndRestoresTheHomeNetwork) {
  ASSERT_TRUE(wifi->associate("AP_SN42", "123456789"));
  EXPECT_EQ(current(), (CurrentNetwork{Kind::Associated, "AP_SN42"}));
  auto restored = wifi->restore("Home Net", "AP_SN42");
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_EQ(*restored, (RestoreOutcome{true, "Home Net", {}}));
  EXPECT_EQ(current(), (CurrentNetwork{Kind::Associated, "Home Net"}));
  // It waited the whole 15 s for the network to come back by itself before rejoining it.
  EXPECT_GE(waited_ms, 15'000);
  // A second sync reuses the hotspot profile made by the first.
  ASSERT_TRUE(wifi->associate("AP_SN42", "123456789"));
  EXPECT_EQ(current().ssid, "AP_SN42");
}

// The hotspot's profile made for the sync does not outlive it: the restore removes it.
TEST_F(NetworkManagerWifi, TheHotspotProfileIsRemovedWhenTheNetworkIsRestored) {
  const auto before = profiles();
  ASSERT_TRUE(wifi->associate("AP_SN42", "123456789"));
  EXPECT_EQ(profiles().size(), before.size() + 1);
  auto restored = wifi->restore("Home Net", "AP_SN42");
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_TRUE(restored->restored);
  EXPECT_EQ(profiles(), before);
  EXPECT_EQ(current(), (CurrentNetwork{Kind::Associated, "Home Net"}));
}

// A profile the computer already keeps for the hotspot's name is left alone: the join with the
// password goes through a profile of its own, removed again by the restore.
TEST_F(NetworkManagerWifi, AJoinWithAPasswordNeverUsesASavedProfileOfTheHotspot) {
  nm->add_saved_network(device, "pen", "AP_SN42");
  const auto before = profiles();
  ASSERT_TRUE(wifi->associate("AP_SN42", "123456789"));
  EXPECT_EQ(current(), (CurrentNetwork{Kind::Associated, "AP_SN42"}));
  EXPECT_EQ(profiles().size(), before.size() + 1);
  auto restored = wifi->restore("Home Net", "AP_SN42");
  ASSERT_TRUE(restored) << restored.error().message;
  EXPECT_TRUE(restored->restored);
  EXPECT_EQ(profiles(), before);
}

// A controller whose joins succeed while the computer stays on no network at all.
class NowhereWifi final : public WifiController {
 public:
  SyncResult<std::string> wifi_device() override { return std::string("wlan0"); }
  CurrentNetwork current_network(const std::string&) override { return {CurrentNetwork::Kind::NotAssociated, {}}; }

 protected:
  SyncResult<void> join(const std::string&, const std::string&, const std::optional<std::string>&) override {
    return {};
  }
};

// A rejoin that leaves the computer off the hotspot but not on its previous network has not
// restored it.
TEST(WifiRestore, IsRestoredOnlyWhenThePreviousNetworkIsActiveAgain) {
  NowhereWifi wifi;
  auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
  wifi.now = [clock] { return *clock; };
  wifi.sleep = [clock](std::chrono::milliseconds d) { *clock += d; };
  auto outcome = wifi.restore("Home Net", "AP_SN42");
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(*outcome, (RestoreOutcome{false, std::nullopt, "could not restore Wi-Fi network Home Net; connect manually"}));
  EXPECT_EQ(*wifi.restore(std::nullopt, "AP_SN42"), (RestoreOutcome{true, std::nullopt, {}}));
}

TEST_F(NetworkManagerWifi, UnrestorableNetworksAreReportedForTheUser) {
  ASSERT_TRUE(wifi->associate("AP_SN42", "123456789"));
  auto gone = wifi->restore("Gone Net", "AP_SN42");
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, (RestoreOutcome{false, std::nullopt, "could not restore Wi-Fi network Gone Net; connect manually"}));
  // The pen's network kept as a profile of the computer's own: still on it after a restore.
  const std::string pen = nm->add_saved_network(device, "pen", "AP_SN42");
  nm->connect(device, pen, pen_ap);
  auto nowhere = wifi->restore(std::nullopt, "AP_SN42");
  ASSERT_TRUE(nowhere);
  EXPECT_EQ(nowhere->message, "still connected to the recording pen hotspot");
  nm->disconnect(device);
  EXPECT_EQ(*wifi->restore(std::nullopt, "AP_SN42"), (RestoreOutcome{true, std::nullopt, {}}));
}

TEST_F(NetworkManagerWifi, BadNamesNeverReachNetworkManager) {
  for (const std::string& ssid : std::vector<std::string>{"   ", "AP\t1", "AP\n1", "AP\xC2\x85",
                                                            "\xC2\xA0", "\xE3\x80\x80", " \xE2\x80\x83 "}) {
    EXPECT_EQ(wifi->join_network(ssid, "123456789").error().message, "recording pen hotspot SSID is invalid");
  }
  EXPECT_EQ(wifi->join_network("AP_SN42", std::string("12345\n789")).error().message,
            "recording pen hotspot password is invalid");
  EXPECT_EQ(current().ssid, "Home Net");
}

TEST_F(NetworkManagerWifi, TheJoinIsLoggedWithTheInterfaceTheSsidAndItsStatus) {
  std::vector<std::string> lines;
  std::mutex mutex;
  base::log::LoggerOptions options;
  options.output = [&](std::string&& line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  };
  auto logger = std::make_shared<base::log::Logger>(std::move(options));
  ASSERT_TRUE(base::log::install_logger(logger));
  ASSERT_TRUE(wifi->join_network("AP_SN42", "123456789"));
  base::log::uninstall_logger(logger.get());
  std::lock_guard lock(mutex);
  const auto line = std::ranges::find_if(lines, [](const std::string& l) {
    return l.find("NetworkManager join finished") != std::string::npos;
  });
  ASSERT_NE(line, lines.end());
  EXPECT_NE(line->find(R"(interface="wlan0")"), std::string::npos) << *line;
  EXPECT_NE(line->find(R"(ssid="AP_SN42")"), std::string::npos) << *line;
  EXPECT_NE(line->find(R"(status="activated")"), std::string::npos) << *line;
  EXPECT_EQ(line->find("123456789"), std::string::npos) << *line;
}

// The controller on the system's own bus (no address given), as the app runs it: when the message
// bus goes away, the calls fail, the process lives on, and the next bus is joined again.
TEST(SystemBusWifi, ALostSystemBusCostsTheCallsNotTheProcess) {
  auto first = testkit::NetworkManagerMock::start();
  ASSERT_TRUE(first) << first.error();
  const std::string first_device = (*first)->add_wifi_device("wlan0");
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", (*first)->bus_address().c_str(), 1);
  auto wifi = network_manager_wifi();
  auto joined = wifi->wifi_device();
  ASSERT_TRUE(joined) << joined.error().message;
  EXPECT_EQ(*joined, first_device);

  first->reset();  // the bus daemon is gone
  // GLib notices the closed socket on its own thread; the calls fail from then on.
  bool failed = false;
  for (int i = 0; i < 2000 && !failed; ++i) {
    failed = !wifi->wifi_device().has_value();
    if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(failed);

  auto second = testkit::NetworkManagerMock::start();
  ASSERT_TRUE(second) << second.error();
  const std::string second_device = (*second)->add_wifi_device("wlan1");
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", (*second)->bus_address().c_str(), 1);
  auto rejoined = wifi->wifi_device();
  ASSERT_TRUE(rejoined) << rejoined.error().message;
  EXPECT_EQ(*rejoined, second_device);
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace minutes::recorder_sync

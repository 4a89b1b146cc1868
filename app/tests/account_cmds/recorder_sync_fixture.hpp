#pragma once
// The fixture of the recorder sync command tests: alice's minutes session for a workspace at the
// minutes service stand-in, and batches seeded into the runtime ledger of her data folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "account_cmds_fixture.hpp"
#include "app/commands/minutes/minutes_recorder_sync_commands.hpp"
#include "recorder_sync/pen_fixture.hpp"
#include "testkit/network_manager.hpp"
#include "testkit/pen_hotspot.hpp"
#include "minutes/ledger/archive_files.hpp"
#include "minutes/ledger/runtime_ledger.hpp"
#include "app/settings/settings.hpp"
#include "testkit/minutes_service.hpp"

namespace app::testing {

// A pen "SN7" named "Vemra Pen" with one file "0:/REC/a.opus", reached over its hotspot "AP_SN7"
// from a computer on "Home Net" (a NetworkManager stand-in whose clock the Wi-Fi steps itself):
// the devices a recorder sync command uses, for the application to manage.
struct SimulatedPenSync {
  std::unique_ptr<testkit::NetworkManagerMock> network;
  std::shared_ptr<testkit::PenHotspotServer> pen;
  std::shared_ptr<commands::RecorderSyncDevices> devices;
  // A Wi-Fi of the stand-in as the sync sees it.
  decltype(commands::RecorderSyncDevices::wifi) virtual_wifi;

  static SimulatedPenSync start(double file_seconds, int bitrate = 48'000) {
    SimulatedPenSync s;
    auto nm = testkit::NetworkManagerMock::start();
    EXPECT_TRUE(nm) << nm.error();
    if (!nm) return s;
    s.network = std::move(*nm);
    const auto device = s.network->add_wifi_device("wlan0");
    const auto home_ap = s.network->add_access_point(device, "home_ap", "Home Net");
    s.network->add_access_point(device, "pen_ap", "AP_SN7");
    s.network->connect(device, s.network->add_saved_network(device, "home", "Home Net"), home_ap);
    s.pen = std::make_shared<testkit::PenHotspotServer>();
    s.pen->add_file("0:/REC/a.opus", testkit::encode_pen_opus(testkit::pen_test_signal(file_seconds), bitrate),
                    static_cast<std::uint64_t>(file_seconds * 1000));
    const std::string listing = s.pen->listing_text();
    s.virtual_wifi = [bus = s.network->bus_address()] {
      auto wifi = minutes::recorder_sync::network_manager_wifi(bus);
      auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
      wifi->now = [clock] { return *clock; };
      wifi->sleep = [clock](std::chrono::milliseconds d) { *clock += d; };
      return wifi;
    };
    s.devices = std::make_shared<commands::RecorderSyncDevices>();
    s.devices->endpoint = s.pen->endpoint();
    s.devices->hotspot_password = "123456789";
    s.devices->wifi = s.virtual_wifi;
    s.devices->connect_pen = [pen = s.pen, listing](const std::string&)
        -> minutes::recorder_sync::SyncResult<commands::RecorderSyncDevices::ConnectedPen> {
      auto link = std::make_unique<minutes::recorder_sync::testing::SimulatedPenLink>(pen.get());
      link->listing = listing;
      return commands::RecorderSyncDevices::ConnectedPen{std::move(link), "SN7", std::nullopt, "Vemra Pen"};
    };
    s.devices->adjust = [](minutes::recorder_sync::RunContext& c) {
      c.env.receive_timeout = std::chrono::milliseconds(50);
      c.env.now = minutes::recorder_sync::testing::SteppingClock{};
      c.env.sleep = [](std::chrono::milliseconds) {};
    };
    return s;
  }
};

class RecorderSyncCommandsTest : public AccountCommandsTest {
 protected:
  void SetUp() override {
    auto service = testkit::MinutesService::start();
    ASSERT_TRUE(service) << service.error();
    service_ = std::move(*service);
    homeserver_options_.minutes_ticket = [s = service_.get()](std::string_view user, std::string_view body) {
      return s->issue_ticket(user, body);
    };
    const std::string base = service_->base_url();
    homeserver_options_.app_config = R"({"tovra":{"minutes":{"base_url":")" + base + R"("}}})";
    AccountCommandsTest::SetUp();
  }
  static std::string code_of(const shell::FakeCall& c) {
    const base::json::Value v = answer_value(c);
    const base::json::Value* code = v.find("code");
    return code && code->as_string() ? code->as_string()->str() : c.json();
  }

  // Alice's session for ws-1: the minutes folder and her subject key.
  std::pair<std::filesystem::path, std::string> open_session(shell::FakeApp& app) {
    auto created = call(app, "minutes_create_native_session", R"({"workspaceId":"ws-1","workspacePlatform":"tovra"})");
    EXPECT_TRUE(created.ok()) << created.json();
    const base::json::Value answer = answer_value(created);
    const base::json::Value* identity = answer.find("identity");
    const base::json::Value* subject = identity ? identity->find("subject") : nullptr;
    EXPECT_TRUE(subject && subject->as_string()) << created.json();
    return {app.state<settings::SettingsLocation>()->data_dir / "minutes",
            minutes::ledger::subject_key(subject && subject->as_string() ? subject->as_string()->str() : "")};
  }

  // Alice's session for ws-1, and batch "b1" of her pen with one converted file "f1": the
  // minutes folder and her subject key.
  std::pair<std::filesystem::path, std::string> seed_ready_batch(shell::FakeApp& app) {
    const auto [root, key] = open_session(app);
    const auto wav = root / "audio.wav";
    std::filesystem::create_directories(root);
    const std::string image = minutes::archive::wav_bytes(std::vector<std::int16_t>(16'000, 1'000));
    std::ofstream(wav, std::ios::binary) << image;
    auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
    EXPECT_TRUE(ledger.insert_recorder_sync_batch({"b1", key, "ws-1", "tovra", "pen-1", "SN7", "ready"}));
    EXPECT_TRUE(ledger.insert_recorder_sync_file({"f1", "b1", "0:/REC/a.opus", "REC/a.opus", 10, 1000, "ready_to_upload"}));
    EXPECT_TRUE(ledger.update_recorder_sync_conversion("f1", (root / "source.opus").string(), wav.string(),
                                                       static_cast<std::int64_t>(image.size()), 1000));
    return {root, key};
  }

  std::unique_ptr<testkit::MinutesService> service_;
};

}  // namespace app::testing

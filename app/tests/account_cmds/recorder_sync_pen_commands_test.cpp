// The recorder sync commands that talk to the pen in the real application: failures of the pen
// answered with the sync's code and message, and a download that copies the pen's files and
// returns to the home network.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "app/commands/minutes/minutes_recorder_sync_commands.hpp"
#include "recorder_sync/pen_fixture.hpp"
#include "recorder_sync_fixture.hpp"
#include "testkit/network_manager.hpp"
#include "testkit/pen_hotspot.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// A pen that fails the listing or the download: the sync's code and message as they stand,
// retryable unless the sync was cancelled.
TEST_F(RecorderSyncCommandsTest, PenFailuresAnswerTheSyncsCodeAndMessage) {
  using minutes::recorder_sync::RecorderSyncErrorCode;
  auto devices = std::make_shared<commands::RecorderSyncDevices>();
  devices->wifi = [] { return minutes::recorder_sync::network_manager_wifi("unix:path=/nonexistent/bus"); };
  devices->connect_pen = [](const std::string& id)
      -> minutes::recorder_sync::SyncResult<commands::RecorderSyncDevices::ConnectedPen> {
    if (id == "pen-cancelled") {
      return std::unexpected(minutes::recorder_sync::sync_error(RecorderSyncErrorCode::SyncCancelled, "sync stopped"));
    }
    return std::unexpected(minutes::recorder_sync::sync_error(RecorderSyncErrorCode::RecorderRecording, "pen is busy"));
  };
  with_app([&](shell::FakeApp& app) {
    app.manage(devices);
    ASSERT_TRUE(call(app, "minutes_create_native_session", R"({"workspaceId":"ws-1","workspacePlatform":"tovra"})").ok());
    const auto download = [](std::string_view device) {
      return std::string(R"({"request":{"deviceId":")") + std::string(device) +
             R"(","files":[{"devicePath":"0:/REC/a.opus","sizeBytes":0,"durationMs":0}]}})";
    };
    struct Case {
      std::string command;
      std::string args;
      std::string answer;
    };
    const std::vector<Case> cases = {
        {"minutes_recorder_sync_list", R"({"deviceId":"pen-1"})",
         R"({"code":"RECORDER_NOT_CONNECTED","retryable":true,"message":"pen is busy"})"},
        {"minutes_recorder_sync_download", download("pen-1"),
         R"({"code":"RECORDER_RECORDING","retryable":true,"message":"pen is busy"})"},
        {"minutes_recorder_sync_download", download("pen-cancelled"),
         R"({"code":"SYNC_CANCELLED","retryable":false,"message":"sync stopped"})"},
    };
    for (const auto& c : cases) {
      auto answer = call(app, c.command, c.args);
      EXPECT_FALSE(answer.ok()) << c.command << " " << c.args;
      EXPECT_EQ(answer.json(), c.answer) << c.command << " " << c.args;
    }
  });
}

// The listing asks the pen before it looks for the archive root: a pen that fails is the answer
// even where the data folder is unknown.
TEST_F(RecorderSyncCommandsTest, TheListAsksThePenBeforeTheArchiveRoot) {
  using minutes::recorder_sync::RecorderSyncErrorCode;
  auto devices = std::make_shared<commands::RecorderSyncDevices>();
  devices->connect_pen = [](const std::string&)
      -> minutes::recorder_sync::SyncResult<commands::RecorderSyncDevices::ConnectedPen> {
    return std::unexpected(minutes::recorder_sync::sync_error(RecorderSyncErrorCode::RecorderNotConnected, "pen is away"));
  };
  with_app([&](shell::FakeApp& app) {
    app.manage(devices);
    app.state<settings::SettingsLocation>()->data_dir.clear();
    auto answer = call(app, "minutes_recorder_sync_list", R"({"deviceId":"pen-1"})");
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.json(), R"({"code":"RECORDER_NOT_CONNECTED","retryable":true,"message":"pen is away"})");
  });
}

// Connecting to the pen may take its whole time-out: the window hears "connecting_pen" before
// the connection begins, not after it has come up or failed.
TEST_F(RecorderSyncCommandsTest, TheDownloadSaysItIsConnectingThePenBeforeItConnects) {
  using minutes::recorder_sync::RecorderSyncErrorCode;
  auto devices = std::make_shared<commands::RecorderSyncDevices>();
  devices->wifi = [] { return minutes::recorder_sync::network_manager_wifi("unix:path=/nonexistent/bus"); };
  std::atomic<shell::FakeApp*> running{nullptr};
  std::vector<std::string> phases_when_connecting;
  devices->connect_pen = [&](const std::string&)
      -> minutes::recorder_sync::SyncResult<commands::RecorderSyncDevices::ConnectedPen> {
    for (const auto& e : running.load()->emitted()) {
      if (e.event == "minutes-recorder-sync-phase") phases_when_connecting.push_back(e.payload);
    }
    return std::unexpected(
        minutes::recorder_sync::sync_error(RecorderSyncErrorCode::RecorderNotConnected, "recording pen did not connect"));
  };
  with_app([&](shell::FakeApp& app) {
    running = &app;
    app.manage(devices);
    ASSERT_TRUE(call(app, "minutes_create_native_session", R"({"workspaceId":"ws-1","workspacePlatform":"tovra"})").ok());
    auto answer = call(app, "minutes_recorder_sync_download",
                       R"({"request":{"deviceId":"pen-1","files":[{"devicePath":"0:/REC/a.opus","sizeBytes":0,"durationMs":0}]}})");
    EXPECT_EQ(answer.json(), R"({"code":"RECORDER_NOT_CONNECTED","retryable":true,"message":"recording pen did not connect"})");
  });
  ASSERT_EQ(phases_when_connecting.size(), 1u);
  EXPECT_EQ(base::json::parse(phases_when_connecting[0])->find("phase")->as_string()->str(), "connecting_pen");
}

TEST_F(RecorderSyncCommandsTest, DownloadCopiesThePensFilesAndReturnsToTheHomeNetwork) {
  auto simulated = SimulatedPenSync::start(2.0);
  ASSERT_TRUE(simulated.devices);
  auto virtual_wifi = simulated.virtual_wifi;
  auto devices = simulated.devices;
  with_app([&](shell::FakeApp& app) {
    app.manage(devices);
    ASSERT_TRUE(call(app, "minutes_create_native_session", R"({"workspaceId":"ws-1","workspacePlatform":"tovra"})").ok());
    // The listing: imports are known by path and size under the serial number.
    const auto root = app.state<settings::SettingsLocation>()->data_dir / "minutes";
    {
      auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
      ASSERT_TRUE(ledger.record_recorder_imported_file("SN7", "0:/REC/a.opus", 1, std::nullopt, 0, std::nullopt, std::nullopt));
    }
    auto listed = call(app, "minutes_recorder_sync_list", R"({"deviceId":"pen-1"})");
    ASSERT_TRUE(listed.ok()) << listed.json();
    const Value listing = answer_value(listed);
    EXPECT_EQ(*listing.find("serialNumber")->as_string(), "SN7");
    EXPECT_EQ(*listing.find("deviceName")->as_string(), "Vemra Pen");
    EXPECT_EQ(*listing.find("deviceId")->as_string(), "pen-1");
    EXPECT_EQ(*listing.find("recordingState")->as_string(), "idle");
    const Value& listed_file = (*listing.find("files")->as_array())[0];
    EXPECT_EQ(*listed_file.find("path")->as_string(), "0:/REC/a.opus");
    EXPECT_EQ(*listed_file.find("durationMs")->as_u64(), 2'000u);
    EXPECT_EQ(*listed_file.find("imported")->as_bool(), false);  // imported with another size
    EXPECT_EQ(code_of(call(app, "minutes_recorder_sync_list", R"({"deviceId":"pen 1"})")), "MINUTES_INVALID_ARGUMENT");

    const std::string request = R"({"request":{"deviceId":"pen-1","files":[{"devicePath":"0:/REC/a.opus","sizeBytes":0,"durationMs":0}]}})";
    auto downloaded = call(app, "minutes_recorder_sync_download", request);
    ASSERT_TRUE(downloaded.ok()) << downloaded.json();
    const Value snapshot = answer_value(downloaded);
    EXPECT_EQ(*snapshot.find("status")->as_string(), "ready");
    EXPECT_EQ(*snapshot.find("networkRestorePending")->as_bool(), false);
    const Value& file = (*snapshot.find("files")->as_array())[0];
    EXPECT_EQ(*file.find("status")->as_string(), "ready_to_upload");
    EXPECT_TRUE(std::filesystem::exists(file.find("wavPath")->as_string()->str()));
    auto wifi = virtual_wifi();
    EXPECT_EQ(wifi->current_network(wifi->wifi_device().value()).ssid, "Home Net");
    // A batch owing a restore blocks the next download.
    auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
    ASSERT_TRUE(ledger.set_recorder_sync_network_restore_pending(*snapshot.find("batchId")->as_string(), true));
    EXPECT_EQ(code_of(call(app, "minutes_recorder_sync_download", request)), "WIFI_RESTORE_FAILED");
    ASSERT_TRUE(call(app, "minutes_recorder_sync_clear_restore_pending").ok());
    // Cancelled before it starts: a cancel that came while no sync ran has no effect.
    ASSERT_TRUE(call(app, "minutes_recorder_sync_cancel").ok());
    auto again = call(app, "minutes_recorder_sync_download", request);
    EXPECT_TRUE(again.ok()) << again.json();

    // A run killed on the hotspot: the listing at the next start neither moves the computer nor
    // forgets the owed restore; the download stays refused until the user clears it.
    ASSERT_TRUE(wifi->associate("AP_SN7", "123456789"));
    ASSERT_EQ(wifi->current_network(wifi->wifi_device().value()).ssid, "AP_SN7");
    ASSERT_TRUE(ledger.set_recorder_sync_network_restore_pending(*snapshot.find("batchId")->as_string(), true));
    ASSERT_TRUE(call(app, "minutes_recorder_sync_pending").ok());
    EXPECT_EQ(wifi->current_network(wifi->wifi_device().value()).ssid, "AP_SN7");
    EXPECT_EQ(ledger.recorder_sync_batches_with_restore_pending().value().size(), 1u);
    EXPECT_EQ(code_of(call(app, "minutes_recorder_sync_download", request)), "WIFI_RESTORE_FAILED");
  });
}

}  // namespace
}  // namespace app::testing

// The recorder sync batch commands in the real application: alice's minutes session for a
// workspace, and batches in the runtime ledger of her data folder.
#include <gtest/gtest.h>

#include <fstream>

#include "account_cmds_fixture.hpp"
#include "app/commands/minutes_recorder_sync_commands.hpp"
#include "minutes/recorder_sync/pen_fixture.hpp"
#include "testkit/network_manager.hpp"
#include "testkit/pen_hotspot.hpp"
#include "app/minutes/ledger/archive_files.hpp"
#include "app/minutes/ledger/runtime_ledger.hpp"
#include "app/settings/settings.hpp"
#include "testkit/minutes_service.hpp"

namespace app::testing {
namespace {

using base::json::Value;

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
    const Value v = answer_value(c);
    const Value* code = v.find("code");
    return code && code->as_string() ? *code->as_string() : c.json();
  }

  // Alice's session for ws-1, and batch "b1" of her pen with one converted file "f1": the
  // minutes folder and her subject key.
  std::pair<std::filesystem::path, std::string> seed_ready_batch(shell::FakeApp& app) {
    auto created = call(app, "minutes_create_native_session", R"({"workspaceId":"ws-1","workspacePlatform":"tovra"})");
    EXPECT_TRUE(created.ok()) << created.json();
    const std::string subject = *answer_value(created).find("identity")->find("subject")->as_string();
    const auto root = app.state<settings::SettingsLocation>()->data_dir / "minutes";
    const std::string key = minutes::ledger::subject_key(subject);
    const auto wav = root / "audio.wav";
    std::filesystem::create_directories(root);
    const std::string image = minutes::archive::wav_bytes(std::vector<std::int16_t>(16'000, 1'000));
    std::ofstream(wav, std::ios::binary) << image;
    auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
    EXPECT_TRUE(ledger.insert_recorder_sync_batch({"b1", key, "ws-1", "tovra", "pen-1", "SN7", "ready"}));
    EXPECT_TRUE(ledger.insert_recorder_sync_file({"f1", "b1", "0:/REC/a.opus", "REC/a.opus", 10, 1000, "ready_to_upload"}));
    EXPECT_TRUE(ledger.update_recorder_sync_conversion("f1", (root / "source.opus").string(), wav.string(),
                                                       static_cast<std::int64_t>(image.size())));
    return {root, key};
  }

  std::unique_ptr<testkit::MinutesService> service_;
};

TEST_F(RecorderSyncCommandsTest, PendingBatchesAreListedAfterRecoveryAndDiscardedByTheirOwner) {
  with_app([&](shell::FakeApp& app) {
    auto created = call(app, "minutes_create_native_session", R"({"workspaceId":"ws-1","workspacePlatform":"tovra"})");
    ASSERT_TRUE(created.ok()) << created.json();
    const std::string subject = *answer_value(created).find("identity")->find("subject")->as_string();
    const auto root = app.state<settings::SettingsLocation>()->data_dir / "minutes";
    const std::string key = minutes::ledger::subject_key(subject);
    {
      auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
      ASSERT_TRUE(ledger.insert_recorder_sync_batch({"b1", key, "ws-1", "tovra", "pen-1", "SN7", "transferring"}));
      ASSERT_TRUE(ledger.insert_recorder_sync_file({"f1", "b1", "0:/REC/a.opus", "REC/a.opus", 10, 2500, "downloading"}));
      ASSERT_TRUE(ledger.insert_recorder_sync_batch({"other", key, "ws-2", "tovra", "pen-1", std::nullopt, "ready"}));
    }
    std::filesystem::create_directories(root / "accounts" / key / "workspaces" / "ws-1" / "recorder-sync" / "tovra" / "b1" / "f1");

    auto pending = call(app, "minutes_recorder_sync_pending");
    ASSERT_TRUE(pending.ok()) << pending.json();
    EXPECT_EQ(pending.json(),
              R"([{"batchId":"b1","status":"failed","deviceId":"pen-1","deviceSn":"SN7","hotspotSsid":"AP_SN7",)"
              R"("networkRestorePending":false,"errorCode":"SYNC_INTERRUPTED","resumableUploads":0,"confirmedFiles":0,)"
              R"("failedFiles":1,"files":[{"fileId":"f1","devicePath":"0:/REC/a.opus","displayName":"REC/a.opus",)"
              R"("status":"failed","durationMs":2500,"errorCode":"SYNC_INTERRUPTED","meetingId":null}]}])");

    EXPECT_EQ(code_of(call(app, "minutes_recorder_sync_discard", R"({"batchId":"other"})")), "NATIVE_SESSION_MISMATCH");
    EXPECT_EQ(code_of(call(app, "minutes_recorder_sync_discard", R"({"batchId":"../b1"})")), "MINUTES_INVALID_ARGUMENT");
    EXPECT_EQ(code_of(call(app, "minutes_recorder_sync_discard", R"({"batchId":"gone"})")), "MINUTES_INVALID_ARGUMENT");
    auto discarded = call(app, "minutes_recorder_sync_discard", R"({"batchId":"b1"})");
    ASSERT_TRUE(discarded.ok()) << discarded.json();
    EXPECT_EQ(discarded.json(), "null");
    EXPECT_FALSE(std::filesystem::exists(root / "accounts" / key / "workspaces" / "ws-1" / "recorder-sync" / "tovra" / "b1"));
    EXPECT_EQ(call(app, "minutes_recorder_sync_pending").json(), "[]");
    auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
    EXPECT_TRUE(ledger.recorder_sync_batch("other").value());
  });
}

TEST_F(RecorderSyncCommandsTest, AReadyBatchIsUploadedIntoOneDraftThenConfirmedIntoMeetings) {
  with_app([&](shell::FakeApp& app) {
    const auto [root, key] = seed_ready_batch(app);
    auto uploaded = call(app, "minutes_recorder_sync_upload", R"({"batchId":"b1"})");
    ASSERT_TRUE(uploaded.ok()) << uploaded.json();
    const Value result = answer_value(uploaded);
    EXPECT_EQ(*result.find("batchId")->as_string(), "b1");
    EXPECT_EQ(*result.find("status")->as_string(), "ready");
    ASSERT_EQ(service_->drafts().size(), 1u);
    EXPECT_EQ(*result.find("draftId")->as_string(), service_->drafts()[0].draft_id);
    EXPECT_EQ(code_of(call(app, "minutes_recorder_sync_upload", R"({"batchId":"nope"})")), "MINUTES_INVALID_ARGUMENT");

    // Confirmed into one meeting; the file is remembered as imported from the pen.
    auto confirmed = call(app, "minutes_recorder_sync_confirm", R"({"batchId":"b1"})");
    ASSERT_TRUE(confirmed.ok()) << confirmed.json();
    const Value confirmation = answer_value(confirmed);
    EXPECT_EQ(*confirmation.find("status")->as_string(), "confirmed");
    ASSERT_EQ(confirmation.find("meetings")->as_array()->size(), 1u);
    EXPECT_EQ(*(*confirmation.find("meetings")->as_array())[0].find("fileId")->as_string(), "f1");
    auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
    EXPECT_EQ(ledger.recorder_sync_batch("b1").value()->status, "confirmed");
    const auto file = ledger.recorder_sync_file("f1").value().value();
    EXPECT_EQ(file.status, "confirmed");
    EXPECT_TRUE(file.meeting_id);
    const auto imported = ledger.recorder_imported_files("SN7").value();
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0].device_path, "0:/REC/a.opus");
  });
}

TEST_F(RecorderSyncCommandsTest, FilesAreRemovedFromTheDraftAndTheLastOneCancelsTheBatch) {
  with_app([&](shell::FakeApp& app) {
    const auto [root, key] = seed_ready_batch(app);
    {
      auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
      ASSERT_TRUE(ledger.insert_recorder_sync_file({"f2", "b1", "0:/REC/b.opus", "REC/b.opus", 10, 1000, "failed"}));
    }
    const auto staging = root / "accounts" / key / "workspaces" / "ws-1" / "recorder-sync" / "tovra" / "b1";
    std::filesystem::create_directories(staging / "f2");
    ASSERT_TRUE(call(app, "minutes_recorder_sync_upload", R"({"batchId":"b1"})").ok());
    ASSERT_EQ(service_->drafts().size(), 1u);
    ASSERT_EQ(service_->drafts()[0].files.size(), 1u);

    // A file that never reached the draft: only this computer's copy goes.
    auto unbound = call(app, "minutes_recorder_sync_remove_file", R"({"batchId":"b1","fileId":"f2"})");
    ASSERT_TRUE(unbound.ok()) << unbound.json();
    EXPECT_EQ(unbound.json(), R"({"batchId":"b1","fileId":"f2","cancelled":false})");
    EXPECT_FALSE(std::filesystem::exists(staging / "f2"));
    // The last file: out of the draft too, and the batch is finished.
    auto bound = call(app, "minutes_recorder_sync_remove_file", R"({"batchId":"b1","fileId":"f1"})");
    ASSERT_TRUE(bound.ok()) << bound.json();
    EXPECT_EQ(*answer_value(bound).find("cancelled")->as_bool(), true);
    EXPECT_TRUE(service_->drafts()[0].files.empty());
    auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
    EXPECT_EQ(ledger.recorder_sync_batch("b1").value()->status, "cancelled");
    EXPECT_TRUE(ledger.recorder_sync_files("b1").value().empty());
    EXPECT_EQ(code_of(call(app, "minutes_recorder_sync_remove_file", R"({"batchId":"b1","fileId":"a/b"})")),
              "MINUTES_INVALID_ARGUMENT");
  });
}

// What the front end gets when a batch command fails: the whole answer, for the commands' own
// checks and for failures of the upload, the confirmation and the removal alike.
TEST_F(RecorderSyncCommandsTest, BatchCommandFailuresAnswerTheMinutesErrorObject) {
  with_app([&](shell::FakeApp& app) {
    const auto [root, key] = seed_ready_batch(app);
    {
      auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
      ASSERT_TRUE(ledger.insert_recorder_sync_batch({"b2", key, "ws-1", "tovra", "pen-1", "SN7", "ready"}));
      ASSERT_TRUE(ledger.insert_recorder_sync_file({"g1", "b2", "0:/REC/g.opus", "REC/g.opus", 10, 1000, "ready_to_upload"}));
      ASSERT_TRUE(ledger.set_recorder_sync_network_restore_pending("b2", true));
    }
    struct Case {
      std::string command;
      std::string args;
      std::string answer;
    };
    const std::vector<Case> cases = {
        {"minutes_recorder_sync_upload", R"({"batchId":"b/1"})",
         R"({"code":"MINUTES_INVALID_ARGUMENT","retryable":false,"message":"invalid argument: invalid Minutes recorder_sync_batch_id"})"},
        {"minutes_recorder_sync_confirm", R"({"batchId":"nope"})",
         R"({"code":"MINUTES_INVALID_ARGUMENT","retryable":false,"message":"同步批次 nope 不存在"})"},
        {"minutes_recorder_sync_upload", R"({})",
         R"("invalid args `batchId` for command `minutes_recorder_sync_upload`: )"
         R"(command minutes_recorder_sync_upload missing required key batchId")"},
        // The upload refuses a batch still owing its network; the confirmation refuses it itself.
        {"minutes_recorder_sync_upload", R"({"batchId":"b2"})",
         R"({"code":"WIFI_RESTORE_FAILED","retryable":true,"message":"restore the previous Wi-Fi network before uploading recorder files"})"},
        {"minutes_recorder_sync_confirm", R"({"batchId":"b2"})",
         R"({"code":"WIFI_RESTORE_FAILED","retryable":false,"message":"原 Wi-Fi 尚未恢复，暂不能上传录音"})"},
        {"minutes_recorder_sync_confirm", R"({"batchId":"b1"})",
         R"({"code":"NATIVE_CONFIRM_FAILED","retryable":true,"message":"recorder sync batch has no draft"})"},
        {"minutes_recorder_sync_remove_file", R"({"batchId":"b1","fileId":"g1"})",
         R"({"code":"NATIVE_UPLOAD_FAILED","retryable":true,"message":"录音文件不属于当前同步批次"})"},
        {"minutes_recorder_sync_remove_file", R"({"batchId":"b1","fileId":"f.1"})",
         R"({"code":"MINUTES_INVALID_ARGUMENT","retryable":false,"message":"invalid argument: invalid Minutes recorder_sync_file_id"})"},
        {"minutes_recorder_sync_remove_file", R"({"batchId":"b1"})",
         R"("invalid args `fileId` for command `minutes_recorder_sync_remove_file`: )"
         R"(command minutes_recorder_sync_remove_file missing required key fileId")"},
    };
    for (const auto& c : cases) {
      auto answer = call(app, c.command, c.args);
      EXPECT_FALSE(answer.ok()) << c.command << " " << c.args;
      EXPECT_EQ(answer.json(), c.answer) << c.command << " " << c.args;
    }
    // Nothing of it reached the service or changed a batch.
    EXPECT_TRUE(service_->drafts().empty());
    auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
    EXPECT_EQ(ledger.recorder_sync_batch("b1").value()->status, "ready");
    EXPECT_EQ(ledger.recorder_sync_files("b2").value().size(), 1u);
  });
}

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

TEST_F(RecorderSyncCommandsTest, DownloadCopiesThePensFilesAndReturnsToTheHomeNetwork) {
  auto nm = testkit::NetworkManagerMock::start();
  ASSERT_TRUE(nm) << nm.error();
  const auto device = (*nm)->add_wifi_device("wlan0");
  const auto home_ap = (*nm)->add_access_point(device, "home_ap", "Home Net");
  (*nm)->add_access_point(device, "pen_ap", "AP_SN7");
  (*nm)->connect(device, (*nm)->add_saved_network(device, "home", "Home Net"), home_ap);
  auto pen = std::make_shared<testkit::PenHotspotServer>();
  pen->add_file("0:/REC/a.opus", testkit::encode_pen_opus(testkit::pen_test_signal(2.0)), 2'000);
  const std::string listing = pen->listing_text();
  const std::string bus = (*nm)->bus_address();
  auto virtual_wifi = [bus] {
    auto wifi = minutes::recorder_sync::network_manager_wifi(bus);
    auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
    wifi->now = [clock] { return *clock; };
    wifi->sleep = [clock](std::chrono::milliseconds d) { *clock += d; };
    return wifi;
  };
  auto devices = std::make_shared<commands::RecorderSyncDevices>();
  devices->endpoint = pen->endpoint();
  devices->hotspot_password = "123456789";
  devices->wifi = virtual_wifi;
  devices->connect_pen = [pen, listing](const std::string&)
      -> minutes::recorder_sync::SyncResult<commands::RecorderSyncDevices::ConnectedPen> {
    auto link = std::make_unique<minutes::recorder_sync::testing::SimulatedPenLink>(pen.get());
    link->listing = listing;
    return commands::RecorderSyncDevices::ConnectedPen{std::move(link), "SN7", std::nullopt, "Vemra Pen"};
  };
  devices->adjust = [](minutes::recorder_sync::RunContext& c) {
    c.env.receive_timeout = std::chrono::milliseconds(50);
    c.env.now = minutes::recorder_sync::testing::SteppingClock{};
    c.env.sleep = [](std::chrono::milliseconds) {};
  };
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
    EXPECT_TRUE(std::filesystem::exists(*file.find("wavPath")->as_string()));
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

    // A run killed on the hotspot left its record: the listing at the next start brings the
    // home network back and forgets the owed restores.
    ASSERT_TRUE(wifi->associate("AP_SN7", "123456789"));
    ASSERT_EQ(wifi->current_network(wifi->wifi_device().value()).ssid, "AP_SN7");
    ASSERT_TRUE(minutes::recorder_sync::write_network_restore_record(root, {"Home Net", "AP_SN7"}));
    ASSERT_TRUE(ledger.set_recorder_sync_network_restore_pending(*snapshot.find("batchId")->as_string(), true));
    ASSERT_TRUE(call(app, "minutes_recorder_sync_pending").ok());
    EXPECT_EQ(wifi->current_network(wifi->wifi_device().value()).ssid, "Home Net");
    EXPECT_FALSE(minutes::recorder_sync::read_network_restore_record(root));
    EXPECT_TRUE(ledger.recorder_sync_batches_with_restore_pending().value().empty());
  });
}

}  // namespace
}  // namespace app::testing

// What the recorder sync batch commands wait for, and where their ledger work runs: they share
// the minutes session's operation lock with the recording start and the pen download, a running
// offline audio or archive upload does not hold them back, and their SQLite calls never take a
// runtime worker.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "app/commands/minutes/minutes_recorder_sync_commands.hpp"
#include "app/commands/minutes/minutes_session_commands.hpp"
#include "minutes/upload/archive_upload.hpp"
#include "minutes/upload/offline_upload_session.hpp"
#include "recorder_sync_fixture.hpp"
#include "testkit/network_manager.hpp"

namespace app::testing {
namespace {

TEST_F(RecorderSyncCommandsTest, BatchCommandsWaitForTheSessionOperationLockAndNotForARunningUpload) {
  with_app([&](shell::FakeApp& app) {
    const auto [root, key] = seed_ready_batch(app);
    {
      auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
      ASSERT_TRUE(ledger.insert_recorder_sync_file({"f2", "b1", "0:/REC/b.opus", "REC/b.opus", 10, 1000, "failed"}));
    }
    // An archive upload pass and an offline audio upload each hold their own lock while they run.
    auto archive = minutes::upload::minutes_upload_lock().try_lock();
    ASSERT_TRUE(archive);
    auto offline = minutes::upload::upload_operation_lock().try_lock();
    ASSERT_TRUE(offline);
    auto uploaded = call(app, "minutes_recorder_sync_upload", R"({"batchId":"b1"})");
    ASSERT_TRUE(uploaded.answered());
    EXPECT_TRUE(uploaded.ok()) << uploaded.json();
    auto removed = call(app, "minutes_recorder_sync_remove_file", R"({"batchId":"b1","fileId":"f2"})");
    ASSERT_TRUE(removed.answered());
    EXPECT_EQ(removed.json(), R"({"batchId":"b1","fileId":"f2","cancelled":false})");
    archive->unlock();
    offline->unlock();

    // The session's operation lock, held by a recording start or a pen download, holds them back.
    auto held = commands::minutes_session_state(app).operation_lock().try_lock();
    ASSERT_TRUE(held);
    auto waiting = app.invoke("main", "tovra://localhost/index.html", "minutes_recorder_sync_confirm",
                              R"({"batchId":"b1"})");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    (void)pump_until(app, [&] { return waiting.answered() || std::chrono::steady_clock::now() > until; });
    EXPECT_FALSE(waiting.answered());
    held->unlock();
    ASSERT_TRUE(pump_until(app, [&] { return waiting.answered(); }));
    EXPECT_TRUE(waiting.ok()) << waiting.json();
    EXPECT_EQ(minutes::ledger::RuntimeLedger::open(root).value().recorder_sync_batch("b1").value()->status,
              "confirmed");
  });
}

// A pen download holds the same lock for its whole run, so it waits for a holder as well.
TEST_F(RecorderSyncCommandsTest, APenDownloadWaitsForTheSessionOperationLock) {
  auto nm = testkit::NetworkManagerMock::start();
  ASSERT_TRUE(nm) << nm.error();
  (*nm)->add_wifi_device("wlan0");
  auto devices = std::make_shared<commands::RecorderSyncDevices>();
  devices->wifi = [bus = (*nm)->bus_address()] { return minutes::recorder_sync::network_manager_wifi(bus); };
  // No pen answers: once it runs, the download ends at the connection.
  with_app([&](shell::FakeApp& app) {
    app.manage(devices);
    (void)open_session(app);
    auto held = commands::minutes_session_state(app).operation_lock().try_lock();
    ASSERT_TRUE(held);
    auto waiting = app.invoke("main", "tovra://localhost/index.html", "minutes_recorder_sync_download",
                              R"({"request":{"deviceId":"pen-1","files":[{"devicePath":"0:/REC/a.opus","sizeBytes":10,"durationMs":1000}]}})");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    (void)pump_until(app, [&] { return waiting.answered() || std::chrono::steady_clock::now() > until; });
    EXPECT_FALSE(waiting.answered());
    held->unlock();
    ASSERT_TRUE(pump_until(app, [&] { return waiting.answered(); }));
    EXPECT_EQ(code_of(waiting), "RECORDER_NOT_CONNECTED") << waiting.json();
  });
}

// A cancel that comes while the download still waits for the lock is the run's: the run's cancel
// check answers true from its start.
TEST_F(RecorderSyncCommandsTest, ACancelWhileTheDownloadWaitsForTheLockReachesItsRun) {
  auto devices = std::make_shared<commands::RecorderSyncDevices>();
  devices->wifi = [] { return minutes::recorder_sync::network_manager_wifi("unix:path=/nonexistent/bus"); };
  std::function<bool()> run_cancelled;
  devices->adjust = [&](minutes::recorder_sync::RunContext& context) { run_cancelled = context.env.cancelled; };
  std::optional<bool> cancelled_at_connect;
  devices->connect_pen = [&](const std::string&)
      -> minutes::recorder_sync::SyncResult<commands::RecorderSyncDevices::ConnectedPen> {
    if (run_cancelled) cancelled_at_connect = run_cancelled();
    return std::unexpected(minutes::recorder_sync::sync_error(
        minutes::recorder_sync::RecorderSyncErrorCode::RecorderNotConnected, "recording pen did not connect"));
  };
  with_app([&](shell::FakeApp& app) {
    app.manage(devices);
    (void)open_session(app);
    const std::string request =
        R"({"request":{"deviceId":"pen-1","files":[{"devicePath":"0:/REC/a.opus","sizeBytes":10,"durationMs":1000}]}})";
    auto held = commands::minutes_session_state(app).operation_lock().try_lock();
    ASSERT_TRUE(held);
    auto waiting = app.invoke("main", "tovra://localhost/index.html", "minutes_recorder_sync_download", request);
    ASSERT_TRUE(pump_until(app, [] { return commands::recorder_sync_downloads_entered() == 1; }));
    EXPECT_EQ(call(app, "minutes_recorder_sync_cancel").json(), "null");
    EXPECT_FALSE(waiting.answered());
    held->unlock();
    ASSERT_TRUE(pump_until(app, [&] { return waiting.answered(); }));
    EXPECT_EQ(cancelled_at_connect, std::optional<bool>(true));

    // A cancel before a download is entered does not reach it.
    cancelled_at_connect.reset();
    EXPECT_EQ(call(app, "minutes_recorder_sync_cancel").json(), "null");
    auto next = app.invoke("main", "tovra://localhost/index.html", "minutes_recorder_sync_download", request);
    ASSERT_TRUE(pump_until(app, [&] { return next.answered(); }));
    EXPECT_EQ(cancelled_at_connect, std::optional<bool>(false));
  });
}

// The listing undoes runs cut off midway; while a pen download holds the operation lock its run
// is under way, so the listing waits and the running batch is left as it is.
TEST_F(RecorderSyncCommandsTest, APendingListingWaitsForARunningPenDownload) {
  with_app([&](shell::FakeApp& app) {
    const auto [root, key] = open_session(app);
    {
      auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
      ASSERT_TRUE(ledger.insert_recorder_sync_batch({"b1", key, "ws-1", "tovra", "pen-1", std::nullopt, "transferring"}));
    }
    auto held = commands::minutes_session_state(app).operation_lock().try_lock();
    ASSERT_TRUE(held);
    auto waiting = app.invoke("main", "tovra://localhost/index.html", "minutes_recorder_sync_pending", "{}");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    (void)pump_until(app, [&] { return waiting.answered() || std::chrono::steady_clock::now() > until; });
    EXPECT_FALSE(waiting.answered());
    EXPECT_EQ(minutes::ledger::RuntimeLedger::open(root).value().recorder_sync_batch("b1").value()->status,
              "transferring");
    // The run ended without finishing its batch: now the listing recovers it.
    held->unlock();
    ASSERT_TRUE(pump_until(app, [&] { return waiting.answered(); }));
    EXPECT_TRUE(waiting.ok()) << waiting.json();
    const auto batch = minutes::ledger::RuntimeLedger::open(root).value().recorder_sync_batch("b1").value();
    EXPECT_EQ(batch->status, "failed");
    EXPECT_EQ(batch->error_code, "SYNC_INTERRUPTED");
  });
}

// A discard waits for a running pen download as the listing does: the run may be writing into
// the batch's staging folder and rows.
TEST_F(RecorderSyncCommandsTest, ADiscardWaitsForARunningPenDownload) {
  with_app([&](shell::FakeApp& app) {
    const auto [root, key] = open_session(app);
    {
      auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
      ASSERT_TRUE(ledger.insert_recorder_sync_batch({"b1", key, "ws-1", "tovra", "pen-1", std::nullopt, "transferring"}));
    }
    auto held = commands::minutes_session_state(app).operation_lock().try_lock();
    ASSERT_TRUE(held);
    auto waiting = app.invoke("main", "tovra://localhost/index.html", "minutes_recorder_sync_discard", R"({"batchId":"b1"})");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    (void)pump_until(app, [&] { return waiting.answered() || std::chrono::steady_clock::now() > until; });
    EXPECT_FALSE(waiting.answered());
    EXPECT_TRUE(minutes::ledger::RuntimeLedger::open(root).value().recorder_sync_batch("b1").value().has_value());
    held->unlock();
    ASSERT_TRUE(pump_until(app, [&] { return waiting.answered(); }));
    EXPECT_TRUE(waiting.ok()) << waiting.json();
    EXPECT_FALSE(minutes::ledger::RuntimeLedger::open(root).value().recorder_sync_batch("b1").value().has_value());
  });
}

TEST_F(RecorderSyncCommandsTest, TheRecorderSyncCommandsLeaveTheLedgerToTheBlockingPool) {
  with_app([&](shell::FakeApp& app) {
    const auto [root, key] = seed_ready_batch(app);
    {
      auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
      ASSERT_TRUE(ledger.insert_recorder_sync_file({"f2", "b1", "0:/REC/b.opus", "REC/b.opus", 10, 1000, "failed"}));
      ASSERT_TRUE(ledger.insert_recorder_sync_batch({"b2", key, "ws-1", "tovra", "pen-1", std::nullopt, "failed"}));
    }
    const std::uint64_t before = minutes::ledger::ledger_calls_on_runtime_workers();
    const std::vector<std::pair<std::string, std::string>> commands = {
        {"minutes_recorder_sync_pending", "{}"},
        {"minutes_recorder_sync_upload", R"({"batchId":"b1"})"},
        {"minutes_recorder_sync_remove_file", R"({"batchId":"b1","fileId":"f2"})"},
        {"minutes_recorder_sync_confirm", R"({"batchId":"b1"})"},
        {"minutes_recorder_sync_discard", R"({"batchId":"b2"})"},
        {"minutes_recorder_sync_clear_restore_pending", "{}"},
    };
    for (const auto& [command, args] : commands) {
      auto answer = call(app, command, args);
      ASSERT_TRUE(answer.answered()) << command;
      EXPECT_TRUE(answer.ok()) << command << ": " << answer.json();
      EXPECT_EQ(minutes::ledger::ledger_calls_on_runtime_workers(), before) << command;
    }
    EXPECT_EQ(minutes::ledger::RuntimeLedger::open(root).value().recorder_sync_batch("b1").value()->status,
              "confirmed");
  });
}

// The listing also recovers runs cut off midway; a recovery that cannot be written is named as
// such, not as a failed scan.
TEST_F(RecorderSyncCommandsTest, APendingListingNamesTheStepThatFailed) {
  with_app([&](shell::FakeApp& app) {
    const auto [root, key] = open_session(app);
    {
      auto ledger = minutes::ledger::RuntimeLedger::open(root).value();
      ASSERT_TRUE(ledger.insert_recorder_sync_batch({"b1", key, "ws-1", "tovra", "pen-1", std::nullopt, "transferring"}));
      ASSERT_TRUE(ledger.connection().exec(
          "CREATE TRIGGER refuse_batch_updates BEFORE UPDATE ON recorder_sync_batches "
          "BEGIN SELECT RAISE(ABORT, 'batch updates refused'); END;"));
    }
    auto pending = call(app, "minutes_recorder_sync_pending");
    ASSERT_TRUE(pending.answered());
    EXPECT_FALSE(pending.ok());
    EXPECT_EQ(code_of(pending), "MINUTES_NATIVE_FAILURE");
    const base::json::Value answer = answer_value(pending);
    const base::json::Value* text = answer.find("message");
    ASSERT_TRUE(text && text->as_string()) << pending.json();
    const std::string message = text->as_string()->str();
    EXPECT_TRUE(message.starts_with("recover pending recorder batches: ")) << message;
    EXPECT_NE(message.find("batch updates refused"), std::string::npos) << message;
  });
}

}  // namespace
}  // namespace app::testing

// The contract test of the recorder sync's commands: each run in the real application against
// the Minutes service stand-in and the simulated pen, its answer held to the TypeScript type the
// front end's contract module gives it.

#include <gtest/gtest.h>

#include <string>

#include "account_cmds/minutes_contract_check.hpp"
#include "account_cmds/recorder_sync_fixture.hpp"
#include "app/commands/minutes/minutes_contract.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// A pen's listing, the download of its file, and the batch's upload, confirmation and removal.
TEST_F(RecorderSyncCommandsTest, EveryRecorderSyncCommandAnswersItsContractType) {
  ContractCheck sync([](auto visit) { commands::minutes_recorder_sync_contract::for_each_command(visit); }, &call);
  // Long enough for a progress event: the download reports every 512 KiB it has written.
  auto simulated = SimulatedPenSync::start(90.0, 64'000);
  ASSERT_TRUE(simulated.devices);
  auto devices = simulated.devices;
  with_app([&](shell::FakeApp& app) {
    app.manage(devices);
    const auto [root, key] = seed_ready_batch(app);
    sync.run(app, "minutes_recorder_sync_list", R"({"deviceId":"pen-1"})");
    const Value downloaded = sync.run(
        app, "minutes_recorder_sync_download",
        R"({"request":{"deviceId":"pen-1","deviceSn":null,"files":[{"devicePath":"0:/REC/a.opus","sizeBytes":0,"durationMs":0}]}})");
    const std::string fresh = text_of(downloaded, "batchId");
    ASSERT_FALSE(fresh.empty()) << downloaded.to_string();
    sync.run(app, "minutes_recorder_sync_clear_restore_pending");
    sync.run(app, "minutes_recorder_sync_cancel");
    sync.run(app, "minutes_recorder_sync_pending");
    sync.run(app, "minutes_recorder_sync_upload", R"({"batchId":"b1"})");
    sync.run(app, "minutes_recorder_sync_confirm", R"({"batchId":"b1"})");
    const Value fresh_files = *downloaded.find("files");
    const std::string file = text_of(fresh_files.as_array()->at(0), "id");
    sync.run(app, "minutes_recorder_sync_remove_file", R"({"batchId":")" + fresh + R"(","fileId":")" + file + R"("})");
    sync.run(app, "minutes_recorder_sync_discard", R"({"batchId":")" + fresh + R"("})");
    sync.expect_covered();
    const auto heard = heard_minutes_events(app);
    for (const char* event :
         {"minutes-recorder-sync-phase", "minutes-recorder-sync-progress", "minutes-recorder-sync-upload-progress"}) {
      EXPECT_TRUE(heard.count(event)) << event << " was never emitted";
    }
  });
}

}  // namespace
}  // namespace app::testing

// A sync killed with SIGKILL in the middle of a download: the next start reports the batch
// interrupted and keeps its network restore owed until the user clears it; then a new sync of
// the same file is a batch of its own that fetches the file whole.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "minutes/recorder_sync/recovery.hpp"
#include "minutes/recorder_sync/runner.hpp"
#include "recorder_sync/sync_fixture.hpp"
#include "testkit/child_process.hpp"

namespace minutes::recorder_sync {
namespace {

using testing::request_for;
using testing::SyncWorld;

constexpr double kRecordingSeconds = 100.0;  // 640,000 bytes
constexpr std::string_view kPath = "0:/REC/long.opus";

// The child: a sync whose pen stops sending after 600,000 bytes; it reports its progress and
// waits there (on the real clock) until it is killed.
TEST(RecorderSyncKill, DISABLED_Child) {
  const char* root = std::getenv("PENSYNC_ROOT");
  const char* bus = std::getenv("PENSYNC_BUS");
  const char* fd = std::getenv("PENSYNC_FD");
  ASSERT_TRUE(root && bus && fd);
  SyncWorld world(root, std::string(bus));
  world.add_recording(std::string(kPath), kRecordingSeconds);
  world.pen->set_fault(std::string(kPath), testkit::HotspotFault::hold(600'000));
  auto context = world.context();
  context.env.now = [] { return std::chrono::steady_clock::now(); };
  context.progress = [fd](const FileProgress& p) {
    testkit::report_to_parent(std::atoi(fd), "progress " + std::to_string(p.downloaded_bytes) + "\n");
  };
  (void)run(context, request_for({std::string(kPath)}));
}

TEST(RecorderSyncKill, NextStartKeepsTheRestoreOwedAndSyncsAgainOnceCleared) {
  SyncWorld world;
  {
    testkit::ChildProcess child("RecorderSyncKill.DISABLED_Child",
                                {{"PENSYNC_ROOT", world.root().string()}, {"PENSYNC_BUS", world.nm->bus_address()}},
                                "PENSYNC_FD", world.root() / "child.log");
    ASSERT_TRUE(child.started());
    std::optional<std::string> line;
    do {
      line = child.line();
    } while (line && !line->starts_with("progress"));
    ASSERT_TRUE(line) << "the child ended before its download was under way";
    child.kill();
    child.wait();
  }
  // The killed sync left the computer on the pen's hotspot.
  EXPECT_EQ(world.current_ssid(), "AP_SN4242");

  // The next start: the batch is interrupted, its restore still owed.
  auto ledger = ledger::RuntimeLedger::open(world.root()).value();
  auto pending = list_pending(world.root(), ledger, std::string(testing::kSubject), "ws1", "tovra",
                              std::chrono::system_clock::now())
                     .value();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].status, "failed");
  EXPECT_EQ(pending[0].error_code, "SYNC_INTERRUPTED");
  EXPECT_EQ(pending[0].files[0].status, "failed");
  EXPECT_EQ(world.current_ssid(), "AP_SN4242");
  EXPECT_EQ(ledger.recorder_sync_batches_with_restore_pending().value().size(), 1u);
  // The user puts the computer back on its network and clears the owed restore.
  ASSERT_TRUE(world.wifi->associate("Home Net", std::nullopt));
  ASSERT_TRUE(ledger.clear_recorder_sync_network_restore_pending());

  // A new sync of the same file starts it over in a batch of its own.
  world.add_recording(std::string(kPath), kRecordingSeconds);
  auto context = world.context();
  auto snapshot = run(context, request_for({std::string(kPath)}));
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  EXPECT_EQ(snapshot->status, "ready");
  EXPECT_NE(snapshot->batch_id, pending[0].id);
  const auto size = snapshot->files[0].size_bytes;
  std::vector<testkit::HotspotRequest> transfers;
  for (const auto& r : world.pen->requests()) {
    if (r.command == kTransferStartCommand || r.command == kTransferResumeCommand) transfers.push_back(r);
  }
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_EQ(transfers[0].command, kTransferStartCommand);
  EXPECT_EQ(world.pen->bytes_sent(), size);
  EXPECT_EQ(world.current_ssid(), "Home Net");
}

}  // namespace
}  // namespace minutes::recorder_sync

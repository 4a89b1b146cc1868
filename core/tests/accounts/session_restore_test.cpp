// Restoring the stored session at a new start: the steps the checkpoint log names, and the final
// login state, whose failure is the restore's.

#include <chrono>
#include <thread>

#include "accounts/accounts_fixture.hpp"
#include "client/testing/log_capture.hpp"
#include "testkit/fault_plan.hpp"

namespace matrix_core::accounts::testing {
namespace {

using matrix_core::testing::LogCapture;

// The stage of each checkpoint line, in the order logged.
std::vector<std::string> stages(const LogCapture& logs) {
  std::vector<std::string> out;
  // A checkpoint line without a stage is left out, which leaves the list shorter than expected and
  // so fails the comparison in the test.
  for (const auto& line : logs.lines_with("mobile session restore checkpoint")) {
    auto at = line.find("stage=\"");
    if (at == std::string::npos) continue;
    // Skips the 7 characters of stage=" so that the text runs from there to the closing quote:
    // stage="stored session loaded" gives "stored session loaded".
    at += 7;
    out.push_back(line.substr(at, line.find('"', at) - at));
  }
  return out;
}

TEST_F(AccountsFixture, ACachedRestoreOfANativeSessionLogsEachStage) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  open_core();
  // The filter silences everything but the restore's own log target, so the count of INFO lines at
  // the end covers that target alone.
  LogCapture logs("off,matrix_core::client::session_restore=info");
  auto restored = run(restore_session_with_mode(*core_, SessionRestoreMode::Cached));
  ASSERT_TRUE(restored) << restored.error().display();
  ASSERT_TRUE(restored->has_session);
  // Comparing whole vectors checks the order too: a missing, repeated or swapped stage fails.
  EXPECT_EQ(stages(logs), (std::vector<std::string>{
                              "restore lock acquired",
                              "active account data directory resolved",
                              "stored session loaded",
                              "Matrix client and SQLite store built",
                              "native Matrix session prepared",
                              "Matrix SDK native session restored",
                              "core client activated",
                              "cached login state loaded",
                          }));
  // The checkpoints are the restore's only INFO lines.
  EXPECT_EQ(logs.lines_with(" INFO ").size(),
            logs.lines_with("mobile session restore checkpoint").size());
}

TEST_F(AccountsFixture, AFullRestoreWhoseLoginStateFailsReturnsThatError) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  open_core();
  // Forgets the requests made by the sign-in, so that the wait below can only be met by the
  // restore's own.
  hs_->clear_requests();
  const std::string name_path = "/_matrix/client/v3/profile/.*/displayname";
  // The first display name request hangs until the signal is raised, which keeps the restore in
  // the middle of reading the login state.
  auto release = std::make_shared<testkit::StopSignal>();
  hs_->fail("GET", name_path, testkit::Fault::hold_until(release), 1);
  // Written by the other thread and read only after the join. Empty means that the restore never
  // returned, which differs from a returned error.
  std::optional<CoreResult<LoginStateDto>> restored;
  std::thread restoring(
      [&] { restored = run(restore_session_with_mode(*core_, SessionRestoreMode::Full)); });
  // The result is kept and asserted only after the join: leaving the test here would destroy a
  // joinable thread, which ends the whole process.
  const bool asked = hs_->wait_for_requests("GET", name_path, 1, std::chrono::seconds(20));
  if (asked) {
    // Another account generation begins while the login state is read.
    run([](MatrixCore core) -> base::Task<void> {
      // The generation changes under the core's lock while the request still hangs, so the restore
      // must not hold that lock while it waits for the answer.
      auto inner = co_await core.lock_inner();
      ++inner->sync_generation;
    }(*core_));
  }
  // Raised only after the generation has moved on, and also when the request never came, so that
  // the join can finish.
  release->raise();
  restoring.join();
  ASSERT_TRUE(asked);
  ASSERT_TRUE(restored);
  ASSERT_FALSE(*restored) << "the restore gave a login state";
  EXPECT_EQ(restored->error().kind(), CoreError::Kind::Other);
  EXPECT_NE(restored->error().display().find("active account changed during the operation"),
            std::string::npos)
      << restored->error().display();
}

}  // namespace
}  // namespace matrix_core::accounts::testing

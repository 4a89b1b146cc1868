// The child process of the snapshot kill test (snapshot_kill_test.cpp), run by it with
// --gtest_filter and its instructions in the environment: it follows a room's main timeline and
// thread list while it syncs, and reports each complete write on the pipe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "base/runtime/runtime.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "snapshot_kill_support.hpp"

namespace matrix_core::ui_services {
namespace {

using namespace snapshot_kill;

// The child: follows the room's timeline and thread list while it syncs, until it is killed or
// has synced long enough.
TEST(SnapshotKill, DISABLED_Child) {
  if (env("TOVRA_SK_URL").empty()) GTEST_SKIP() << "run by SnapshotKill.SnapshotsReload...";
  const int fd = std::stoi(env("TOVRA_SK_FD"));
  const std::string room = env("TOVRA_SK_ROOM");
  base::Runtime rt;
  auto model = std::make_shared<store::AccountState>();
  auto sink = std::make_shared<ReportingSink>(fd, model, room, env("TOVRA_SK_ROOT"));
  auto account = open_account(rt, env("TOVRA_SK_DIR"), sink, model);
  ASSERT_TRUE(account.client);
  std::shared_ptr<mxc::ui::Timeline> timeline;
  for (int i = 0; i < kChildSyncs; ++i) {
    auto failed = sync_once_now(rt, account);
    ASSERT_FALSE(failed) << *failed;
    sink->report_stored();
    if (!timeline && knows_room(account, room)) {
      timeline = open_main_timeline(rt, account, room);
      ASSERT_TRUE(timeline);
      follow_thread_list(account, room);
    }
    ::usleep(20'000);
  }
  shut_down(rt, account);
}

}  // namespace
}  // namespace matrix_core::ui_services

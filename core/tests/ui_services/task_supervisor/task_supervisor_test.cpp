#include "matrix_core/ui_services/task_supervisor.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "base/runtime/clock.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"

namespace matrix_core {
namespace {

bool eventually(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(AccountTaskSupervisorTest, TasksRunAreForgottenWhenTheyEndAndAbortedByShutdown) {
  base::Runtime rt;
  base::VirtualClock clock;
  AccountTaskSupervisor supervisor(rt.executor());
  std::atomic<int> ran{0};
  auto quick = [&]() -> base::Task<void> {
    ++ran;
    co_return;
  };
  auto sleeper = [&]() -> base::Task<void> {
    ++ran;
    co_await clock.sleep_for(std::chrono::hours(1));
    ++ran;  // never: shutdown aborts the sleep
  };
  ASSERT_TRUE(supervisor.spawn(quick()));
  ASSERT_TRUE(eventually([&] { return ran == 1 && supervisor.live_tasks() == 0; }));
  ASSERT_TRUE(supervisor.spawn(sleeper()));
  AccountTaskSupervisor copy = supervisor;
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; }));
  EXPECT_EQ(copy.live_tasks(), 1u);
  copy.shutdown();
  EXPECT_TRUE(supervisor.is_shut_down());
  EXPECT_TRUE(eventually([&] { return clock.sleepers() == 0; }));
  EXPECT_FALSE(supervisor.spawn(quick()));
  rt.shutdown();
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(supervisor.live_tasks(), 0u);
}

TEST(AvatarMemberRefreshStateTest, ProducersQueueRoomsAndOneWakeUpIsStored) {
  base::Runtime rt;
  AvatarMemberRefreshState state;
  state.queue({"!b:x", "!a:x"});
  state.queue({"!a:x"});
  // Two wake-ups before the wait leave one: the wait ends at once.
  base::testing::block_on(rt, state.woken());
  EXPECT_EQ(state.take(), (std::set<std::string>{"!a:x", "!b:x"}));
  EXPECT_TRUE(state.take().empty());
}

}  // namespace
}  // namespace matrix_core

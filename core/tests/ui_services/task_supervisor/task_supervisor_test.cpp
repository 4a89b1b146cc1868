/*
 * Checks how a task supervisor starts, counts, aborts and outlives its tasks, and how a set of
 * rooms waiting for a refresh is collected and taken. The fixture's coroutines run on a real
 * runtime but sleep on a virtual clock that no test advances, so a sleeping task can end only by
 * being aborted. Tests first poll until the tasks have reached a known state, then close or shut
 * down the supervisor and look at the counters. Weak pointers to values held in coroutine frames
 * show when those frames are destroyed.
 */
#include "matrix_core/ui_services/task_supervisor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "base/runtime/clock.hpp"
#include "base/runtime/oneshot.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"

namespace matrix_core {
namespace {

// Polls on real time, since the virtual clock stands still. The condition is tested before the
// deadline, so one that already holds succeeds at once; after about 20 seconds the result is false
// and the caller's assertion reports it.
bool eventually(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

class AccountTaskSupervisorTest : public ::testing::Test {
 protected:
  // The destructor body runs before members are destroyed. By reverse declaration order the
  // counters and the clock go before `rt_`, so the runtime is stopped here, while what its tasks
  // refer to still exists.
  ~AccountTaskSupervisorTest() override { rt_.shutdown(); }

  base::Task<void> quick() {
    ++ran_;
    co_return;
  }
  // Sleeps an hour on the virtual clock; `token` goes with the frame.
  base::Task<void> sleeper(std::shared_ptr<int> token = nullptr) {
    (void)token;
    // Counted before the wait, while `finished_` is counted after it: 1 and 0 together mean a task
    // that started and was cut off in its sleep.
    ++ran_;
    co_await clock_.sleep_for(std::chrono::hours(1));
    ++finished_;
  }

  base::Runtime rt_;
  base::VirtualClock clock_;
  std::atomic<int> ran_{0};
  std::atomic<int> finished_{0};
};

TEST_F(AccountTaskSupervisorTest, ATaskThatEndsAtOnceLeavesNoEntryAndIdsCountUpInSpawnOrder) {
  AccountTaskSupervisor supervisor(rt_.executor());
  supervisor.spawn(quick());
  // Both halves matter: no live tasks alone would also hold for a body that was refused and never
  // ran.
  ASSERT_TRUE(eventually([&] { return ran_ == 1 && supervisor.live_tasks() == 0; }));
  supervisor.spawn(sleeper());
  supervisor.spawn(sleeper());
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 2; }));
  // The quick task took id 0 and gave its entry up, but the id is not reused, so the two sleepers
  // hold 1 and 2.
  EXPECT_EQ(supervisor.live_task_ids(), (std::vector<std::uint64_t>{1, 2}));
  // A body that fails ends only its own task.
  supervisor.spawn([]() -> base::Task<void> {
    // The unreachable `co_return` below makes the lambda a coroutine, so the exception is raised
    // inside the task and not in the call that creates it.
    throw std::runtime_error("body failed");
    co_return;
  }());
  ASSERT_TRUE(eventually([&] { return supervisor.live_tasks() == 2; }));
  EXPECT_EQ(supervisor.live_task_ids(), (std::vector<std::uint64_t>{1, 2}));
  base::testing::block_on(rt_, supervisor.shutdown());
}

TEST_F(AccountTaskSupervisorTest, ShutdownAbortsWaitingTasksAndReturnsOnlyOnceTheyAreGone) {
  AccountTaskSupervisor supervisor(rt_.executor());
  // Copies share one state: shutting down through `copy` must close `supervisor` too.
  AccountTaskSupervisor copy = supervisor;
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watched = token;
  for (int i = 0; i < 5; ++i) supervisor.spawn(sleeper(token));
  // Drops the test's own reference, leaving those in the five frames; `watched` expires only when
  // the last of them is destroyed.
  token.reset();
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 5; }));
  base::testing::block_on(rt_, copy.shutdown());
  // Every frame is gone by the time shutdown returns: nothing the tasks held is still alive.
  EXPECT_EQ(supervisor.live_tasks(), 0u);
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(clock_.sleepers(), 0u);
  EXPECT_EQ(finished_, 0);
  EXPECT_TRUE(supervisor.is_shut_down());
  // A second shutdown of the closed, empty supervisor returns at once.
  base::testing::block_on(rt_, supervisor.shutdown());
}

TEST_F(AccountTaskSupervisorTest, SpawnAfterShutdownDropsTheBodyUnrunAndTakesNoId) {
  AccountTaskSupervisor supervisor(rt_.executor());
  base::testing::block_on(rt_, supervisor.shutdown());
  EXPECT_TRUE(supervisor.is_shut_down());
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watched = token;
  // The token is moved, so the refused frame is its sole owner and the check right after needs no
  // polling.
  supervisor.spawn(sleeper(std::move(token)));
  EXPECT_TRUE(watched.expired()) << "what the refused body owned is released at once";
  EXPECT_EQ(supervisor.live_tasks(), 0u);
  EXPECT_EQ(ran_, 0);
}

TEST_F(AccountTaskSupervisorTest, CloseAbortsWithoutWaitingAndTheTasksEndOnTheirOwn) {
  AccountTaskSupervisor supervisor(rt_.executor());
  supervisor.spawn(sleeper());
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 1; }));
  supervisor.close();
  // Refused because the supervisor is closed: `ran_` stays at the 1 counted by the sleeper.
  supervisor.spawn(quick());
  EXPECT_TRUE(eventually([&] { return supervisor.live_tasks() == 0; }));
  EXPECT_EQ(finished_, 0);
  EXPECT_EQ(ran_, 1) << "the body spawned after the close never ran";
}

TEST_F(AccountTaskSupervisorTest, ATaskOutlivingEverySupervisorHandleEndsWithoutError) {
  auto [release_tx, release_rx] = base::oneshot::channel();
  std::atomic<bool> ended{false};
  {
    AccountTaskSupervisor supervisor(rt_.executor());
    // The lambda captures nothing, as its closure is a temporary; the parameters live in the
    // coroutine frame. `ended` is a reference to the test's local, so the test waits for it before
    // returning.
    supervisor.spawn(
        [](base::oneshot::Receiver<base::Unit> rx, std::atomic<bool>& ended) -> base::Task<void> {
          (void)co_await rx.recv();
          ended = true;
        }(std::move(release_rx), ended));
  }
  (void)release_tx.send(base::Unit{});
  EXPECT_TRUE(eventually([&] { return ended.load(); }));
}

TEST_F(AccountTaskSupervisorTest, ShutdownRacingManyShortTasksNeverMissesTheLastOne) {
  // Nothing waits between spawning and shutdown, so tasks may be ending while shutdown looks at
  // them. Fifty rounds of 20 tasks give that overlap many chances; `ran_` is left unchecked
  // because a task may be aborted before it runs.
  for (int round = 0; round < 50; ++round) {
    AccountTaskSupervisor supervisor(rt_.executor());
    for (int i = 0; i < 20; ++i) supervisor.spawn(quick());
    base::testing::block_on(rt_, supervisor.shutdown());
    ASSERT_EQ(supervisor.live_tasks(), 0u) << "round " << round;
  }
}

TEST(AvatarMemberRefreshStateTest, ProducersQueueRoomsAndOneWakeUpIsStored) {
  base::Runtime rt;
  AvatarMemberRefreshState state;
  state.queue({"!b:x", "!a:x"});
  state.queue({"!a:x"});
  // Two wake-ups before the wait leave one: the wait ends at once.
  base::testing::block_on(rt, state.woken());
  // The two calls merge into one set: `!a:x` was queued twice and comes out once. Taking also
  // empties the set, as the next line checks.
  EXPECT_EQ(state.take(), (std::set<std::string>{"!a:x", "!b:x"}));
  EXPECT_TRUE(state.take().empty());
  state.queue({"!c:x"});
  state.clear();
  EXPECT_TRUE(state.take().empty());
}

}  // namespace
}  // namespace matrix_core

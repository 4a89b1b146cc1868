// Tracked room schedule requests: refused ids, one running request per id, cancellation while in
// flight and the deadline on a virtual clock; the id is free again after every outcome.
#include "matrix_core/room_schedule/request_registry.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"

namespace matrix_core {
namespace {

using K = CoreError::Kind;
using namespace std::chrono_literals;

class TrackedRequests : public ::testing::Test {
 protected:
  void TearDown() override { rt_.shutdown(); }

  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }

  // A call that answers `value` once the gate opens.
  static base::Task<CoreResult<int>> gated(base::oneshot::Receiver<int> gate) {
    auto v = co_await gate.recv();
    if (!v) co_return std::unexpected(CoreError::other("gate closed"));
    co_return *v;
  }
  static base::Task<CoreResult<int>> answer(CoreResult<int> v) { co_return v; }

  base::JoinHandle<CoreResult<int>> start(std::string id, base::Task<CoreResult<int>> call,
                                          base::Duration limit = kScheduleRequestLimit) {
    return base::spawn(rt_, run_tracked_schedule_request<int>(registry_, clock_, std::move(id),
                                                              limit, std::move(call)));
  }
  CoreResult<int> now(std::string id, CoreResult<int> v) {
    return run(run_tracked_schedule_request<int>(registry_, clock_, std::move(id),
                                                 kScheduleRequestLimit, answer(std::move(v))));
  }
  std::size_t registered() { return run(registry_.size()); }
  // Waits (in real time, for the workers) until `n` requests are registered.
  void wait_registered(std::size_t n) {
    for (int i = 0; i < 2000 && registered() != n; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(registered(), n);
  }
  CoreResult<int> join(base::JoinHandle<CoreResult<int>>& h) {
    auto r = run(h.join());
    EXPECT_TRUE(r);
    return r ? std::move(*r) : std::unexpected(CoreError::other("join failed"));
  }

  base::Runtime rt_;
  base::VirtualClock clock_;
  ScheduleRequestRegistry registry_;
};

TEST_F(TrackedRequests, BlankIdsAreRefusedBeforeAnythingRuns) {
  for (std::string id : {"", "   ", "\t\u3000\n"}) {
    auto r = now(id, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CoreError::invalid_argument("requestId is required"));
  }
  EXPECT_EQ(registered(), 0u);
  // An id with blanks around it is kept as it is.
  EXPECT_EQ(now(" a ", 7), 7);
}

TEST_F(TrackedRequests, OneRunningRequestPerIdAndTheIdIsFreeAfterItsAnswer) {
  auto [open, gate] = base::oneshot::channel<int>();
  auto first = start("r1", gated(std::move(gate)));
  wait_registered(1);
  auto second = now("r1", 2);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), CoreError::invalid_argument("duplicate room schedule requestId"));
  // Other ids, " r1" among them, are not held.
  EXPECT_EQ(now(" r1", 3), 3);
  ASSERT_TRUE(open.send(5));
  EXPECT_EQ(join(first), 5);
  EXPECT_EQ(registered(), 0u);
  EXPECT_EQ(now("r1", 6), 6);
  // A failed call leaves nothing behind either.
  auto failed = now("r1", std::unexpected(CoreError(K::RoomScheduleRevisionConflict)));
  EXPECT_EQ(failed.error().kind(), K::RoomScheduleRevisionConflict);
  EXPECT_EQ(registered(), 0u);
}

TEST_F(TrackedRequests, CancellingARunningRequest) {
  EXPECT_FALSE(run(registry_.cancel("r1")));  // nothing runs under it yet
  auto [open, gate] = base::oneshot::channel<int>();
  auto running = start("r1", gated(std::move(gate)));
  wait_registered(1);
  EXPECT_FALSE(run(registry_.cancel("r")));
  EXPECT_TRUE(run(registry_.cancel("r1")));
  EXPECT_FALSE(run(registry_.cancel("r1")));  // already cancelled
  auto r = join(running);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), K::RoomScheduleRequestCancelled);
  EXPECT_EQ(r.error().display(), "room schedule request cancelled");
  // The call was abandoned: its gate has no listener any more.
  EXPECT_FALSE(open.send(1));
  EXPECT_EQ(registered(), 0u);
  EXPECT_FALSE(run(registry_.cancel("r1")));  // after the answer
  EXPECT_EQ(now("r1", 2), 2);
}

// A call whose last step cancels its own request: the cancellation reached a request still
// listening (true), so the request answers cancelled, not the call's answer.
base::Task<CoreResult<int>> cancelling_itself(ScheduleRequestRegistry& registry, bool& reached) {
  reached = co_await registry.cancel("r1");
  co_return 1;
}

TEST_F(TrackedRequests, ACancellationThatReachesTheRequestIsItsAnswer) {
  bool reached = false;
  auto r = run(run_tracked_schedule_request<int>(registry_, clock_, "r1", kScheduleRequestLimit,
                                                 cancelling_itself(registry_, reached)));
  EXPECT_TRUE(reached);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), K::RoomScheduleRequestCancelled);
  EXPECT_EQ(registered(), 0u);
}

TEST_F(TrackedRequests, TheDeadlineEndsACallThatDoesNotAnswer) {
  auto [open, gate] = base::oneshot::channel<int>();
  auto running = start("slow", gated(std::move(gate)), 30s);
  wait_registered(1);
  for (int i = 0; i < 2000 && clock_.sleepers() == 0; ++i) std::this_thread::sleep_for(1ms);
  clock_.advance(29s);
  EXPECT_EQ(registered(), 1u);
  clock_.advance(1s);
  auto r = join(running);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), K::RoomScheduleRequestTimedOut);
  EXPECT_EQ(r.error().display(), "room schedule request timed out");
  EXPECT_EQ(registered(), 0u);
  EXPECT_FALSE(open.send(1));
}

}  // namespace
}  // namespace matrix_core

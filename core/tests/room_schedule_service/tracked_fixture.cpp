/*
 * Runs schedule operations on the fixture's core against the test homeserver, either blocking
 * through run() or spawned on rt_ so that a test can act while the request is in flight. A test
 * that spawns one first waits for the request to arrive, then moves the virtual clock or cancels,
 * and joins the handle last. The counting helpers read the homeserver's record of requests, so
 * their numbers cover the whole test up to the call.
 */
#include "room_schedule_service/tracked_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

namespace matrix_core::testing {

using namespace std::chrono_literals;

std::size_t TrackedOperations::registered() {
  return run(core_->schedule_requests().size());
}

void TrackedOperations::wait_for(const std::string& method, const std::string& pattern,
                                 std::size_t n) {
  // A fatal assertion leaves this helper but not the test that called it, so the test's next steps
  // still run after a timeout here.
  ASSERT_TRUE(hs_->wait_for_requests(method, pattern, n, 20s)) << pattern;
}

void TrackedOperations::advance(base::Duration d, std::size_t sleepers) {
  // Polls in real time, about four seconds at the least before giving up, because the operation
  // reaches its sleep on another thread of control. Jumping too early would let a deadline set
  // afterwards count from the later time. The clock is advanced even when the sleepers never came.
  for (int i = 0; i < 4000 && clock_.sleepers() < sleepers; ++i) {
    std::this_thread::sleep_for(1ms);
  }
  clock_.advance(d);
}

ConfirmProposalRequest TrackedOperations::confirm_request(std::string digest) {
  return ConfirmProposalRequest{.request_id = "c1",
                                .room_id = room_,
                                .proposal_id = "p1",
                                .expected_proposal_digest = std::move(digest)};
}

CoreResult<ScheduleDto> TrackedOperations::confirm(std::string digest) {
  return run(confirm_schedule_proposal(*core_, confirm_request(std::move(digest))));
}

base::JoinHandle<CoreResult<ScheduleDto>> TrackedOperations::start_confirm() {
  return base::spawn(rt_, confirm_schedule_proposal(*core_, confirm_request()));
}

CoreResult<ScheduleDto> TrackedOperations::join(base::JoinHandle<CoreResult<ScheduleDto>>& h) {
  // Two results are nested: the outer one says whether the task could be joined, the inner one is
  // the operation's own. A failed join is recorded and turned into an ordinary error, so callers
  // handle a single layer.
  auto r = run(h.join());
  EXPECT_TRUE(r);
  return r ? std::move(*r) : std::unexpected(CoreError::other("join failed"));
}

std::size_t TrackedOperations::invites() const {
  return hs_->requests_to("POST", "/_matrix/client/v3/rooms/.*/invite").size();
}

std::size_t TrackedOperations::rereads() const {
  return hs_->requests_to("GET", ".*/schedule-proposals/p1").size();
}

void Confirmation::SetUp() {
  TrackedOperations::SetUp();
  client_ = sign_in();
  // p1 and d1 are also what confirm_request() sends by default, so a change here must be made
  // there too.
  schedules().put_proposal(room_, proposal_record("p1", room_, "d1"));
  ASSERT_TRUE(hs_->register_user("schedulebot", "pw-bot"));
}

void Confirmation::synced() {
  sync(client_);
}

CoreResult<Page<ScheduleDto>> TrackedOperations::list(std::string id, ScheduleListQuery query) {
  return run(run_tracked_schedule_operation<Page<ScheduleDto>>(*core_, std::move(id), room_,
                                                               list_schedules_operation(query)));
}

base::JoinHandle<CoreResult<Page<ScheduleDto>>> TrackedOperations::start_list(std::string id) {
  return base::spawn(rt_, run_tracked_schedule_operation<Page<ScheduleDto>>(
                              *core_, std::move(id), room_, list_schedules_operation({})));
}

CoreResult<Page<ScheduleProposalDto>> TrackedOperations::list_proposals(std::string id) {
  return run(run_tracked_schedule_operation<Page<ScheduleProposalDto>>(
      *core_, std::move(id), room_, list_schedule_proposals_operation(std::nullopt, std::nullopt)));
}

}  // namespace matrix_core::testing

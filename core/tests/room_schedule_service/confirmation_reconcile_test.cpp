// The reconciliation of a schedule proposal's confirmation after a lost answer: an unavailable
// service, a confirm that timed out (virtual clock), slow or failing re-reads, and a cancelled
// confirm.
#include <gtest/gtest.h>

#include <string>

#include "client/testing/recording_sink.hpp"
#include "matrix_core/room_schedule_service/tracked_operations.hpp"
#include "room_schedule_service/tracked_fixture.hpp"

namespace matrix_core {
namespace {

using K = CoreError::Kind;
using base::json::Value;
using testing::Confirmation;
using namespace std::chrono_literals;

TEST_F(Confirmation, AnUnavailableServiceIsReconciledWithTheProposal) {
  synced();
  struct Case {
    std::string status;
    bool with_result;
    bool succeeds;
  };
  const Case cases[] = {
      {"activated", true, true},
      {"Activated", true, false},
      {"pending", true, false},
      {"activated", false, false},
  };
  for (const auto& c : cases) {
    Value proposal = testing::proposal_record("p1", room_, "d1", c.status);
    if (c.with_result) proposal.set("resultScheduleId", "s-done");
    schedules().put_proposal(room_, proposal);
    schedules().put_schedule(room_, testing::schedule_record("s-done", room_, "active", 4));
    schedules().answer_once("POST", "schedule-proposals/p1/confirm", 503, "");
    hs_->clear_requests();
    auto r = confirm();
    EXPECT_EQ(rereads(), 1u);
    if (c.succeeds) {
      ASSERT_TRUE(r) << c.status;
      EXPECT_EQ(r->id, "s-done");
      EXPECT_EQ(r->revision, 4u);
    } else {
      ASSERT_FALSE(r) << c.status << c.with_result;
      EXPECT_EQ(r.error().kind(), K::RoomScheduleServiceUnavailable);
    }
  }
}

TEST_F(Confirmation, ATimedOutConfirmThatTookEffectIsFound) {
  synced();
  schedules().hold_answer_once("POST", "schedule-proposals/p1/confirm", 60s);
  auto running = start_confirm();
  wait_for("POST", ".*/confirm");
  // The service takes the request in before it makes the change: the re-read after the time-out
  // has to find the change made.
  ASSERT_TRUE(testing::eventually([&] {
    auto p = schedules().proposal(room_, "p1");
    const Value* status = p ? p->find("status") : nullptr;
    return status && status->as_string() && *status->as_string() == "activated";
  }));
  advance(30s);
  auto r = join(running);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->status, "active");
  EXPECT_EQ(rereads(), 1u);
}

// The confirm timed out and its re-reads outlast their time: whether the proposal was activated
// is not known, and the answer says so.
TEST_F(Confirmation, SlowReReadsLeaveTheOutcomeUnknown) {
  synced();
  schedules().hold_answer_once("POST", "schedule-proposals/p1/confirm", 60s);
  schedules().hold_answer_once("GET", "schedule-proposals/p1", 60s);
  auto running = start_confirm();
  wait_for("POST", ".*/confirm");
  advance(30s);
  wait_for("GET", ".*/schedule-proposals/p1");
  advance(10s);
  auto r = join(running);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), K::RoomScheduleOutcomeUnknown);
  EXPECT_EQ(r.error().display(), "room schedule request outcome is unknown");
}

// A confirm whose answer was lost (timed out or cancelled after the service activated the
// proposal) and whose re-read then fails, at the proposal or at its schedule: the outcome is not
// known.
TEST_F(Confirmation, ALostConfirmWhoseReReadFailsHasAnUnknownOutcome) {
  synced();
  struct Case {
    bool cancel;
    const char* failing;
  };
  const Case cases[] = {
      {false, "schedule-proposals/p1$"},
      {true, "schedule-proposals/p1$"},
      {false, "schedules/.*"},
      {true, "schedules/.*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cancel ? "cancelled, " : "timed out, ") + c.failing);
    schedules().put_proposal(room_, testing::proposal_record("p1", room_, "d1"));
    schedules().hold_answer_once("POST", "schedule-proposals/p1/confirm", 60s);
    schedules().answer_once("GET", c.failing, 503, "");
    hs_->clear_requests();
    auto running = start_confirm();
    wait_for("POST", ".*/confirm");
    ASSERT_TRUE(testing::eventually([&] {
      auto p = schedules().proposal(room_, "p1");
      const Value* status = p ? p->find("status") : nullptr;
      return status && status->as_string() && *status->as_string() == "activated";
    }));
    if (c.cancel) {
      EXPECT_TRUE(run(cancel_room_schedule_request(*core_, "c1")));
    } else {
      advance(30s);
    }
    auto r = join(running);
    EXPECT_EQ(rereads(), 1u);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), K::RoomScheduleOutcomeUnknown);
    EXPECT_EQ(r.error().display(), "room schedule request outcome is unknown");
    schedules().release_held();
  }
}

// The re-read tells: a confirm that timed out before it was sent finds the proposal still
// pending, and the time-out is the answer; an unavailable service whose proposal cannot be read
// again either keeps its own error.
TEST_F(Confirmation, AReReadThatShowsNoActivationKeepsTheConfirmationsError) {
  synced();
  schedules().hold_answer_once("GET", "schedule-capabilities", 60s);
  auto running = start_confirm();
  wait_for("GET", ".*/schedule-capabilities");
  advance(30s);
  auto timed_out = join(running);
  EXPECT_EQ(rereads(), 1u);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind(), K::RoomScheduleRequestTimedOut);
  schedules().release_held();

  schedules().answer_once("POST", "schedule-proposals/p1/confirm", 503, "");
  schedules().answer_once("GET", "schedule-proposals/p1$", 503, "");
  hs_->clear_requests();
  auto unavailable = confirm();
  EXPECT_EQ(rereads(), 1u);
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().kind(), K::RoomScheduleServiceUnavailable);
}

TEST_F(Confirmation, ACancelledConfirmIsReconciledLikeATimedOutOne) {
  synced();
  // Cancelled while the service holds its answer: the proposal is read again, and the
  // activation the service made is the answer.
  schedules().hold_answer_once("POST", "schedule-proposals/p1/confirm", 60s);
  auto running = start_confirm();
  wait_for("POST", ".*/confirm");
  ASSERT_TRUE(testing::eventually([&] {
    auto p = schedules().proposal(room_, "p1");
    const Value* status = p ? p->find("status") : nullptr;
    return status && status->as_string() && *status->as_string() == "activated";
  }));
  EXPECT_TRUE(run(cancel_room_schedule_request(*core_, "c1")));
  auto r = join(running);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->status, "active");
  EXPECT_EQ(rereads(), 1u);
}

// A run stopped before its confirm request went out cannot have activated the proposal: a
// cancellation is the answer without a re-read, and a time-out whose re-read fails stays a
// time-out rather than an unknown outcome.
TEST_F(Confirmation, ARunStoppedBeforeTheConfirmWentOutActivatedNothing) {
  synced();
  struct Case {
    bool cancel;
    K answer;
    std::size_t rereads;
  };
  const Case cases[] = {
      {true, K::RoomScheduleRequestCancelled, 0},
      {false, K::RoomScheduleRequestTimedOut, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cancel ? "cancelled" : "timed out");
    schedules().hold_answer_once("GET", "schedule-capabilities", 60s);
    schedules().answer_once("GET", "schedule-proposals/p1$", 503, "");
    hs_->clear_requests();
    auto running = start_confirm();
    wait_for("GET", ".*/schedule-capabilities");
    if (c.cancel) {
      EXPECT_TRUE(run(cancel_room_schedule_request(*core_, "c1")));
    } else {
      advance(30s);
    }
    auto r = join(running);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.answer) << r.error().display();
    EXPECT_EQ(rereads(), c.rereads);
    EXPECT_TRUE(hs_->requests_to("POST", ".*/confirm").empty());
    schedules().release_held();
  }
}

}  // namespace
}  // namespace matrix_core

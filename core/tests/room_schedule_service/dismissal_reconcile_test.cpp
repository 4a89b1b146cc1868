// A dismissal whose answer is lost (timed out or cancelled): the proposal is read again, and it is
// the answer when it reads as dismissed, the failure stands when it reads otherwise, and the
// outcome is unknown when it cannot be read. An unavailable service is answered as it is.
#include <gtest/gtest.h>

#include <string>

#include "base/runtime/spawn.hpp"
#include "client/testing/recording_sink.hpp"
#include "matrix_core/room_schedule_service/tracked_operations.hpp"
#include "room_schedule_service/schedule_records.hpp"
#include "room_schedule_service/tracked_fixture.hpp"

namespace matrix_core {
namespace {

using K = CoreError::Kind;
using base::json::Value;
using testing::Confirmation;
using namespace std::chrono_literals;

class DismissalReconcile : public Confirmation {
 protected:
  ConfirmProposalRequest request() {
    return {.request_id = "d1",
            .room_id = room_,
            .proposal_id = "p1",
            .expected_proposal_digest = "d1"};
  }
};

// An unavailable service answered the dismissal: that is the answer, and nothing is read again,
// whatever the proposal shows now.
TEST_F(DismissalReconcile, AnUnavailableServiceIsAnsweredWithoutAReRead) {
  for (const char* status_now : {"dismissed", "pending", "activated"}) {
    SCOPED_TRACE(status_now);
    schedules().put_proposal(room_, testing::proposal_record("p1", room_, "d1", status_now));
    schedules().answer_once("POST", "schedule-proposals/p1/dismiss", 503, "");
    hs_->clear_requests();
    auto r = run(dismiss_schedule_proposal(*core_, request()));
    EXPECT_EQ(rereads(), 0u);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), K::RoomScheduleServiceUnavailable);
    EXPECT_EQ(r.error().display(), "room schedule service is unavailable");
  }
}

TEST_F(DismissalReconcile, ATimedOutOrCancelledDismissalThatWasMadeIsFound) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "timed out");
    schedules().put_proposal(room_, testing::proposal_record("p1", room_, "d1"));
    schedules().hold_answer_once("POST", "schedule-proposals/p1/dismiss", 60s);
    hs_->clear_requests();
    auto running = base::spawn(rt_, dismiss_schedule_proposal(*core_, request()));
    wait_for("POST", ".*/schedule-proposals/p1/dismiss");
    ASSERT_TRUE(testing::eventually([&] {
      auto p = schedules().proposal(room_, "p1");
      const Value* status = p ? p->find("status") : nullptr;
      return status && status->as_string() && *status->as_string() == "dismissed";
    }));
    if (cancel) {
      EXPECT_TRUE(run(cancel_room_schedule_request(*core_, "d1")));
    } else {
      advance(30s);
    }
    auto joined = run(running.join());
    ASSERT_TRUE(joined);
    auto& r = *joined;
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->status, "dismissed");
    EXPECT_EQ(rereads(), 1u);
    schedules().release_held();
  }
}

// The timed-out dismissal's proposal cannot be read again either (the service unavailable, or
// the re-read outlasting its time): whether the dismissal was made is not known, and the answer
// says so.
TEST_F(DismissalReconcile, ADismissalTheReReadCannotTellHasAnUnknownOutcome) {
  schedules().put_proposal(room_, testing::proposal_record("p1", room_, "d1"));
  schedules().hold_answer_once("POST", "schedule-proposals/p1/dismiss", 60s);
  schedules().answer_once("GET", "schedule-proposals/p1", 503, "");
  hs_->clear_requests();
  auto dismissing = base::spawn(rt_, dismiss_schedule_proposal(*core_, request()));
  wait_for("POST", ".*/schedule-proposals/p1/dismiss");
  advance(30s);
  auto joined_unavailable = run(dismissing.join());
  ASSERT_TRUE(joined_unavailable);
  auto& unavailable = *joined_unavailable;
  EXPECT_EQ(rereads(), 1u);
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().kind(), K::RoomScheduleOutcomeUnknown);
  EXPECT_EQ(unavailable.error().display(), "room schedule request outcome is unknown");
  schedules().release_held();

  schedules().hold_answer_once("POST", "schedule-proposals/p1/dismiss", 60s);
  schedules().hold_answer_once("GET", "schedule-proposals/p1", 60s);
  hs_->clear_requests();
  auto running = base::spawn(rt_, dismiss_schedule_proposal(*core_, request()));
  wait_for("POST", ".*/schedule-proposals/p1/dismiss");
  advance(30s);
  wait_for("GET", ".*/schedule-proposals/p1$");
  advance(10s);
  auto joined = run(running.join());
  ASSERT_TRUE(joined);
  ASSERT_FALSE(*joined);
  EXPECT_EQ(joined->error().kind(), K::RoomScheduleOutcomeUnknown);
  schedules().release_held();
}

TEST_F(DismissalReconcile, ADismissalTheServiceRefusedIsNotReadAgain) {
  schedules().put_proposal(room_, testing::proposal_record("p1", room_, "d1"));
  hs_->clear_requests();
  ConfirmProposalRequest stale = request();
  stale.expected_proposal_digest = "old";
  auto r = run(dismiss_schedule_proposal(*core_, stale));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), K::RoomScheduleIntentUnavailable);
  EXPECT_EQ(rereads(), 0u);
}

}  // namespace
}  // namespace matrix_core

// A pause, resume or cancel whose answer is lost (timed out or cancelled): the schedule is read
// again, and the change is the answer when the schedule shows it made, the failure stands when it
// shows otherwise, and the outcome is unknown when it cannot be read. An unavailable service is
// answered as it is.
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
using A = ScheduleLifecycleAction;
using base::json::Value;
using namespace std::chrono_literals;

class LifecycleReconcile : public testing::Confirmation {
 protected:
  RoomScheduleMutationRequest request(std::string id = "l1") {
    return {
        .request_id = std::move(id), .room_id = room_, .schedule_id = "s1", .expected_revision = 1};
  }
  base::JoinHandle<CoreResult<ScheduleDto>> start(A action) {
    return base::spawn(rt_, change_schedule_state(*core_, request(), action));
  }
  std::size_t rereads() const { return hs_->requests_to("GET", ".*/schedules/s1").size(); }
};

// An unavailable service answered the change: that is the answer, and nothing is read again,
// whatever the schedule shows now.
TEST_F(LifecycleReconcile, AnUnavailableServiceIsAnsweredWithoutAReRead) {
  struct Case {
    A action;
    std::string suffix;
    std::string status_now;
    std::uint64_t revision_now;
  };
  const Case cases[] = {
      {A::Pause, ":pause", "paused", 2},      {A::Pause, ":pause", "active", 1},
      {A::Pause, ":pause", "paused", 1},      {A::Resume, ":resume", "active", 3},
      {A::Cancel, ":cancel", "cancelled", 2}, {A::Cancel, ":cancel", "paused", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix + " " + c.status_now);
    schedules().put_schedule(room_,
                             testing::schedule_record("s1", room_, c.status_now, c.revision_now));
    schedules().answer_once("POST", "schedules/s1" + c.suffix, 503, "");
    hs_->clear_requests();
    auto r = run(change_schedule_state(*core_, request(), c.action));
    EXPECT_EQ(rereads(), 0u);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), K::RoomScheduleServiceUnavailable);
    EXPECT_EQ(r.error().display(), "room schedule service is unavailable");
  }
}

TEST_F(LifecycleReconcile, ATimedOutOrCancelledChangeThatWasMadeIsFound) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "timed out");
    schedules().put_schedule(room_, testing::schedule_record("s1", room_, "active", 1));
    schedules().hold_answer_once("POST", "schedules/s1:pause", 60s);
    hs_->clear_requests();
    auto running = start(A::Pause);
    wait_for("POST", ".*/schedules/s1:pause");
    ASSERT_TRUE(testing::eventually([&] {
      auto s = schedules().schedule(room_, "s1");
      const Value* status = s ? s->find("status") : nullptr;
      return status && status->as_string() && *status->as_string() == "paused";
    }));
    if (cancel) {
      EXPECT_TRUE(run(cancel_room_schedule_request(*core_, "l1")));
    } else {
      advance(30s);
    }
    auto r = join(running);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->status, "paused");
    EXPECT_EQ(rereads(), 1u);
    schedules().release_held();
  }
}

// The timed-out change's schedule cannot be read again either (the service unavailable, or the
// re-read outlasting its time): whether the change was made is not known, and the answer says so.
TEST_F(LifecycleReconcile, AChangeTheReReadCannotTellHasAnUnknownOutcome) {
  schedules().put_schedule(room_, testing::schedule_record("s1", room_, "active", 1));
  schedules().hold_answer_once("POST", "schedules/s1:pause", 60s);
  schedules().answer_once("GET", "schedules/s1", 503, "");
  hs_->clear_requests();
  auto pausing = start(A::Pause);
  wait_for("POST", ".*/schedules/s1:pause");
  advance(30s);
  auto unavailable = join(pausing);
  EXPECT_EQ(rereads(), 1u);
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().kind(), K::RoomScheduleOutcomeUnknown);
  EXPECT_EQ(unavailable.error().display(), "room schedule request outcome is unknown");
  schedules().release_held();

  schedules().hold_answer_once("POST", "schedules/s1:resume", 60s);
  schedules().hold_answer_once("GET", "schedules/s1", 60s);
  hs_->clear_requests();
  auto running = start(A::Resume);
  wait_for("POST", ".*/schedules/s1:resume");
  advance(30s);
  wait_for("GET", ".*/schedules/s1$");
  advance(10s);
  auto r = join(running);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), K::RoomScheduleOutcomeUnknown);
  schedules().release_held();
}

TEST_F(LifecycleReconcile, AChangeTheServiceRefusedIsNotReadAgain) {
  schedules().put_schedule(room_, testing::schedule_record("s1", room_, "active", 1));
  schedules().answer_once("POST", "schedules/s1:pause", 409,
                          R"({"error":{"code":"revision_conflict"}})");
  hs_->clear_requests();
  auto r = run(change_schedule_state(*core_, request(), A::Pause));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), K::RoomScheduleRevisionConflict);
  EXPECT_EQ(rereads(), 0u);
}

}  // namespace
}  // namespace matrix_core

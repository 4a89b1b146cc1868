// The tracked schedule operations against the test homeserver: lists and their paging, and the
// deadline and cancellation of a request in flight (virtual clock). The confirmation of a
// proposal is in confirmation_test.cpp and confirmation_reconcile_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "base/runtime/spawn.hpp"
#include "matrix_core/room_schedule_service/tracked_operations.hpp"
#include "room_schedule_service/tracked_fixture.hpp"

namespace matrix_core {
namespace {

using K = CoreError::Kind;
using testing::TrackedOperations;
using namespace std::chrono_literals;

TEST_F(TrackedOperations, ListsPageThroughTheServiceWithTheFiltersAsSent) {
  sign_in();
  // s0 and s2 are active and s1 is paused, so a page of two ends with the paused one and leaves s2
  // for the next page.
  for (int i = 0; i < 3; ++i) {
    schedules().put_schedule(room_, testing::schedule_record("s" + std::to_string(i), room_,
                                                             i == 1 ? "paused" : "active"));
  }
  auto first = list("l1", {.statuses = {"active", "paused"}, .cursor = std::nullopt, .limit = 2});
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_EQ(first->items.size(), 2u);
  EXPECT_EQ(first->items[1].status, "paused");
  EXPECT_TRUE(first->page.has_more);
  ASSERT_TRUE(first->page.next_cursor);
  auto sent = hs_->requests_to("GET", ".*/v1/room/.*/schedules");
  ASSERT_EQ(sent.size(), 1u);
  // Each status becomes its own parameter in the order given, and the absent cursor is left out of
  // the query.
  EXPECT_EQ(sent[0].query, "status=active&status=paused&limit=2");

  // The id l1 can be used again because the previous list has finished. This call carries on from
  // the cursor without repeating the filters.
  auto rest = list("l1", {.statuses = {}, .cursor = first->page.next_cursor, .limit = 2});
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest->items.size(), 1u);
  EXPECT_EQ(rest->items[0].id, "s2");
  EXPECT_FALSE(rest->page.has_more);
  EXPECT_FALSE(rest->page.next_cursor);

  auto paused = list("l1", {.statuses = {"paused"}, .cursor = std::nullopt, .limit = std::nullopt});
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->items.size(), 1u);

  // The service refuses a cursor it did not issue.
  auto bad = list("l1", {.statuses = {}, .cursor = "", .limit = 0});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "matrix error: room schedule request failed");
  // An empty cursor and a zero limit count as set, unlike std::nullopt, and go out unchanged; the
  // refusal is the service's answer, not a local check.
  EXPECT_EQ(hs_->requests_to("GET", ".*/schedules").back().query, "cursor=&limit=0");

  auto proposals = list_proposals("l2");
  ASSERT_TRUE(proposals);
  EXPECT_TRUE(proposals->items.empty());
  // Neither the successful lists nor the refused one leave their id behind.
  EXPECT_EQ(registered(), 0u);
}

// An id of spaces alone is refused before the service is contacted, which the request count of
// zero shows.
TEST_F(TrackedOperations, ABlankIdSendsNothing) {
  sign_in();
  auto r = list("  ", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::invalid_argument("requestId is required"));
  EXPECT_EQ(service_requests(), 0u);
}

TEST_F(TrackedOperations, AServiceThatDoesNotAnswerTimesOutAndTheIdIsFreeAgain) {
  sign_in();
  schedules().hold_answer_once("GET", "schedules", 60s);
  auto running = start_list("slow");
  wait_for("GET", ".*/schedules");
  // The deadline is made to pass only after the request has arrived, so the timeout hits a request
  // in flight. The 30 seconds are shorter than the 60 for which the answer is held.
  advance(30s);
  auto r = run(running.join());
  // The join itself must succeed; the timeout is the inner result, hence the second check on *r.
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_EQ(r->error().kind(), K::RoomScheduleRequestTimedOut);
  EXPECT_EQ(registered(), 0u);
  // The id was already free while the service still held its answer. After the release the same id
  // serves a new list.
  schedules().release_held();
  EXPECT_TRUE(list("slow", {}));
}

TEST_F(TrackedOperations, CancellingARequestInFlight) {
  sign_in();
  schedules().hold_answer_once("GET", "schedules", 60s);
  auto running = start_list("r1");
  wait_for("GET", ".*/schedules");
  // Ids are matched whole: "r" does not reach the running "r1". The first cancellation of "r1"
  // takes effect and a second finds nothing to cancel, even before the task is joined.
  EXPECT_FALSE(run(cancel_room_schedule_request(*core_, "r")));
  EXPECT_TRUE(run(cancel_room_schedule_request(*core_, "r1")));
  EXPECT_FALSE(run(cancel_room_schedule_request(*core_, "r1")));
  auto r = run(running.join());
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_EQ(r->error().kind(), K::RoomScheduleRequestCancelled);
  EXPECT_EQ(registered(), 0u);
  // A request that has ended is as unknown to the cancellation as one that never ran.
  EXPECT_FALSE(run(cancel_room_schedule_request(*core_, "r1")));
}

}  // namespace
}  // namespace matrix_core

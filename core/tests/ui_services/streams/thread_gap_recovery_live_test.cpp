// Gap recovery of a thread on the live path: alice's open thread timeline loses its replies in a
// limited sync from the test homeserver, and the recovery pages the thread back to its root.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "client/testing/log_capture.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "gap_recovery_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/forward_facade/forward_facade.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using gap_recovery_testing::GapRecoveryLiveTest;
using gap_recovery_testing::limited_filter;
using testing::eventually;

// A limited sync that clears a thread and fills it again with a reply shown before: alice's own,
// sent but not yet seen in a sync, stays as its echo. The clear records the gap, and the check
// right after the write finds that reply back and drops the record, so nothing pages the thread.
TEST_F(GapRecoveryLiveTest, AClearThatRefillsAShownReplyDropsItsRecordAtOnce) {
  auto room = shared_room();
  auto root = followed_thread(room, {"first reply"});
  ASSERT_FALSE(HasFailure());
  auto thread = matrix_core::testing::thread_timeline(*services_, room, root);
  ASSERT_TRUE(thread);
  auto info = services_->room(room);
  ASSERT_TRUE(info) << info.error().display();
  const auto key = TimelineKey::thread(room, root);
  const std::string reply = R"({"msgtype":"m.text","body":"alice's reply","m.relates_to":{)"
                            R"("rel_type":"m.thread","event_id":")" +
                            root + R"("}})";
  auto sent = run(send_message_content(*services_, key, thread, *info, reply));
  ASSERT_TRUE(sent) << sent.error().display();
  ASSERT_TRUE(eventually([&] {
    auto messages = core_->read_model()->read(
        [&](const store::ReadModel& m) { return m.get_thread_timeline(room, root, std::nullopt); });
    for (const auto& m : messages) {
      if (m.body == "alice's reply" && m.event_id.starts_with("$")) return true;
    }
    return false;
  })) << "the echo shows the id the homeserver gave it";

  chatter(room);
  ASSERT_FALSE(bob_thread_reply(room, root, "bob's reply").empty());
  matrix_core::testing::LogCapture logs("off,matrix_core::ui_services=info");
  hs_->clear_requests();
  sync(limited_filter());
  ASSERT_TRUE(eventually([&] {
    return logs.count("thread timeline destructive or shrinking diff applied") > 0 &&
           thread_bodies(room, root).contains("bob's reply");
  }));
  auto shrinking = logs.lines_with("thread timeline destructive or shrinking diff applied");
  EXPECT_NE(shrinking[0].find(R"(\"clear\":1)"), std::string::npos) << shrinking[0];
  EXPECT_EQ(matrix_core::testing::thread_gap_recoveries(*services_), 0u);
  EXPECT_TRUE(thread_bodies(room, root).contains("alice's reply"));
  EXPECT_EQ(logs.count("gap recovery"), 0u);
  EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/v1/rooms/.*/relations/.*").empty());
  EXPECT_FALSE(pagination(key).is_back_paginating);
}

// A limited sync without a reply of the thread clears it and leaves it empty: no batch brings an
// id to check, so the grace task starts the recovery, which pages the thread back to its root.
TEST_F(GapRecoveryLiveTest, AThreadLeftEmptyByAClearIsRecoveredAfterTheGracePeriod) {
  auto room = shared_room();
  auto root = followed_thread(room, {"first reply", "second reply"});
  ASSERT_FALSE(HasFailure());
  chatter(room);
  matrix_core::testing::LogCapture logs("off,matrix_core::ui_services=warn");
  hs_->clear_requests();
  sync(limited_filter());
  const auto key = TimelineKey::thread(room, root);
  ASSERT_TRUE(eventually([&] {
    return matrix_core::testing::thread_gap_recoveries(*services_) == 0 &&
           pagination(key).has_reached_start;
  })) << "the record goes at the start of the thread";
  EXPECT_FALSE(hs_->requests_to("GET", "/_matrix/client/v1/rooms/.*/relations/.*").empty());
  EXPECT_TRUE(thread_bodies(room, root).contains("first reply"));
  EXPECT_TRUE(thread_bodies(room, root).contains("second reply"));
  EXPECT_FALSE(pagination(key).is_back_paginating);
  auto grace = logs.lines_with("thread timeline remained empty after clear; starting gap recovery");
  ASSERT_EQ(grace.size(), 1u);
  EXPECT_NE(grace[0].find("sdk_event_count=0"), std::string::npos) << grace[0];
  auto shrinking = logs.lines_with("thread timeline destructive or shrinking diff applied");
  ASSERT_FALSE(shrinking.empty());
  EXPECT_NE(shrinking[0].find("read_model_before="), std::string::npos) << shrinking[0];

  // The thread's timeline dropped: its stream ends, and says so.
  services_->thread_timelines.clear();
  EXPECT_TRUE(
      eventually([&] { return logs.count("thread timeline stream ended unexpectedly") == 1; }));
}

// While a page asked for by the user is on its way, the grace task waits for the claim; a failed
// recovery page shows its error and keeps the record, and the thread's next batch starts a run
// again.
TEST_F(GapRecoveryLiveTest, AThreadRecoveryWaitsForTheUsersPageAndResumesAfterAFailure) {
  auto room = shared_room();
  auto root = followed_thread(room, {"first reply"});
  ASSERT_FALSE(HasFailure());
  chatter(room);
  const auto key = TimelineKey::thread(room, root);
  hs_->fail("GET", "/_matrix/client/v1/rooms/.*/relations/.*",
            testkit::Fault::respond(500, R"({"errcode":"M_UNKNOWN","error":"relations are down"})"),
            SIZE_MAX);
  {
    // The user's page holds the thread's claim across the grace period.
    auto user_page = try_claim_pagination(services_->pagination_claims, key);
    ASSERT_TRUE(user_page);
    sync(limited_filter());
    ASSERT_TRUE(
        eventually([&] { return matrix_core::testing::thread_gap_recoveries(*services_) == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(thread_recovery_paginating(key)) << "no run while the user pages";
    EXPECT_EQ(pagination(key).back_pagination_error, std::nullopt);
  }
  ASSERT_TRUE(eventually([&] { return pagination(key).back_pagination_error.has_value(); }))
      << "the grace task claims once the user's page is done";
  EXPECT_NE(pagination(key).back_pagination_error->find("relations are down"), std::string::npos);
  EXPECT_EQ(matrix_core::testing::thread_gap_recoveries(*services_), 1u) << "the record stays";
  EXPECT_TRUE(thread_bodies(room, root).contains("first reply")) << "the read model keeps it";

  hs_->fail("GET", "/_matrix/client/v1/rooms/.*/relations/.*",
            testkit::Fault::delay(std::chrono::milliseconds(0)), SIZE_MAX);
  ASSERT_FALSE(bob_thread_reply(room, root, "a new reply").empty());
  sync();
  ASSERT_TRUE(eventually([&] {
    return matrix_core::testing::thread_gap_recoveries(*services_) == 0 &&
           pagination(key).has_reached_start;
  }));
  EXPECT_EQ(pagination(key).back_pagination_error, std::nullopt);
  auto bodies = thread_bodies(room, root);
  EXPECT_TRUE(bodies.contains("first reply") && bodies.contains("a new reply"));
}

}  // namespace
}  // namespace matrix_core::ui_services

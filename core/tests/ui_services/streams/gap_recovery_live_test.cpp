// Gap recovery on the live path: alice's main and thread timelines lose their older part in a
// limited sync from the test homeserver, and the recoveries page back through the server, showing
// their progress in the timelines' pagination state.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/json/value.hpp"
#include "client/testing/log_capture.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "streams_fixture.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using streams_testing::UiStreamsTest;
using testing::eventually;

Value limited_filter() {
  return Value::object(
      {{"room", Value::object({{"timeline", Value::object({{"limit", Value(std::uint64_t{5})}})}})}});
}

class GapRecoveryLiveTest : public UiStreamsTest {
 protected:
  TimelinePaginationState pagination(const TimelineKey& key) const {
    return core_->read_model()->read([&](const store::ReadModel& m) {
      auto it = m.timelines.find(key);
      return it == m.timelines.end() ? TimelinePaginationState{} : it->second.pagination;
    });
  }
  std::optional<std::string> gap_marker(const std::string& room) const {
    return core_->read_model()->read([&](const store::ReadModel& m) -> std::optional<std::string> {
      auto it = m.timelines.find(TimelineKey::main(room));
      return it == m.timelines.end() ? std::nullopt : it->second.gap_marker;
    });
  }
  std::set<std::string> thread_bodies(const std::string& room, const std::string& root) const {
    auto messages = core_->read_model()->read([&](const store::ReadModel& m) {
      return m.get_thread_timeline(room, root, std::nullopt);
    });
    std::set<std::string> out;
    for (const auto& m : messages) out.insert(m.body);
    return out;
  }
  // Bob's thread with these replies, followed by alice's open thread timeline; its root.
  std::string followed_thread(const std::string& room, const std::vector<std::string>& replies) {
    auto root = hs_->send_text("@bob:localhost", room, "the plan");
    EXPECT_TRUE(root);
    if (!root) return {};
    for (const auto& reply : replies) EXPECT_FALSE(bob_thread_reply(room, *root, reply).empty());
    sync();
    EXPECT_TRUE(open_thread_timeline(room, *root));
    EXPECT_TRUE(eventually([&] { return thread_bodies(room, *root).contains(replies.back()); }));
    return root.value_or("");
  }
  // Messages outside the thread, more than a limited sync brings.
  void chatter(const std::string& room) {
    for (int i = 0; i < 30; ++i) {
      ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "chatter " + std::to_string(i)));
    }
  }
  bool thread_recovery_paginating(const TimelineKey& key) const {
    return services_->thread_gap_recoveries->with([&](const auto& m) {
      auto it = m.find(key);
      return it != m.end() && it->second.paginating;
    });
  }
};

// A gap whose missing event the server no longer has (purged, say): the recovery pages back to
// the start of the room, and there the gap is as closed as it will ever be.
TEST_F(GapRecoveryLiveTest, ReachingTheStartOfTheRoomClearsItsGapMarker) {
  auto room = shared_room();
  auto anchor = hs_->send_text("@bob:localhost", room, "the last one seen");
  ASSERT_TRUE(anchor);
  sync();
  ASSERT_TRUE(open_timeline(room));
  ASSERT_TRUE(eventually([&] { return message_with_body(room, "the last one seen").has_value(); }));
  const auto key = TimelineKey::main(room);
  services_->main_gap_recoveries->with([&](TimelineKeyMap<MainGapRecovery>& m) {
    m[key] = MainGapRecovery{.anchor_event_id = *anchor,
                             .missing_event_ids = {"$purged:localhost"},
                             .paginating = false,
                             .attempts = 0};
  });

  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "after the gap"));
  sync();
  ASSERT_TRUE(eventually([&] { return message_with_body(room, "after the gap").has_value(); }));
  ASSERT_TRUE(eventually([&] {
    return !matrix_core::testing::main_gap_recovery_pending(*services_, room);
  })) << "the record goes at the start of the room";
  EXPECT_FALSE(gap_marker(room).has_value()) << "and the marker with it";
  EXPECT_TRUE(pagination(key).has_reached_start);
  EXPECT_FALSE(pagination(key).is_back_paginating);
  EXPECT_EQ(pagination(key).back_pagination_error, std::nullopt);
  EXPECT_TRUE(message_with_body(room, "the last one seen")) << "what was shown stays";
  EXPECT_TRUE(sink_->wait_for("timeline_updated " + room));
}

// The same gap in a room with a long history: ten pages back the missing event is still not
// there, and the recovery stops with the page limit as its error; the record stays. The history
// is long enough that the ten pages stay short of its start even when the opened timeline has
// paged back on its own before the recovery begins (a loaded machine).
TEST_F(GapRecoveryLiveTest, TenPagesWithoutTheMissingEventEndTheRecoveryWithThePageLimitError) {
  auto room = shared_room();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "history " + std::to_string(i)));
  }
  auto anchor = hs_->send_text("@bob:localhost", room, "the last one seen");
  ASSERT_TRUE(anchor);
  sync(limited_filter());
  ASSERT_TRUE(open_timeline(room));
  ASSERT_TRUE(eventually([&] { return message_with_body(room, "the last one seen").has_value(); }));
  const auto key = TimelineKey::main(room);
  services_->main_gap_recoveries->with([&](TimelineKeyMap<MainGapRecovery>& m) {
    m[key] = MainGapRecovery{.anchor_event_id = *anchor,
                             .missing_event_ids = {"$purged:localhost"},
                             .paginating = false,
                             .attempts = 0};
  });
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "after the gap"));
  sync();
  ASSERT_TRUE(eventually([&] { return pagination(key).back_pagination_error.has_value(); }));
  EXPECT_EQ(pagination(key).back_pagination_error, "timeline gap recovery page limit reached");
  EXPECT_FALSE(pagination(key).is_back_paginating);
  EXPECT_FALSE(pagination(key).has_reached_start);
  EXPECT_TRUE(matrix_core::testing::main_gap_recovery_pending(*services_, room));
  // The recovery gives its claim back just after it shows the error.
  EXPECT_TRUE(eventually([&] {
    return !services_->main_gap_recoveries->with(
        [&](const auto& m) { return m.at(key).paginating; });
  }));
  // The pages' items reach the timeline's view through its stream, after the recovery's state.
  EXPECT_TRUE(eventually([&] { return message_with_body(room, "history 700").has_value(); }))
      << "pages arrived in the timeline";
  EXPECT_FALSE(message_with_body(room, "history 5")) << "no eleventh page";
}

TEST_F(GapRecoveryLiveTest, AFailedMainRecoveryPageShowsItsErrorAndKeepsTheGap) {
  auto room = shared_room();
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "before the gap"));
  sync();
  ASSERT_TRUE(open_timeline(room));
  ASSERT_TRUE(eventually([&] { return message_with_body(room, "before the gap").has_value(); }));
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "burst " + std::to_string(i)));
  }
  hs_->fail("GET", "/_matrix/client/v3/rooms/.*/messages",
            testkit::Fault::respond(500, R"({"errcode":"M_UNKNOWN","error":"history is down"})"),
            SIZE_MAX);
  sync(limited_filter());
  const auto key = TimelineKey::main(room);
  ASSERT_TRUE(eventually([&] { return pagination(key).back_pagination_error.has_value(); }));
  const auto state = pagination(key);
  EXPECT_FALSE(state.is_back_paginating);
  EXPECT_FALSE(state.has_reached_start);
  EXPECT_NE(state.back_pagination_error->find("history is down"), std::string::npos)
      << *state.back_pagination_error;
  EXPECT_TRUE(matrix_core::testing::main_gap_recovery_pending(*services_, room));
  EXPECT_TRUE(message_with_body(room, "before the gap")) << "the read model keeps its copy";
  // The recovery gives its claim back just after it shows the error.
  EXPECT_TRUE(eventually([&] {
    return !services_->main_gap_recoveries->with(
        [&](const auto& m) { return m.at(key).paginating; });
  }));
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
  EXPECT_TRUE(eventually([&] { return logs.count("thread timeline stream ended unexpectedly") == 1; }));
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
    ASSERT_TRUE(eventually([&] { return matrix_core::testing::thread_gap_recoveries(*services_) == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(thread_recovery_paginating(key)) << "no run while the user pages";
    EXPECT_EQ(pagination(key).back_pagination_error, std::nullopt);
  }
  ASSERT_TRUE(eventually([&] { return pagination(key).back_pagination_error.has_value(); }))
      << "the grace task claims once the user's page is done";
  EXPECT_NE(pagination(key).back_pagination_error->find("relations are down"), std::string::npos);
  EXPECT_EQ(matrix_core::testing::thread_gap_recoveries(*services_), 1u) << "the record stays";
  EXPECT_TRUE(thread_bodies(room, root).contains("first reply")) << "the read model keeps it";

  hs_->fail("GET", "/_matrix/client/v1/rooms/.*/relations/.*", testkit::Fault::delay(std::chrono::milliseconds(0)),
            SIZE_MAX);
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

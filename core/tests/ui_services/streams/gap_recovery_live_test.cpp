// Gap recovery of the main timeline on the live path: alice's timeline loses its older part in a
// limited sync from the test homeserver, and the recovery pages back through the server, showing
// its progress in the timeline's pagination state.
#include <gtest/gtest.h>

#include <string>

#include "client/testing/log_capture.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "gap_recovery_fixture.hpp"
#include "matrix_core/client/ui_facade/timeline_pagination.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/ui/timeline.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using gap_recovery_testing::GapRecoveryLiveTest;
using gap_recovery_testing::limited_filter;
using testing::eventually;

// A limited sync makes the library clear the room's timeline and fill it again with the newest
// events. The start no longer counts as reached, the newest message shown before the clear is
// the gap's anchor, the batch is logged once its snapshot is written, and no event counts as
// dropped without a reset: the clear said they went.
TEST_F(GapRecoveryLiveTest, AClearingBatchResetsThePaginationAnchorsTheGapAndIsLogged) {
  auto room = shared_room();
  auto anchor = hs_->send_text("@bob:localhost", room, "the last one seen");
  ASSERT_TRUE(anchor);
  sync();
  auto timeline = open_timeline(room);
  ASSERT_TRUE(timeline);
  ASSERT_TRUE(eventually([&] { return message_with_body(room, "the last one seen").has_value(); }));
  const auto key = TimelineKey::main(room);
  for (int page = 0; page < 5 && !pagination(key).has_reached_start; ++page) {
    auto paged = run(paginate_timeline(*services_, key, timeline, 50));
    ASSERT_TRUE(paged) << paged.error().display();
  }
  ASSERT_TRUE(pagination(key).has_reached_start);

  // The recovery's first page waits at the server, so the state after the clear stays in view.
  const std::string messages = "/_matrix/client/v3/rooms/.*/messages";
  auto release = std::make_shared<testkit::StopSignal>();
  hs_->fail("GET", messages, testkit::Fault::hold_until(release));
  hs_->clear_requests();
  matrix_core::testing::LogCapture logs("off,matrix_core::ui_services=warn");
  chatter(room);
  sync(limited_filter());
  ASSERT_TRUE(hs_->wait_for_requests("GET", messages, 1, std::chrono::seconds(10)));
  ASSERT_TRUE(eventually(
      [&] { return logs.count("main timeline destructive or shrinking diff applied") > 0; }));
  auto lines = logs.lines_with("main timeline destructive or shrinking diff applied");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("room_id=\"" + room + "\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(R"(\"clear\":1)"), std::string::npos) << lines[0];
  // The read model's view taken before the write already shows the start no longer reached:
  // the reset came before the batch was applied.
  const auto before = lines[0].find("read_model_before=");
  ASSERT_NE(before, std::string::npos) << lines[0];
  EXPECT_LT(lines[0].find(R"(\"has_reached_start\":false)", before),
            lines[0].find("read_model_after="))
      << lines[0];
  EXPECT_EQ(logs.count("main timeline dropped live events without a reset"), 0u);
  EXPECT_FALSE(pagination(key).has_reached_start) << "the clear reset the pagination";
  auto recorded = services_->main_gap_recoveries->with(
      [&](const TimelineKeyMap<MainGapRecovery>& m) -> std::optional<std::string> {
        auto it = m.find(key);
        return it == m.end() ? std::nullopt : it->second.anchor_event_id;
      });
  EXPECT_EQ(recorded, *anchor);

  release->raise();
  EXPECT_TRUE(eventually([&] {
    return message_with_body(room, "the last one seen").has_value() &&
           !matrix_core::testing::main_gap_recovery_pending(*services_, room);
  })) << "the recovery pages back to the anchor";
}

// A gap whose missing event the server no longer has (purged, say): the recovery pages back to
// the start of the room, and there the gap is as closed as it will ever be.
TEST_F(GapRecoveryLiveTest, ReachingTheStartOfTheRoomClearsItsGapMarker) {
  matrix_core::testing::LogCapture logs("off,matrix_core::ui_services=info");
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
  // The recovery's lines are its module's.
  for (const char* message :
       {"starting main timeline gap recovery", "main timeline gap recovery reached start"}) {
    auto lines = logs.lines_with(message);
    ASSERT_EQ(lines.size(), 1u) << message;
    EXPECT_NE(lines[0].find(" INFO matrix_core::ui_services::event_handlers::main_recovery: " +
                            std::string(message) + " room_id=\"" + room + "\""),
              std::string::npos)
        << lines[0];
  }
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

}  // namespace
}  // namespace matrix_core::ui_services

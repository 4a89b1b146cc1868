// A page back whose snapshot is overtaken by a newer one of the same timeline: the newer snapshot
// carries the page, so the page succeeded, and the timeline is no longer shown as paginating.
#include "matrix_core/client/ui_facade/timeline_pagination.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/json/value.hpp"
#include "base/runtime/spawn.hpp"
#include "alice_in_bobs_room.hpp"
#include "client/testing/core_fixture.hpp"
#include "client/testing/log_capture.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/ui_facade/ui_facade.hpp"
#include "matrix_core/ui_services/snapshot_generations.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/ui/timeline.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::client {
namespace {

using base::json::Value;
using matrix_core::testing::eventually;

using TimelinePaginationTest = matrix_core::testing::AliceInBobsRoom;

// The overtaking is forced by order, not by luck: the test takes the key's write lock, lets the
// page run until it has reserved a generation, reserves a newer one itself, and only then unlocks.
TEST_F(TimelinePaginationTest, APageWhoseSnapshotIsOvertakenSucceedsAndEndsThePaginating) {
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(hs_->send_text("@bob:localhost", room_, "m" + std::to_string(i)));
  auto failed = matrix_core::testing::sync_now(rt_, *client_);
  ASSERT_FALSE(failed) << *failed;
  // A timeline nobody follows: the page's writer is the only one of this key.
  auto built = run(mxc::ui::Timeline::build(client_, *mxc::RoomId::parse(room_)));
  ASSERT_TRUE(built) << built.error().full_message();
  std::shared_ptr<mxc::ui::Timeline> timeline = std::move(*built);
  const auto key = store::TimelineKey::main(room_);
  // A key without an entry reads as generation 0, so the first reservation already compares as
  // greater than `before`.
  auto generation = [&] {
    return services_->snapshot_generations->with(
        [&](const ui_services::TimelineKeyMap<std::uint64_t>& all) {
          auto it = all.find(key);
          return it == all.end() ? std::uint64_t{0} : it->second;
        });
  };
  const auto before = generation();
  // The write turn is held until a newer snapshot has been reserved behind the page's.
  auto turn = run(ui_services::timeline_snapshot_write_lock(services_->snapshot_write_locks, key)->lock());
  matrix_core::testing::LogCapture logs("off,matrix_core=debug");
  auto paging =
      base::spawn(rt_.executor(), ui_services::paginate_timeline(*services_, key, timeline, 20));
  // With no other writer of this key, a rise means that the page has reserved its own generation
  // and now has the held lock ahead of it. Reserving the newer one earlier would put it in front
  // of the page's, and nothing would be overtaken.
  ASSERT_TRUE(eventually([&] { return generation() > before; }));
  ui_services::reserve_snapshot_generation(services_->snapshot_generations,
                                           services_->snapshot_generation_counter, key);
  turn.unlock();

  // Two results are nested here: the outer one tells whether the spawned task could be joined, the
  // inner one whether the page succeeded.
  auto paged = run(paging.join());
  ASSERT_TRUE(paged);
  ASSERT_TRUE(*paged) << paged->error().display();
  EXPECT_EQ(logs.count("failed to publish paginated timeline snapshot"), 0u);
  auto state = services_->pagination_states->with(
      [&](const ui_services::TimelineKeyMap<TimelinePaginationState>& all) { return all.at(key); });
  EXPECT_FALSE(state.is_back_paginating);
  EXPECT_FALSE(state.back_pagination_error);
  // The same two facts are read again through the core, as a front end gets them. The services'
  // own map could be idle while the stored snapshot still shows the timeline as paginating.
  auto shown = get_timeline_snapshot(*core_, room_, std::nullopt).pagination;
  EXPECT_FALSE(shown.is_back_paginating);
  EXPECT_FALSE(shown.back_pagination_error);
}

// A timeline that reached its start is not paged again: the request is skipped, nothing is asked
// of the homeserver and the state stays as it was.
TEST_F(TimelinePaginationTest, ARequestAfterTheStartWasReachedIsSkippedAndChangesNothing) {
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room_, "the only message"));
  auto failed = matrix_core::testing::sync_now(rt_, *client_);
  ASSERT_FALSE(failed) << *failed;
  auto built = run(mxc::ui::Timeline::build(client_, *mxc::RoomId::parse(room_)));
  ASSERT_TRUE(built) << built.error().full_message();
  std::shared_ptr<mxc::ui::Timeline> timeline = std::move(*built);
  const auto key = store::TimelineKey::main(room_);
  // `at` throws for a missing key, so this is called only after the loop has found the key's
  // entry. `at_start` uses `find` because the first check may come before any page has made an
  // entry.
  auto state = [&] {
    return services_->pagination_states->with(
        [&](const ui_services::TimelineKeyMap<TimelinePaginationState>& all) {
          return all.at(key);
        });
  };
  auto at_start = [&] {
    return services_->pagination_states->with(
        [&](const ui_services::TimelineKeyMap<TimelinePaginationState>& all) {
          auto it = all.find(key);
          return it != all.end() && it->second.has_reached_start;
        });
  };
  // At most ten pages are asked for, so a timeline that never reports its start fails the
  // assertion below instead of looping forever.
  for (int page = 0; page < 10 && !at_start(); ++page) {
    auto paged = run(ui_services::paginate_timeline(*services_, key, timeline, 50));
    ASSERT_TRUE(paged) << paged.error().display();
  }
  const auto reached = state();
  ASSERT_TRUE(reached.has_reached_start);
  ASSERT_FALSE(reached.is_back_paginating);

  // The capture starts after the pages that led to the start; their "started" records would
  // otherwise be counted below.
  matrix_core::testing::LogCapture logs("off,matrix_core=debug");
  auto again = run(ui_services::paginate_timeline(*services_, key, timeline, 50));
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(logs.count("timeline pagination skipped: already reached start"), 1u);
  EXPECT_EQ(logs.count("timeline paginate_backwards started"), 0u);
  const auto after = state();
  EXPECT_TRUE(after.has_reached_start);
  EXPECT_FALSE(after.is_back_paginating);
  // The error is compared with the one from before the skipped request, not with an empty one: a
  // skip neither sets nor clears it.
  EXPECT_EQ(after.back_pagination_error, reached.back_pagination_error);
}

}  // namespace
}  // namespace matrix_core::client

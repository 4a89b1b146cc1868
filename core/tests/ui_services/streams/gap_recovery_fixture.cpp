/*
 * Gives the gap recovery tests their view of the read model and of the recovery records, and the
 * room traffic that opens a gap. The readers look afresh on each call and don't wait, so tests
 * poll them while work goes on in the background. A gap comes from calling chatter and then
 * syncing with limited_filter.
 */
#include "gap_recovery_fixture.hpp"

#include <gtest/gtest.h>

#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services::gap_recovery_testing {

using base::json::Value;
using testing::eventually;

Value limited_filter() {
  return Value::object(
      {{"room", Value::object({{"timeline", Value::object({{"limit", Value(std::uint64_t{5})}})}})}});
}

// A timeline the model doesn't hold reads as a default state, so the result alone doesn't show
// that the timeline exists.
TimelinePaginationState GapRecoveryLiveTest::pagination(const TimelineKey& key) const {
  return core_->read_model()->read([&](const store::ReadModel& m) {
    auto it = m.timelines.find(key);
    return it == m.timelines.end() ? TimelinePaginationState{} : it->second.pagination;
  });
}

std::optional<std::string> GapRecoveryLiveTest::gap_marker(const std::string& room) const {
  return core_->read_model()->read([&](const store::ReadModel& m) -> std::optional<std::string> {
    auto it = m.timelines.find(TimelineKey::main(room));
    return it == m.timelines.end() ? std::nullopt : it->second.gap_marker;
  });
}

// The set drops order and repeated bodies, so it answers only whether a text is present.
std::set<std::string> GapRecoveryLiveTest::thread_bodies(const std::string& room,
                                                         const std::string& root) const {
  auto messages = core_->read_model()->read([&](const store::ReadModel& m) {
    return m.get_thread_timeline(room, root, std::nullopt);
  });
  std::set<std::string> out;
  for (const auto& m : messages) out.insert(m.body);
  return out;
}

// The replies must not be empty, since the last one is what the wait looks for. Failures use
// EXPECT because ASSERT can't return from a function with a result; a failed root gives an empty
// string.
std::string GapRecoveryLiveTest::followed_thread(const std::string& room,
                                                 const std::vector<std::string>& replies) {
  auto root = hs_->send_text("@bob:localhost", room, "the plan");
  EXPECT_TRUE(root);
  if (!root) return {};
  for (const auto& reply : replies) EXPECT_FALSE(bob_thread_reply(room, *root, reply).empty());
  sync();
  EXPECT_TRUE(open_thread_timeline(room, *root));
  EXPECT_TRUE(eventually([&] { return thread_bodies(room, *root).contains(replies.back()); }));
  return root.value_or("");
}

// Thirty messages against a limit of five leave at least 25 out of the sync.
void GapRecoveryLiveTest::chatter(const std::string& room) {
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "chatter " + std::to_string(i)));
  }
}

// False means either an idle record or none at all.
bool GapRecoveryLiveTest::thread_recovery_paginating(const TimelineKey& key) const {
  return services_->thread_gap_recoveries->with([&](const auto& m) {
    auto it = m.find(key);
    return it != m.end() && it->second.paginating;
  });
}

}  // namespace matrix_core::ui_services::gap_recovery_testing

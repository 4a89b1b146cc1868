#pragma once
// The fixture shared by the sync loop's test files: a signed-in core whose loop runs against
// the test homeserver on a virtual clock.

#include <gtest/gtest.h>

#include "client/testing/core_fixture.hpp"
#include "matrix_core/client/sync_facade/sync_facade.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "matrix_core/session/unread_state.hpp"
#include "testkit/ids.hpp"

namespace matrix_core {
namespace sync_loop_testing {

using testing::CoreFixture;
using testing::eventually;

constexpr const char* kSync = "/_matrix/client/v3/sync";

class SyncLoopTest : public CoreFixture {
 protected:
  // A room of alice's that bob is invited to.
  std::string shared_room(const std::shared_ptr<mxc::Client>& alice) {
    auto room = run(alice->create_room(base::json::Value::object({{"name", "Plans"}})));
    EXPECT_TRUE(room) << room.error().full_message();
    EXPECT_TRUE(
        run(alice->invite_user(testkit::room_id(*room), testkit::user_id("@bob:localhost"))));
    return *room;
  }
  // Alice's room with Bob and Carol, where Bob may mention the whole room and Carol may not
  // (the room-notification level stays at its default of 50).
  std::string room_of_three(const std::shared_ptr<mxc::Client>& alice) {
    EXPECT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
    auto room = shared_room(alice);
    EXPECT_TRUE(
        run(alice->invite_user(testkit::room_id(room), testkit::user_id("@carol:localhost"))));
    EXPECT_TRUE(hs_->join_room("@bob:localhost", room));
    EXPECT_TRUE(hs_->join_room("@carol:localhost", room));
    EXPECT_TRUE(run(alice->send_state_event(
        testkit::room_id(room), "m.room.power_levels",
        *base::json::parse(R"({"users":{"@alice:localhost":100,"@bob:localhost":50}})"))));
    return room;
  }
  // Waits until the loop is parked in its back-off and answers the wait in whole seconds.
  std::optional<std::int64_t> backoff_secs(std::size_t failures) {
    if (!sink_->wait_for("sync_state error", failures)) return std::nullopt;
    if (!eventually([&] { return clock_.sleepers() == 1; })) return std::nullopt;
    auto left = *clock_.next_deadline() - clock_.monotonic_now();
    return std::chrono::duration_cast<std::chrono::seconds>(left).count();
  }
  std::uint64_t generation() {
    return run([&]() -> base::Task<std::uint64_t> {
      auto inner = co_await core_->lock_inner();
      co_return inner->sync_generation;
    }());
  }
};

}  // namespace sync_loop_testing
}  // namespace matrix_core

/*
 * Sets up the rooms the sync loop tests play in and reads two values of the running core: the wait
 * the loop is parked on and its sync generation. Rooms are made through alice's client, while the
 * others' joins go straight to the test homeserver. The wait is read from the event sink and the
 * virtual clock, so it can be had only while a back-off is pending.
 */
#include "sync_loop_fixture.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core {
namespace sync_loop_testing {

std::string SyncLoopTest::shared_room(const std::shared_ptr<mxc::Client>& alice) {
  auto room = run(alice->create_room(base::json::Value::object({{"name", "Plans"}})));
  EXPECT_TRUE(room) << room.error().full_message();
  EXPECT_TRUE(run(alice->invite_user(testkit::room_id(*room), testkit::user_id("@bob:localhost"))));
  return *room;
}

std::string SyncLoopTest::room_of_three(const std::shared_ptr<mxc::Client>& alice) {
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

std::optional<std::int64_t> SyncLoopTest::backoff_secs(std::size_t failures) {
  if (!sink_->wait_for("sync_state error", failures)) return std::nullopt;
  // The deadline read next is the clock's nearest, whoever owns it. One sleeper means it is the
  // loop's; with the recovery monitor asleep as well this gives up with nullopt.
  if (!eventually([&] { return clock_.sleepers() == 1; })) return std::nullopt;
  auto left = *clock_.next_deadline() - clock_.monotonic_now();
  return std::chrono::duration_cast<std::chrono::seconds>(left).count();
}

std::uint64_t SyncLoopTest::generation() {
  return run([&]() -> base::Task<std::uint64_t> {
    auto inner = co_await core_->lock_inner();
    co_return inner->sync_generation;
  }());
}

}  // namespace sync_loop_testing
}  // namespace matrix_core

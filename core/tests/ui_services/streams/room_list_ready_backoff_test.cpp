// The room list stream on the services' own clock: while no sync response has come, the ready
// check looks again after 500 ms and then once a second, never declaring the list ready, and the
// first sync response ends the waiting at the next look; a burst of list changes is flushed once,
// 200 ms after its last batch.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/runtime/clock.hpp"
#include "client/testing/recording_sink.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using namespace std::chrono_literals;
using streams_testing::UiStreamsTest;
using testing::eventually;

class RoomListReadyBackoffTest : public UiStreamsTest {
 protected:
  void SetUp() override {
    UiStreamsTest::SetUp();
    if (HasFatalFailure()) return;
    // The services again, on the fixture's clock, which stands still until the test moves it.
    matrix_core::testing::shut_down(rt_, services_);
    services_ = matrix_core::testing::make_ui_services(
        rt_, matrix_core::testing::UiServicesInputs{.client = client_,
                                                    .read_model = core_->read_model(),
                                                    .event_sink = sink_,
                                                    .account_dir = data_ / "account",
                                                    .clock = &clock_});
  }

  bool ready() const {
    return core_->read_model()->read([](const store::ReadModel& m) { return m.room_list_ready; });
  }
  // Whether something sleeps until `delay` from now on the clock.
  bool waits(base::Clock::Duration delay) {
    return eventually([&] { return clock_.sleepers_until(clock_.monotonic_now() + delay) > 0; });
  }
};

TEST_F(RoomListReadyBackoffTest, WithoutASyncResponseTheReadyCheckBacksOffToOnceASecond) {
  matrix_core::testing::follow_room_list(*services_);
  // The first flush, then the first look: no sync yet, the next look in 500 ms.
  ASSERT_TRUE(waits(500ms));
  const auto updates = sink_->count("rooms_updated []");
  clock_.advance(500ms);
  for (int look = 0; look < 4; ++look) {
    SCOPED_TRACE(look);
    ASSERT_TRUE(waits(1s));
    EXPECT_EQ(clock_.sleepers_until(clock_.monotonic_now() + 500ms), 0u);
    EXPECT_FALSE(ready());
    clock_.advance(1s);
  }
  ASSERT_TRUE(waits(1s));
  EXPECT_FALSE(ready());
  EXPECT_EQ(sink_->count("rooms_updated []"), updates) << "no ready declaration without a sync";

  // A sync response: the next look flushes once more and declares the list ready.
  sync();
  // Whatever batch the sync brings moves the timer on: the clock goes on until the look is made.
  ASSERT_TRUE(eventually([&] {
    clock_.advance(250ms);
    return ready();
  }));
  EXPECT_TRUE(sink_->wait_for("rooms_updated []", updates + 1));
}

TEST_F(RoomListReadyBackoffTest, TenBatchesFiftyMillisecondsApartAreFlushedOnce200msAfterTheLast) {
  const std::string room = shared_room();
  matrix_core::testing::follow_room_list(*services_);
  sync();
  ASSERT_TRUE(eventually([&] {
    clock_.advance(250ms);
    return ready();
  }));
  const std::string line = "rooms_updated [" + room + "]";
  ASSERT_TRUE(sink_->wait_for(line));
  std::size_t flushed = 0;
  for (int batch = 0; batch < 10; ++batch) {
    SCOPED_TRACE(batch);
    ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "burst " + std::to_string(batch)));
    sync();
    // The batch is in: the flush is due 200 ms from now, whatever came before (a flush of the
    // start still due went out before the first batch moved the deadline).
    ASSERT_TRUE(waits(200ms));
    if (batch == 0) flushed = sink_->count(line);
    EXPECT_EQ(sink_->count(line), flushed);
    clock_.advance(50ms);
  }
  // 50 ms after the last batch: 150 ms to go, then 1 ms short of the deadline, nothing flushed.
  ASSERT_TRUE(waits(150ms));
  clock_.advance(149ms);
  ASSERT_TRUE(waits(1ms));
  EXPECT_EQ(sink_->count(line), flushed);
  clock_.advance(1ms);
  ASSERT_TRUE(sink_->wait_for(line, flushed + 1));
  clock_.advance(1s);
  EXPECT_EQ(sink_->count(line), flushed + 1) << "one flush for the whole burst";
}

}  // namespace
}  // namespace matrix_core::ui_services

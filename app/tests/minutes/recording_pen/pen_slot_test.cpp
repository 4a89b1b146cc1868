// The application's pen link: one connection attempt at a time, a pen that does not connect is
// closed again, disconnecting stops live audio.
#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "app/minutes/recording_pen/pen_slot.hpp"
#include "minutes/eventually.hpp"
#include "pen_fixture.hpp"

namespace app::minutes::recording_pen {
namespace {

using namespace std::chrono_literals;
using testing::kPenAddress;
using testing::PenFixture;

TEST_F(PenFixture, SlotConnectsOneAttemptAtATime) {
  add_pen();
  std::latch entered(1);
  std::promise<void> release;
  auto released = release.get_future().share();
  // The connector signals that it was entered and then blocks until released, which holds the
  // first attempt open for as long as the test needs.
  RecordingPenSlot slot([&](std::string_view id, double timeout) {
    EXPECT_EQ(timeout, 25.0);
    entered.count_down();
    released.wait();
    return RecordingPenConnection::connect(id, timeout);
  });
  auto first = std::async(std::launch::async, [&] { return slot.connect(kPenAddress); });
  entered.wait();
  // Runs on the test's own thread, so it has to be refused before it reaches the connector: there
  // it would wait for a release that this same thread gives only further down.
  auto second = slot.connect(kPenAddress);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, PenSlotError::Kind::InvalidState);
  EXPECT_FALSE(slot.state().connected);  // readable while the first attempt waits
  release.set_value();
  auto status = first.get();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_TRUE(status->connected);
  EXPECT_EQ(status->device_name, "Vemra P1 20260001");
  // Comparing the JSON checks all the serialized fields of two states at once.
  const auto json = [](const ipc::RecordingPenState& state) { return base::json::to_json(state); };
  EXPECT_EQ(json(slot.state()), json(*status));

  // A default-constructed state is what a slot without a pen reports.
  const std::string none = json(ipc::RecordingPenState{});
  EXPECT_EQ(json(slot.disconnect()), none);
  EXPECT_EQ(json(slot.state()), none);
  // Waits for the write to reach the simulated pen before back() is read, which needs at least one
  // entry.
  ASSERT_TRUE(sim_->wait_for_writes(1, 20s));
  EXPECT_EQ(sim_->writes().back().bytes, a4::build_frame(kLiveAudioStopCommand));
  EXPECT_EQ(json(slot.disconnect()), none);  // twice is no error
}

TEST_F(PenFixture, SlotReportsAPenThatWentAway) {
  add_pen();
  RecordingPenSlot slot;
  auto status = slot.connect(kPenAddress);
  ASSERT_TRUE(status && status->connected);
  ASSERT_TRUE(mock_->drop(kPenAddress));
  // The slot may learn of the drop a little later, so its state is polled. Once lost, the pen's id
  // and an error remain in the state, but there is no connection left to take.
  ASSERT_TRUE(minutes::testing::eventually([&] { return !slot.state().connected; }));
  const auto state = slot.state();
  EXPECT_EQ(state.device_id, kPenAddress);
  EXPECT_EQ(state.error, "recording pen disconnected");
  EXPECT_FALSE(slot.take_connection());
}

TEST_F(PenFixture, SlotAnswersAPenThatDidNotConnect) {
  add_pen({"AA:BB:CC:DD:EE:05", "Vemra bare", true, {}, {}, false, true});
  RecordingPenSlot slot;
  auto status = slot.connect("AA:BB:CC:DD:EE:05");
  // A pen that was reached but is unusable is still a successful answer, with connected false and
  // the reason in error. Only when the connector itself returns an error, as below, does connect()
  // fail, with kind CaptureFailed and the connector's message unchanged.
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->connected);
  EXPECT_EQ(status->error, "recording pen NUS service was not found");
  EXPECT_FALSE(slot.take_connection());
  RecordingPenSlot failing([](std::string_view, double) -> std::expected<std::pair<RecordingPenConnection, RecordingPenStatus>, std::string> {
    return std::unexpected(std::string("recording pen bridge returned no response"));
  });
  auto failed = failing.connect(kPenAddress);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, PenSlotError::Kind::CaptureFailed);
  EXPECT_EQ(failed.error().message, "recording pen bridge returned no response");
}

}  // namespace
}  // namespace app::minutes::recording_pen

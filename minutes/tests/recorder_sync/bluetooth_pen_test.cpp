// The sync's own Bluetooth link to the pen, against BlueZ mocked on a private bus with the pen
// simulator behind its UART service: the link carries the sync's commands and their answers, and
// a pen that is not there is refused the way the sync reports it.
#include "minutes/recorder_sync/bluetooth_pen.hpp"

#include <gtest/gtest.h>

#include "minutes/recorder_sync/hotspot.hpp"
#include "recording_pen/pen_fixture.hpp"

namespace minutes::recorder_sync {
namespace {

using recording_pen::testing::kPenAddress;
using recording_pen::testing::PenFixture;

using BluetoothPenTest = PenFixture;

TEST_F(BluetoothPenTest, APenThatIsNotThereIsNotConnected) {
  auto absent = connect_bluetooth_pen(kPenAddress, 0.3);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().code, RecorderSyncErrorCode::RecorderNotConnected);
  EXPECT_EQ(absent.error().message, "recording pen connection timed out");
}

TEST_F(BluetoothPenTest, TheLinkCarriesTheHotspotCommandsAndClosesWithTheSync) {
  add_pen();
  auto pen = connect_bluetooth_pen(kPenAddress, 10);
  ASSERT_TRUE(pen) << pen.error().message;
  EXPECT_TRUE(pen->status.connected);
  EXPECT_EQ(pen->status.device_id, kPenAddress);
  TransferEnv env;
  env.pen = pen->link.get();
  ASSERT_TRUE(open_pen_hotspot(env)) << "the pen's answer did not come back over the link";
  sim_->set_behaviour({.hotspot = testkit::PenHotspotAnswer::Refuses});
  auto refused = open_pen_hotspot(env);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, RecorderSyncErrorCode::RecorderHotspotFailed);
  pen->link.reset();
  // Closed: the pen can be connected again at once.
  auto again = connect_bluetooth_pen(kPenAddress, 10);
  ASSERT_TRUE(again) << again.error().message;
}

}  // namespace
}  // namespace minutes::recorder_sync

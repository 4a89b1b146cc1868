// The meeting page's view of the default devices: the snapshot and the listener that tells it
// when a default changes.
#include <gtest/gtest.h>

#include <mutex>

#include "minutes/capture/system_audio_devices.hpp"
#include "capture_fixture.hpp"

namespace minutes::capture::testing {
namespace {

TEST(SystemAudioSnapshotJson, KeysInOrderAndNullForAMissingDevice) {
  EXPECT_EQ(snapshot_json({std::nullopt, "Speakers \"A\""}),
            R"({"input":null,"output":{"name":"Speakers \"A\""}})");
  EXPECT_EQ(snapshot_json({"Mic", std::nullopt}), R"({"input":{"name":"Mic"},"output":null})");
}

TEST(DefaultDeviceNotifications, OneForTheFirstSnapshotThenOnePerChangedDefault) {
  const SystemAudioSnapshot speakers{"Built-in Mic", "Speakers"};
  const struct {
    std::optional<SystemAudioSnapshot> last;
    SystemAudioSnapshot now;
    std::size_t told;
  } cases[] = {
      {std::nullopt, speakers, 1},
      {speakers, speakers, 0},
      {speakers, {"Built-in Mic", "Headset"}, 1},
      {speakers, {"Headset", "Speakers"}, 1},
      {speakers, {"Headset", "Headset"}, 2},
      {speakers, {std::nullopt, std::nullopt}, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(default_device_notifications(c.last, c.now), c.told)
        << c.now.input.value_or("none") << " / " << c.now.output.value_or("none");
  }
}

using DefaultDevicesTest = SoundServerTest;

TEST_F(DefaultDevicesTest, TellsThePageAtOnceAndOnEveryChangeOfADefault) {
  ASSERT_EQ(server_->pactl({"set-default-source", testkit::SoundServer::kMicrophone}).status, 0);
  const auto first = read_system_audio_snapshot();
  ASSERT_TRUE(first.input && first.output);

  std::mutex mutex;
  std::vector<SystemAudioSnapshot> told;
  auto listener = DefaultDeviceListener::start([&](const SystemAudioSnapshot& s) {
    std::lock_guard lock(mutex);
    told.push_back(s);
  });
  ASSERT_TRUE(listener) << listener.error();
  auto count = [&] {
    std::lock_guard lock(mutex);
    return told.size();
  };
  ASSERT_TRUE(eventually([&] { return count() == 1; }));

  // A headset arrives and becomes the default output: one more notification, a new device that
  // is not a default changes nothing.
  ASSERT_EQ(server_->pactl({"load-module", "module-null-sink", "sink_name=headset",
                            "sink_properties=device.description=Headset"})
                .status,
            0);
  ASSERT_EQ(server_->pactl({"set-default-sink", "headset"}).status, 0);
  ASSERT_TRUE(eventually([&] { return count() == 2; }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(told[0], first);
    EXPECT_EQ(told[1].output, "Headset");
    EXPECT_EQ(told[1].input, first.input);
  }
  listener->reset();  // no notification after the drop
  ASSERT_EQ(server_->pactl({"set-default-sink", testkit::SoundServer::kSink}).status, 0);
  EXPECT_EQ(count(), 2u);
}

TEST_F(DefaultDevicesTest, WithoutASoundServerThereIsNothingToListenTo) {
  ::setenv("PULSE_SERVER", ("unix:" + (dir_ / "nothing-here").string()).c_str(), 1);
  auto listener = DefaultDeviceListener::start([](const SystemAudioSnapshot&) {});
  ASSERT_FALSE(listener);
  EXPECT_TRUE(listener.error().starts_with("register sound server default-device listener: "))
      << listener.error();
  EXPECT_EQ(system_audio_snapshot_json(), R"({"input":null,"output":null})");
}

}  // namespace
}  // namespace minutes::capture::testing

// The meeting page's view of the default devices: the snapshot and the listener that tells it
// when a default changes.
#include <gtest/gtest.h>

#include <mutex>

#include "minutes/capture/system_audio_devices.hpp"
#include "capture/sound_server.hpp"
#include "capture_fixture.hpp"

namespace minutes::capture::testing {
namespace {

TEST(SystemAudioSnapshotJson, KeysInOrderAndNullForAMissingDevice) {
  EXPECT_EQ(snapshot_json({std::nullopt, "Speakers \"A\""}),
            R"({"input":null,"output":{"name":"Speakers \"A\""}})");
  EXPECT_EQ(snapshot_json({"Mic", std::nullopt}), R"({"input":{"name":"Mic"},"output":null})");
}

// The output's name comes from the default sink's own info; when that info never arrived (the
// sink vanished between the two looks), the output is unknown rather than a nameless device.
TEST(SystemAudioSnapshotJson, OutputIsNullWhenTheDefaultSinksInfoNeverCame) {
  struct Case {
    const char* name;
    std::string default_sink;
    std::optional<std::string> description;
    const char* json;
  };
  const std::vector<Case> cases = {
      {"info arrived", "speakers", "Speakers", R"({"input":null,"output":{"name":"Speakers"}})"},
      {"info never came", "speakers", std::nullopt, R"({"input":null,"output":null})"},
      {"no default sink", "", std::nullopt, R"({"input":null,"output":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerState state;
    state.default_sink = c.default_sink;
    state.default_sink_description = c.description;
    EXPECT_EQ(snapshot_json(snapshot_of(state)), c.json);
  }
}

TEST(DefaultDeviceNotifications, OneForTheFirstLookThenOnePerChangedDefault) {
  const DefaultDevices speakers{"mic", "speakers"};
  const struct {
    std::optional<DefaultDevices> last;
    DefaultDevices now;
    std::size_t told;
  } cases[] = {
      {std::nullopt, speakers, 1},
      {speakers, speakers, 0},
      {speakers, {"mic", "headset"}, 1},
      {speakers, {"headset-mic", "speakers"}, 1},
      {speakers, {"headset-mic", "headset"}, 2},
      {speakers, {"", ""}, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(default_device_notifications(c.last, c.now), c.told)
        << c.now.input << " / " << c.now.output;
  }
}

using DefaultDevicesTest = SoundServerTest;

TEST_F(DefaultDevicesTest, TellsThePageAtOnceAndOnEveryChangeOfADefault) {
  ASSERT_EQ(server_->pactl({"set-default-source", testkit::SoundServer::kMicrophone}).status, 0);
  const auto first = read_system_audio_snapshot();
  ASSERT_TRUE(first.input && first.output);

  std::mutex mutex;
  std::vector<SystemAudioSnapshot> told;
  auto listener = SystemAudioListener::start([&](const SystemAudioSnapshot& s) {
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
  // A second headset with the same name becomes the default output: the default changed, so
  // the page is told although the snapshot reads the same.
  ASSERT_EQ(server_->pactl({"load-module", "module-null-sink", "sink_name=headset2",
                            "sink_properties=device.description=Headset"})
                .status,
            0);
  ASSERT_EQ(server_->pactl({"set-default-sink", "headset2"}).status, 0);
  ASSERT_TRUE(eventually([&] { return count() == 3; }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(told[2], told[1]);
  }
  listener->reset();  // no notification after the drop
  ASSERT_EQ(server_->pactl({"set-default-sink", testkit::SoundServer::kSink}).status, 0);
  EXPECT_EQ(count(), 3u);
}

TEST_F(DefaultDevicesTest, WithoutASoundServerThereIsNothingToListenTo) {
  ::setenv("PULSE_SERVER", ("unix:" + (dir_ / "nothing-here").string()).c_str(), 1);
  auto listener = SystemAudioListener::start([](const SystemAudioSnapshot&) {});
  ASSERT_FALSE(listener);
  EXPECT_TRUE(listener.error().starts_with("register sound server default-device listener: "))
      << listener.error();
  EXPECT_EQ(system_audio_snapshot_json(), R"({"input":null,"output":null})");
}

}  // namespace
}  // namespace minutes::capture::testing

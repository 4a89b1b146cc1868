// The recording pen commands through the command table, on BlueZ mocked on a private bus with
// the pen simulator.
#include <gtest/gtest.h>

#include "app/commands/minutes/minutes_pen_commands.hpp"

#include <fstream>
#include <thread>

#include "testkit/pen_hotspot.hpp"
#include "testkit/temp_dir.hpp"
#include "commands/settings_commands_fixture.hpp"
#include "testkit/bluez_mock.hpp"
#include "testkit/pen_simulator.hpp"

namespace app::commands {
namespace {

// Runs the pen commands from scan through connect, state and disconnect, then drives live capture
// through the support functions without the command table. The fixture puts up the mocked bus and
// only then registers the commands. Each test adds the pens it needs, and starts a simulator on
// this shared address where the pen has to answer.
constexpr const char* kPen = "AA:BB:CC:DD:EE:01";

class MinutesPenCommands : public testing::SettingsCommandsTest {
 protected:
  void SetUp() override {
    SettingsCommandsTest::SetUp();
    auto mock = testkit::BluezMock::start();
    ASSERT_TRUE(mock) << mock.error();
    mock_ = std::move(*mock);
    // The mock takes the system bus's place before start, so that no command can reach the
    // machine's own Bluetooth.
    mock_->use_as_system_bus();
    start({register_minutes_pen_commands});
  }

  // Owned by the fixture, so the bus stays up through the test body and TearDown.
  std::unique_ptr<testkit::BluezMock> mock_;
};

TEST_F(MinutesPenCommands, ScanAnswersPensByNameWithoutRegardToCase) {
  // Pens are added in the reverse of the expected order. Plain byte order would give Pen a, pen B,
  // pen a, since B sorts before a; with case ignored, pen B comes last. The two names that then
  // tie come out with 01 before 02.
  ASSERT_TRUE(mock_->add_pen({"AA:BB:CC:DD:EE:03", "pen B", true, {}, {}, true, true}));
  ASSERT_TRUE(mock_->add_pen({"AA:BB:CC:DD:EE:02", "pen a", true, {}, {}, true, true}));
  ASSERT_TRUE(mock_->add_pen({"AA:BB:CC:DD:EE:01", "Pen a", true, {}, {}, true, true}));
  EXPECT_EQ(ok("minutes_scan_recording_pens"),
            R"([{"deviceId":"AA:BB:CC:DD:EE:01","name":"Pen a","rssi":-79,"serialNumber":null},)"
            R"({"deviceId":"AA:BB:CC:DD:EE:02","name":"pen a","rssi":-79,"serialNumber":null},)"
            R"({"deviceId":"AA:BB:CC:DD:EE:03","name":"pen B","rssi":-79,"serialNumber":null}])");
}

TEST_F(MinutesPenCommands, ScanFailuresAndBadIdentifiers) {
  ASSERT_TRUE(mock_->set_powered(false));
  auto scan = call("minutes_scan_recording_pens");
  ASSERT_FALSE(scan.ok());
  EXPECT_NE(scan.json().find(R"("code":"MINUTES_NATIVE_FAILURE")"), std::string::npos) << scan.json();
  // The raw string needs its own delimiter x because the text holds a parenthesis followed by a
  // quote, which would end a plain one.
  EXPECT_NE(scan.json().find(R"x("message":"scan recording pens: Bluetooth is unavailable (state 4)")x"),
            std::string::npos)
      << scan.json();
  // The adapter is still off, yet the answer blames the identifier: its form is checked before the
  // state of Bluetooth matters.
  auto bad = call("minutes_connect_recording_pen", R"({"deviceId":"AA BB"})");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.json().find(R"("message":"invalid argument: invalid Minutes recording_pen_device_id")"),
            std::string::npos)
      << bad.json();
  EXPECT_NE(bad.json().find("MINUTES_INVALID_ARGUMENT"), std::string::npos);
}

TEST_F(MinutesPenCommands, ConnectStateAndDisconnect) {
  const std::string none = R"({"connected":false,"deviceId":null,"deviceName":null,"serialNumber":null,"error":null})";
  EXPECT_EQ(ok("minutes_get_recording_pen_state"), none);
  ASSERT_TRUE(mock_->add_pen({kPen, "Vemra P1 20260001", true, {}, {}, true, true}));
  auto sim = testkit::PenSimulator::start(*mock_, kPen);
  ASSERT_TRUE(sim);
  const std::string connected =
      R"({"connected":true,"deviceId":"AA:BB:CC:DD:EE:01","deviceName":"Vemra P1 20260001",)"
      R"("serialNumber":"20260001","error":null})";
  EXPECT_EQ(ok("minutes_connect_recording_pen", R"({"deviceId":"AA:BB:CC:DD:EE:01"})"), connected);
  EXPECT_EQ(ok("minutes_get_recording_pen_state"), connected);
  EXPECT_EQ(ok("minutes_disconnect_recording_pen"), none);
  EXPECT_EQ(ok("minutes_get_recording_pen_state"), none);
  // Disconnecting with no pen connected is no error and gives the same empty state.
  EXPECT_EQ(ok("minutes_disconnect_recording_pen"), none);
}

TEST_F(MinutesPenCommands, APenWithoutItsServiceAnswersItsReason) {
  ASSERT_TRUE(mock_->add_pen({kPen, "Vemra bare", true, {}, {}, false, true}));
  // A connection that fails is still a successful command: the reason travels in the error field,
  // beside the pen's id and name.
  EXPECT_EQ(ok("minutes_connect_recording_pen", R"({"deviceId":"AA:BB:CC:DD:EE:01"})"),
            R"({"connected":false,"deviceId":"AA:BB:CC:DD:EE:01","deviceName":"Vemra bare",)"
            R"("serialNumber":null,"error":"recording pen NUS service was not found"})");
  EXPECT_FALSE(ok("minutes_get_recording_pen_state").starts_with(R"({"connected":true)"));
}

TEST_F(MinutesPenCommands, ThePenSupportCapturesLiveAudioAlignedWithThePartFiles) {
  ASSERT_TRUE(mock_->add_pen({kPen, "Vemra P1", true, {}, {}, true, true}));
  auto sim = testkit::PenSimulator::start(*mock_, kPen);
  ASSERT_TRUE(sim);
  auto packets = testkit::encode_opus_packets(testkit::pen_test_signal(1.0), 10);
  ASSERT_TRUE(packets);
  (*sim)->set_live_audio(*packets);
  testkit::TempDir dir;
  // The microphone has written 0.3 s so far.
  std::ofstream(dir.path() / "microphone.part.pcm", std::ios::binary) << std::string(9600, '\x01');
  auto support = recording_pen_support();
  auto link = support.connect(kPen, std::chrono::seconds(10));
  ASSERT_TRUE(link) << link.error();
  ASSERT_TRUE(link->state.connected);
  ASSERT_TRUE(link->connection);
  // The connection moves into the capture, so link->connection must not be used after this.
  auto live = support.start_live_capture(std::move(link->connection), dir.path());
  ASSERT_TRUE(live) << live.error();
  ASSERT_TRUE((*sim)->wait_for_streams(1, std::chrono::seconds(60)));
  // Polled as the capture layer does, until the whole second has been written.
  for (int i = 0; i < 20000 && (*live)->poll().frames < 16000; ++i) {
    // Up to 20000 rounds of 1 ms keep a stalled stream from hanging the test; running out shows up
    // as a wrong frame count below.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto end = (*live)->stop();
  ASSERT_TRUE(end) << end.error();
  EXPECT_FALSE(end->state.active);
  EXPECT_EQ(end->state.frames, 16000u);
  EXPECT_EQ(end->error, std::nullopt);
  // Two bytes a frame: the 9600 bytes of microphone audio make 4800 frames of lead, then come the
  // 16000 live ones, 41600 bytes in all. The lead is in the file but not in state.frames.
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "recording-pen.part.pcm"), 2u * (4800 + 16000));
  EXPECT_EQ((*sim)->writes().back().bytes, (std::vector<std::uint8_t>{0xFF, 0x55, 0xAA, 0x00, 0x1D}));
}

}  // namespace
}  // namespace app::commands

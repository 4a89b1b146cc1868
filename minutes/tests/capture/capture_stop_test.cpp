// The stop and the final report of the native capture: what the report counts as a source's
// frames, and a teardown the sound server does not finish in time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json/value.hpp"
#include "capture/sound_server.hpp"
#include "capture_fixture.hpp"
#include "minutes/capture/capture_c_api.h"

namespace minutes::capture::testing {
namespace {

class CaptureStopTest : public SoundServerTest {
 protected:
  base::json::Value report(MinutesCapture* handle) {
    char* out = nullptr;
    EXPECT_TRUE(minutes_capture_status(handle, &out));
    auto value = base::json::parse(out != nullptr ? out : "");
    minutes_capture_free_string(out);
    return value ? std::move(*value) : base::json::Value::empty_object();
  }
  static std::uint64_t frames_of(const base::json::Value& report, const char* source) {
    const auto* s = report.find(source);
    const auto* frames = s != nullptr ? s->find("frames") : nullptr;
    return frames != nullptr && frames->as_u64() ? *frames->as_u64() : 0;
  }
  static std::string text_of(const base::json::Value& report, const char* key) {
    const auto* value = report.find(key);
    if (value == nullptr || !value->as_string()) return {};
    return std::string(*value->as_string());
  }
  // The telemetry file made a full pipe: every line the capture writes waits until the test
  // reads; the descriptor is the test's end.
  int block_telemetry() {
    const auto log = archive_ / "audio-telemetry.jsonl";
    std::filesystem::remove(log);
    if (::mkfifo(log.c_str(), 0600) != 0) return -1;
    const int fd = ::open(log.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    std::vector<char> filler(4096, ' ');
    while (::write(fd, filler.data(), filler.size()) > 0) {
    }
    while (::write(fd, filler.data(), 1) > 0) {
    }
    return fd;
  }
  static void drain(int fd, std::string& lines) {
    std::vector<char> buffer(4096);
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
      lines.append(buffer.data(), static_cast<std::size_t>(n));
  }
  // Whether the capture's connection to the sound server is gone.
  bool capture_disconnected() const {
    const auto clients = server_->pactl({"list", "short", "clients"});
    return clients.status == 0 &&
           clients.output.find(std::string(kClientName)) == std::string::npos;
  }
  // The threads of this process: the capture's (its loop, its writer, its teardown) end with it.
  static std::size_t threads() {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      ++n;
    return n;
  }
};

// An archive that earlier sittings left audio in: the report counts only what this capture wrote
// from its sources, not the part file's earlier length.
TEST_F(CaptureStopTest, TheFramesAreWhatThisCaptureWroteNotTheEarlierSittings) {
  const std::vector<std::int16_t> earlier(10 * 16000, 5);  // ten seconds
  std::ofstream(mic_part(), std::ios::binary)
      .write(reinterpret_cast<const char*>(earlier.data()),
             static_cast<std::streamsize>(earlier.size() * 2));
  char* text = nullptr;
  MinutesCapture* handle = minutes_capture_start(archive_.c_str(), false, &text);
  auto started = base::json::parse(text != nullptr ? text : "");
  minutes_capture_free_string(text);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(started);
  EXPECT_LT(frames_of(*started, "microphone"), earlier.size());
  EXPECT_LT(frames_of(*started, "systemAudio"), earlier.size());
  ASSERT_TRUE(server_->feed_microphone(speech_));
  ASSERT_TRUE(eventually([&] { return frames_of(report(handle), "microphone") >= speech_.size(); }));
  ASSERT_TRUE(minutes_capture_stop(handle, &text));
  auto final_report = base::json::parse(text != nullptr ? text : "");
  minutes_capture_free_string(text);
  ASSERT_TRUE(final_report);
  const auto mic = read_part(mic_part());
  ASSERT_GT(mic.size(), earlier.size());
  EXPECT_TRUE(std::equal(earlier.begin(), earlier.end(), mic.begin()));
  const auto frames = frames_of(*final_report, "microphone");
  EXPECT_GE(frames, speech_.size());
  EXPECT_LE(frames, mic.size() - earlier.size());
}

// A microphone teardown held up past its wait: the stop returns without it, the report says the
// teardown is pending, and the telemetry names the timeout. The telemetry file is a full pipe, so
// that the teardown's first line waits until the test lets it go on.
TEST_F(CaptureStopTest, AMicrophoneTeardownThatDoesNotFinishInTimeDegradesTheCapture) {
  const std::size_t threads_before = threads();
  char* text = nullptr;
  MinutesCapture* handle = minutes_capture_start(archive_.c_str(), false, &text);
  minutes_capture_free_string(text);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(server_->feed_microphone(speech_));
  ASSERT_TRUE(eventually([&] { return frames_of(report(handle), "microphone") > 0; }));

  const int pipe_fd = block_telemetry();
  ASSERT_GE(pipe_fd, 0);
  std::atomic<bool> stopped{false};
  char* final_text = nullptr;
  std::thread stopper([&] {
    EXPECT_TRUE(minutes_capture_stop(handle, &final_text));
    stopped = true;
  });
  const std::string pending = "microphone device teardown is still pending; saved audio is preserved";
  const bool degraded = eventually([&] {
    const auto now = report(handle);
    const auto* reason = now.find("degradationReason");
    return reason != nullptr && reason->as_string() && *reason->as_string() == pending;
  });
  std::string lines;
  while (!stopped) {
    drain(pipe_fd, lines);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stopper.join();
  drain(pipe_fd, lines);
  EXPECT_TRUE(degraded);
  auto final_report = base::json::parse(final_text != nullptr ? final_text : "");
  minutes_capture_free_string(final_text);
  ASSERT_TRUE(final_report);
  EXPECT_EQ(*final_report->find("degraded")->as_bool(), true);
  EXPECT_EQ(*final_report->find("degradationReason")->as_string(), pending);
  EXPECT_NE(lines.find("\"event\":\"microphone_teardown_timeout\""), std::string::npos);
  // The teardown goes on once let go; the microphone's part file was closed before it.
  ASSERT_TRUE(eventually([&] {
    drain(pipe_fd, lines);
    return lines.find("\"event\":\"microphone_engine_stopped\"") != std::string::npos;
  }));
  std::filesystem::remove(archive_ / "audio-telemetry.jsonl");
  ::close(pipe_fd);
  EXPECT_GE(read_part(mic_part()).size(), frames_of(*final_report, "microphone"));
  // The teardown left in the background ends by itself, the capture with it.
  EXPECT_TRUE(eventually([&] { return capture_disconnected() && threads() <= threads_before; }));
}

// The sound server's loop held up before the stop (its thread waits on a telemetry line): the
// system audio is not let go within its wait, then the microphone not within its own. The stop
// returns with both said in its report, and the microphone's part file holds what was spoken
// before it; once the loop goes on, the teardown ends by itself.
TEST_F(CaptureStopTest, ASystemAudioStopThatDoesNotFinishInTimeKeepsTheRecordedAudio) {
  const std::size_t threads_before = threads();
  char* text = nullptr;
  MinutesCapture* handle = minutes_capture_start(archive_.c_str(), false, &text);
  minutes_capture_free_string(text);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(server_->feed_microphone(speech_));
  ASSERT_TRUE(eventually([&] { return frames_of(report(handle), "microphone") >= speech_.size(); }));

  const int pipe_fd = block_telemetry();
  ASSERT_GE(pipe_fd, 0);
  // The microphone taken away: the loop notes the loss and waits on its telemetry line.
  ASSERT_TRUE(server_->unload_microphone());
  ASSERT_TRUE(eventually([&] { return !text_of(report(handle), "microphoneError").empty(); }));

  std::atomic<bool> stopped{false};
  char* final_text = nullptr;
  std::thread stopper([&] {
    EXPECT_TRUE(minutes_capture_stop(handle, &final_text));
    stopped = true;
  });
  const std::string timed_out = "timed out while stopping system audio capture";
  const std::string pending = "microphone device teardown is still pending; saved audio is preserved";
  // The stop's own timeout line waits on the pipe too: the report is read until it is written.
  const bool degraded = eventually([&] {
    const auto now = report(handle);
    return text_of(now, "systemAudioError") == timed_out &&
           text_of(now, "degradationReason") == pending;
  });
  std::string lines;
  while (!stopped) {
    drain(pipe_fd, lines);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stopper.join();
  EXPECT_TRUE(degraded);
  auto final_report = base::json::parse(final_text != nullptr ? final_text : "");
  minutes_capture_free_string(final_text);
  ASSERT_TRUE(final_report);
  EXPECT_EQ(text_of(*final_report, "systemAudioError"), timed_out);
  EXPECT_EQ(*final_report->find("degraded")->as_bool(), true);
  EXPECT_EQ(text_of(*final_report, "degradationReason"), pending);
  const auto mic = read_part(mic_part());
  EXPECT_TRUE(find_exact(mic, speech_));
  EXPECT_GE(mic.size(), frames_of(*final_report, "microphone"));
  EXPECT_GE(frames_of(*final_report, "microphone"), speech_.size());

  ASSERT_TRUE(eventually([&] {
    drain(pipe_fd, lines);
    return capture_disconnected() && threads() <= threads_before;
  }));
  drain(pipe_fd, lines);
  EXPECT_NE(lines.find("\"event\":\"microphone_teardown_timeout\""), std::string::npos);
  std::filesystem::remove(archive_ / "audio-telemetry.jsonl");
  ::close(pipe_fd);
  // Nothing of the teardown touched the part file after the stop.
  EXPECT_EQ(read_part(mic_part()), mic);
}

}  // namespace
}  // namespace minutes::capture::testing

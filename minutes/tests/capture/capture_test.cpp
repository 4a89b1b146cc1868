// The capture against a real sound server: what is fed to the virtual microphone and played to
// the speakers ends up in the part files, through pauses, mutes, a lost microphone and a restart
// of the server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>

#include <fstream>
#include <mutex>
#include <iterator>
#include <sstream>
#include <thread>

#include "minutes/archive/recording_archive.hpp"
#include "base/json/value.hpp"
#include "capture_fixture.hpp"

namespace minutes::capture::testing {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class CaptureTest : public SoundServerTest {
 protected:
  // A second microphone, "Headset", fed through its fifo; the first one stays the default.
  std::filesystem::path load_headset() {
    const auto fifo = server_->folder() / "headset.fifo";
    const auto loaded = server_->pactl({"load-module", "module-pipe-source", "source_name=headset",
                                        "source_properties=device.description=Headset",
                                        "file=" + fifo.string(), "format=s16le", "rate=16000",
                                        "channels=1"});
    EXPECT_EQ(loaded.status, 0);
    headset_module_ = loaded.output.substr(0, loaded.output.find_first_of("\r\n"));
    EXPECT_EQ(server_->pactl({"set-default-source", testkit::SoundServer::kMicrophone}).status, 0);
    return fifo;
  }
  // The identifier the device list gives the microphone named `name`; empty when none.
  static std::string listed_id(std::string_view name) {
    auto list = base::json::parse(list_microphone_devices_json().value_or("{}"));
    const auto* devices = list ? list->find("devices") : nullptr;
    if (devices == nullptr || !devices->as_array()) return {};
    for (const auto& e : *devices->as_array())
      if (*e.find("name")->as_string() == name) return *e.find("id")->as_string();
    return {};
  }
  // The headset unplugged: its module unloaded.
  bool unplug_headset() {
    return !headset_module_.empty() && server_->pactl({"unload-module", headset_module_}).status == 0;
  }
  // The capture's telemetry lines, parsed.
  std::vector<base::json::Value> telemetry() const {
    std::vector<base::json::Value> out;
    std::ifstream lines(archive_ / "audio-telemetry.jsonl");
    std::string line;
    while (std::getline(lines, line))
      if (auto value = base::json::parse(line)) out.push_back(std::move(*value));
    return out;
  }
  std::vector<base::json::Value> lines_of(std::string_view event) const {
    std::vector<base::json::Value> out;
    for (auto& line : telemetry()) {
      const auto* name = line.find("event");
      if (name != nullptr && name->as_string() && *name->as_string() == event) out.push_back(line);
    }
    return out;
  }
  static void speak_into(const std::filesystem::path& fifo, const std::vector<std::int16_t>& samples) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, samples.data(), samples.size() * 2), static_cast<ssize_t>(samples.size() * 2));
    ::close(fd);
  }
  std::string headset_module_;
};

// Record streams of the test's own on one source, opened until the sound server refuses one more:
// the next stream anybody opens on that source fails.
class SourceFilled {
 public:
  explicit SourceFilled(const std::string& source) : loop_(pa_mainloop_new()) {
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "source-filler");
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
    if (!run_until([&] { return pa_context_get_state(context_) == PA_CONTEXT_READY; })) return;
    static constexpr pa_sample_spec kSpec{PA_SAMPLE_S16LE, 16000, 1};
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE);
    while (streams_.size() < 4096) {
      pa_stream* s = pa_stream_new(context_, "filler", &kSpec, nullptr);
      if (s == nullptr || pa_stream_connect_record(s, source.c_str(), nullptr, flags) < 0) return;
      streams_.push_back(s);
      if (!run_until([&] { return pa_stream_get_state(s) != PA_STREAM_CREATING; })) return;
      if (pa_stream_get_state(s) != PA_STREAM_READY) {
        full_ = pa_context_errno(context_) == PA_ERR_TOOLARGE;
        return;
      }
    }
  }
  ~SourceFilled() {
    for (pa_stream* s : streams_) {
      pa_stream_disconnect(s);
      pa_stream_unref(s);
    }
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_mainloop_free(loop_);
  }
  SourceFilled(const SourceFilled&) = delete;
  SourceFilled& operator=(const SourceFilled&) = delete;
  // Whether the server refused a stream because the source had no room left.
  bool full() const { return full_; }

 private:
  template <class Done>
  bool run_until(Done done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return false;
      pa_mainloop_prepare(loop_, 10'000);
      pa_mainloop_poll(loop_);
      pa_mainloop_dispatch(loop_);
    }
    return done();
  }
  pa_mainloop* loop_;
  pa_context* context_ = nullptr;
  std::vector<pa_stream*> streams_;
  bool full_ = false;
};

// Ends the test run when a test outlives its time: a capture whose sound-server thread hung
// never answers again.
class Deadline {
 public:
  explicit Deadline(std::chrono::seconds limit)
      : guard_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [&] { return done_; })) {
            std::fprintf(stderr, "the capture stopped answering\n");
            std::abort();
          }
        }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    guard_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread guard_;
};

TEST_F(CaptureTest, RecordsTheMicrophoneAndTheSystemAudioIntoThePartFiles) {
  auto started = PlatformCapture::start(archive_, false);
  ASSERT_TRUE(started) << started.error().display();
  auto& capture = started->capture;
  EXPECT_TRUE(started->report.microphone.active);
  EXPECT_FALSE(started->report.degraded);
  std::mutex live_mutex;
  std::vector<std::int16_t> live_pcm;
  capture.set_frame_observer([&](CaptureSource source, std::span<const std::uint8_t> bytes) {
    if (source != CaptureSource::Microphone) return;
    std::lock_guard lock(live_mutex);
    const auto at = live_pcm.size();
    live_pcm.resize(at + bytes.size() / 2);
    std::memcpy(live_pcm.data() + at, bytes.data(), bytes.size() / 2 * 2);
  });

  ASSERT_TRUE(server_->feed_microphone(speech_));
  // The speakers play nothing for the first second: their monitor delivers nothing then.
  ASSERT_TRUE(eventually([&] { return status(capture).elapsed_seconds >= 1.0; }));
  const auto system_before = system_frames(capture);
  ASSERT_TRUE(server_->play(other_speech_));
  // The monitor delivers what was played a little later.
  ASSERT_TRUE(eventually([&] {
    return system_frames(capture) >= system_before + other_speech_.size() + 8000;
  }));
  ASSERT_TRUE(eventually([&] { return mic_frames(capture) >= speech_.size(); }));
  const auto live = status(capture);
  EXPECT_EQ(live.microphone.sample_rate, 16000.0);
  EXPECT_EQ(live.microphone.channels, 1u);
  EXPECT_TRUE(live.microphone.device_id && live.microphone.device_id->starts_with("uid:"));
  EXPECT_GT(live.elapsed_seconds, 0.0);

  auto final_report = capture.stop();
  ASSERT_TRUE(final_report) << final_report.error().display();
  EXPECT_FALSE(capture.running());

  // The virtual microphone speaks 16 kHz mono: its samples arrive exactly as fed.
  // The part files hold the sources' frames and the silence padded in for the time a source
  // delivered nothing, so both tracks keep the same time; the report counts both, and no
  // telemetry line is written for the padding.
  const auto mic = read_part(mic_part());
  EXPECT_EQ(mic.size(), final_report->microphone.frames);
  EXPECT_TRUE(find_exact(mic, speech_));
  // The speakers' monitor is resampled from the sink's 44.1 kHz stereo and back.
  const auto system = read_part(system_part());
  EXPECT_EQ(system.size(), final_report->system_audio.frames);
  EXPECT_TRUE(lines_of("microphone_gap_padded").empty());
  EXPECT_TRUE(lines_of("system_audio_gap_padded").empty());
  // (The sink may start a few milliseconds into what is played: the speech's middle is sought.)
  const auto played = std::span(other_speech_).subspan(2000, other_speech_.size() - 4000);
  const auto heard = find_speech(system, played);
  EXPECT_GT(heard.correlation, 0.9);
  // That silent second is in the file as silence: the speech stands at its time.
  EXPECT_GE(heard.offset, 16000u - 2000u);
  // The live side got what the microphone part file got.
  EXPECT_EQ(live_pcm, mic);
}

TEST_F(CaptureTest, TheReportCarriesTheStatedKeysOfEachSource) {
  char* text = nullptr;
  MinutesCapture* handle = minutes_capture_start(archive_.c_str(), false, &text);
  minutes_capture_free_string(text);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(minutes_capture_status(handle, &text));
  auto report = base::json::parse(text);
  minutes_capture_free_string(text);
  ASSERT_TRUE(minutes_capture_stop(handle, &text));
  minutes_capture_free_string(text);
  ASSERT_TRUE(report);
  auto keys = [&](std::string_view source) {
    std::vector<std::string> out;
    const auto* object = report->find(source);
    if (object == nullptr || object->as_object() == nullptr) return out;
    for (const auto& member : *object->as_object()) out.push_back(member.key.str());
    std::sort(out.begin(), out.end());
    return out;
  };
  struct Case {
    std::string_view source;
    std::vector<std::string> keys;
  };
  for (const Case& c : {Case{"microphone",
                             {"active", "channels", "deviceId", "frames", "muted", "sampleRate",
                              "voiceProcessing", "voiceProcessingError", "voiceProcessingPoc"}},
                        Case{"systemAudio",
                             {"active", "channels", "frames", "muted", "sampleRate",
                              "sourceChannels", "sourceSampleRate"}}}) {
    EXPECT_EQ(keys(c.source), c.keys) << c.source;
  }
}

// The output's monitor delivers nothing while its sink is suspended: the report names no source
// format before the first system-audio buffer, and a stream lost then is still reported active,
// with its error.
TEST_F(CaptureTest, TheSystemAudioReportBeforeItsFirstBufferAndAfterItsLoss) {
  ASSERT_EQ(server_->pactl({"suspend-sink", testkit::SoundServer::kSink, "1"}).status, 0);
  char* text = nullptr;
  MinutesCapture* handle = minutes_capture_start(archive_.c_str(), false, &text);
  minutes_capture_free_string(text);
  ASSERT_NE(handle, nullptr);
  auto report = [&] {
    char* out = nullptr;
    EXPECT_TRUE(minutes_capture_status(handle, &out));
    auto value = base::json::parse(out);
    minutes_capture_free_string(out);
    return value.value_or(base::json::Value());
  };
  const auto before = report();
  const auto* system = before.find("systemAudio");
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(*system->find("frames")->as_u64(), 0u);
  EXPECT_EQ(*system->find("sourceSampleRate")->as_f64(), 0.0);
  EXPECT_EQ(*system->find("sourceChannels")->as_u64(), 0u);
  EXPECT_EQ(*system->find("sampleRate")->as_f64(), 16000.0);
  EXPECT_EQ(*system->find("channels")->as_u64(), 1u);
  EXPECT_EQ(*system->find("active")->as_bool(), true);

  ASSERT_EQ(server_->pactl({"unload-module", "module-null-sink"}).status, 0);
  ASSERT_TRUE(eventually([&] {
    const auto r = report();
    const auto* error = r.find("systemAudioError");
    return error != nullptr && error->as_string() != nullptr;
  }));
  const auto lost = report();
  // The error is the sound server's description as it stands.
  const std::string error = *lost.find("systemAudioError")->as_string();
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(error.starts_with("system audio source lost")) << error;
  EXPECT_EQ(*lost.find("systemAudio")->find("frames")->as_u64(), 0u);
  EXPECT_EQ(*lost.find("systemAudio")->find("active")->as_bool(), true);
  // The loss is told by the report's error alone: no telemetry line of its own.
  EXPECT_TRUE(lines_of("system_audio_source_lost").empty());
  ASSERT_TRUE(minutes_capture_stop(handle, &text));
  minutes_capture_free_string(text);
}

// What the C interface reports, parsed.
base::json::Value report_of(MinutesCapture* handle) {
  char* out = nullptr;
  EXPECT_TRUE(minutes_capture_status(handle, &out));
  auto value = base::json::parse(out != nullptr ? out : "");
  minutes_capture_free_string(out);
  return value.value_or(base::json::Value());
}

// A buffer of the output's monitor that comes while the capture is paused is let go whole: the
// report names no source format for it.
TEST_F(CaptureTest, ASystemAudioBufferWhilePausedLeavesTheSourceFormatUntaken) {
  ASSERT_EQ(server_->pactl({"suspend-sink", testkit::SoundServer::kSink, "1"}).status, 0);
  char* text = nullptr;
  MinutesCapture* handle = minutes_capture_start(archive_.c_str(), false, &text);
  minutes_capture_free_string(text);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(minutes_capture_pause(handle, true, nullptr));
  ASSERT_EQ(server_->pactl({"suspend-sink", testkit::SoundServer::kSink, "0"}).status, 0);
  // Played while paused: the monitor delivers it, the capture drops it.
  ASSERT_TRUE(server_->play(other_speech_));
  ASSERT_TRUE(server_->feed_microphone(speech_));
  const auto paused = report_of(handle);
  const auto* system = paused.find("systemAudio");
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(*system->find("frames")->as_u64(), 0u);
  EXPECT_EQ(*system->find("sourceSampleRate")->as_f64(), 0.0);
  EXPECT_EQ(*system->find("sourceChannels")->as_u64(), 0u);
  // Once resumed, the next buffer's format is the source format.
  ASSERT_TRUE(minutes_capture_pause(handle, false, nullptr));
  ASSERT_TRUE(eventually([&] {
    if (!server_->play(other_speech_)) return false;
    return *report_of(handle).find("systemAudio")->find("sourceSampleRate")->as_f64() > 0.0;
  }));
  ASSERT_TRUE(minutes_capture_stop(handle, &text));
  minutes_capture_free_string(text);
}

// The stop releases the system audio's stream and with it its source format.
TEST_F(CaptureTest, TheFinalReportNamesNoSystemAudioSourceFormat) {
  char* text = nullptr;
  MinutesCapture* handle = minutes_capture_start(archive_.c_str(), false, &text);
  minutes_capture_free_string(text);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(eventually([&] {
    if (!server_->play(other_speech_)) return false;
    return *report_of(handle).find("systemAudio")->find("sourceSampleRate")->as_f64() > 0.0;
  }));
  ASSERT_TRUE(minutes_capture_stop(handle, &text));
  auto final_report = base::json::parse(text);
  minutes_capture_free_string(text);
  ASSERT_TRUE(final_report);
  const auto* system = final_report->find("systemAudio");
  ASSERT_NE(system, nullptr);
  EXPECT_GT(*system->find("frames")->as_u64(), 0u);
  EXPECT_EQ(*system->find("sourceSampleRate")->as_f64(), 0.0);
  EXPECT_EQ(*system->find("sourceChannels")->as_u64(), 0u);
}

// A capture that started with the microphone alone stays so: an output that appears later is not
// recorded.
TEST_F(CaptureTest, AMicrophoneOnlyCaptureDoesNotTakeUpALaterOutput) {
  ASSERT_EQ(server_->pactl({"unload-module", "module-null-sink"}).status, 0);
  auto started = PlatformCapture::start(archive_, true);
  ASSERT_TRUE(started) << started.error().display();
  auto& capture = started->capture;
  EXPECT_TRUE(started->report.degraded);
  EXPECT_FALSE(started->report.system_audio.active);
  ASSERT_EQ(server_->pactl({"load-module", "module-null-sink", "sink_name=headphones"}).status, 0);
  ASSERT_EQ(server_->pactl({"set-default-sink", "headphones"}).status, 0);
  ASSERT_TRUE(server_->play(other_speech_, "headphones"));
  ASSERT_TRUE(server_->feed_microphone(speech_));
  ASSERT_TRUE(eventually([&] { return mic_frames(capture) >= speech_.size(); }));
  const auto live = status(capture);
  EXPECT_FALSE(live.system_audio.active);
  EXPECT_EQ(live.system_audio.frames, 0u);
  EXPECT_TRUE(live.degraded);
  auto final_report = capture.stop();
  ASSERT_TRUE(final_report) << final_report.error().display();
  EXPECT_EQ(final_report->system_audio.frames, 0u);
  EXPECT_FALSE(std::filesystem::exists(system_part()) &&
               std::filesystem::file_size(system_part()) > 0);
}

// The stop closes an open pause before it tears the streams down: the teardown's own time is
// recording time, not pause. The telemetry file is made a full pipe, so that the stop waits in its
// teardown until the test lets it go on.
TEST_F(CaptureTest, TheStopClosesAnOpenPauseBeforeTheTeardown) {
  char* text = nullptr;
  MinutesCapture* handle = minutes_capture_start(archive_.c_str(), false, &text);
  minutes_capture_free_string(text);
  ASSERT_NE(handle, nullptr);
  auto elapsed = [](const base::json::Value& report) {
    const auto* value = report.find("elapsedSeconds");
    return value != nullptr && value->as_f64() ? *value->as_f64() : -1.0;
  };
  ASSERT_TRUE(server_->feed_microphone(speech_));
  ASSERT_TRUE(eventually([&] {
    const base::json::Value report = report_of(handle);
    const auto* mic = report.find("microphone");
    const auto* frames = mic != nullptr ? mic->find("frames") : nullptr;
    return frames != nullptr && frames->as_u64() && *frames->as_u64() > 0;
  }));
  ASSERT_TRUE(minutes_capture_pause(handle, true, nullptr));
  const double at_pause = elapsed(report_of(handle));
  ASSERT_GE(at_pause, 0.0);

  const auto log = archive_ / "audio-telemetry.jsonl";
  std::filesystem::remove(log);
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  // Both ends held here, the pipe filled: every telemetry line now waits for the test.
  const int pipe_fd = ::open(log.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(pipe_fd, 0);
  std::vector<char> filler(4096, ' ');
  while (::write(pipe_fd, filler.data(), filler.size()) > 0) {
  }
  while (::write(pipe_fd, filler.data(), 1) > 0) {
  }
  std::atomic<bool> stopped{false};
  char* final_text = nullptr;
  std::thread stopper([&] {
    EXPECT_TRUE(minutes_capture_stop(handle, &final_text));
    stopped = true;
  });
  // Held in its teardown, the stop has already ended the pause: the time counts again (well past
  // the clock's jitter between two readings of a paused capture).
  constexpr double kCounted = 0.05;
  const bool counting = eventually([&] { return elapsed(report_of(handle)) > at_pause + kCounted; });
  while (!stopped) {
    while (::read(pipe_fd, filler.data(), filler.size()) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stopper.join();
  std::filesystem::remove(log);
  ::close(pipe_fd);
  EXPECT_TRUE(counting);
  auto final_report = base::json::parse(final_text != nullptr ? final_text : "");
  minutes_capture_free_string(final_text);
  ASSERT_TRUE(final_report);
  EXPECT_GT(elapsed(*final_report), at_pause + kCounted);
}

TEST_F(CaptureTest, PauseWritesNothingAndMuteWritesSilence) {
  // Through the C interface, which also counts what a pause discarded.
  char* text = nullptr;
  MinutesCapture* handle = minutes_capture_start(archive_.c_str(), false, &text);
  minutes_capture_free_string(text);
  ASSERT_NE(handle, nullptr);
  auto report = [&] {
    char* out = nullptr;
    EXPECT_TRUE(minutes_capture_status(handle, &out));
    auto value = base::json::parse(out);
    minutes_capture_free_string(out);
    return value.value_or(base::json::Value());
  };
  auto mic_count = [&](std::string_view key) {
    const auto r = report();
    const auto* mic = r.find("microphone");
    return mic != nullptr && mic->find(key) != nullptr ? *mic->find(key)->as_u64() : 0;
  };
  ASSERT_TRUE(minutes_capture_pause(handle, true, &text));
  minutes_capture_free_string(text);
  ASSERT_TRUE(server_->feed_microphone(speech_));
  ASSERT_TRUE(eventually([&] { return minutes_capture_discarded_microphone_frames(handle) >= speech_.size(); }));
  EXPECT_EQ(mic_count("frames"), 0u);
  ASSERT_TRUE(minutes_capture_pause(handle, false, &text));
  minutes_capture_free_string(text);
  ASSERT_TRUE(minutes_capture_set_microphone_muted(handle, true, &text));
  minutes_capture_free_string(text);
  ASSERT_TRUE(server_->feed_microphone(other_speech_));
  ASSERT_TRUE(eventually([&] { return mic_count("frames") >= other_speech_.size(); }));
  EXPECT_EQ(*report().find("microphone")->find("muted")->as_bool(), true);
  ASSERT_TRUE(minutes_capture_stop(handle, &text));
  minutes_capture_free_string(text);
  const auto mic = read_part(mic_part());
  EXPECT_EQ(mic.size(), other_speech_.size());
  // Muted time is written as zeros; the paused speech is nowhere in the file.
  EXPECT_EQ(energy(mic), 0.0);
  // The buffers of the pause were not counted: every counted buffer was written.
  const auto stopped = lines_of("microphone_engine_stopped");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_GT(*stopped[0].find("microphoneWrittenBufferCount")->as_u64(), 0u);
  EXPECT_EQ(*stopped[0].find("microphoneBufferCount")->as_u64(),
            *stopped[0].find("microphoneWrittenBufferCount")->as_u64());
}

// The only microphone goes away: the rebuild of its route opens it six times, finds none and
// leaves it stopped with the error, and it stays stopped when the microphone is back; the user's
// choice opens it again, padded to the system audio, and nothing written before is lost.
TEST_F(CaptureTest, ALostMicrophoneStaysStoppedUntilChosenAndComesBackPaddedToTheSystemAudio) {
  auto started = start_speaking();
  ASSERT_TRUE(started);
  auto& capture = started->capture;
  const auto before = read_part(mic_part());
  std::mutex live_mutex;
  std::vector<std::int16_t> live_pcm = before;
  capture.set_frame_observer([&](CaptureSource source, std::span<const std::uint8_t> bytes) {
    if (source != CaptureSource::Microphone) return;
    std::lock_guard lock(live_mutex);
    const auto at = live_pcm.size();
    live_pcm.resize(at + bytes.size() / 2);
    std::memcpy(live_pcm.data() + at, bytes.data(), bytes.size() / 2 * 2);
  });

  ASSERT_TRUE(server_->unload_microphone());
  ASSERT_TRUE(eventually([&] {
    return status(capture).microphone_error == "selected microphone is not currently available";
  }));
  EXPECT_FALSE(status(capture).microphone.active && status(capture).microphone.frames == 0);
  // The system audio runs on while the microphone is gone, past the microphone's length.
  ASSERT_TRUE(eventually([&] { return system_frames(capture) > before.size() + 16000; }));

  ASSERT_TRUE(server_->load_microphone());
  EXPECT_EQ(status(capture).microphone_error, "selected microphone is not currently available");
  const auto lines_before_choice = telemetry().size();
  ASSERT_TRUE(capture.set_microphone_device("auto"));
  ASSERT_TRUE(eventually([&] { return status(capture).microphone.active; }));
  ASSERT_TRUE(server_->feed_microphone(other_speech_));
  ASSERT_TRUE(eventually([&] { return status(capture).microphone_route_generation >= 1; }));
  ASSERT_TRUE(eventually([&] {
    return find_exact(read_part(mic_part()), other_speech_, before.size()).has_value();
  }));
  auto final_report = capture.stop();
  ASSERT_TRUE(final_report) << final_report.error().display();

  // After the loss the microphone opened only once the user chose it.
  const auto lines = telemetry();
  std::size_t started_before_choice = 0;
  bool lost = false;
  for (std::size_t i = 0; i < lines_before_choice && i < lines.size(); ++i) {
    const auto* name = lines[i].find("event");
    if (name == nullptr || !name->as_string()) continue;
    if (*name->as_string() == "microphone_device_property_changed") lost = true;
    if (lost && *name->as_string() == "microphone_engine_started") ++started_before_choice;
  }
  EXPECT_TRUE(lost);
  EXPECT_EQ(started_before_choice, 0u);

  const auto mic = read_part(mic_part());
  // What was written before the loss is untouched.
  ASSERT_GE(mic.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), mic.begin()));
  // The gap is silence that lines the microphone up with the system audio; the speech after
  // the return follows it.
  const auto after = find_exact(mic, other_speech_, before.size());
  ASSERT_TRUE(after);
  EXPECT_GE(*after, before.size() + 16000);
  EXPECT_EQ(energy(std::span(mic).subspan(before.size(), *after - before.size())), 0.0);
  // The report counts every frame written, the padding included.
  EXPECT_EQ(final_report->microphone.frames, mic.size());
  // The microphone the user chose records: no error is left.
  EXPECT_FALSE(final_report->microphone_error.has_value());
  EXPECT_GE(final_report->microphone_route_generation, 1u);
  {
    // The live side (what the realtime sessions hear) got the padding too.
    std::lock_guard lock(live_mutex);
    EXPECT_EQ(live_pcm.size(), mic.size());
    EXPECT_TRUE(live_pcm == mic);
  }

  // The archive's manifests see both tracks whole.
  ASSERT_TRUE(coordinator::write_audio_manifest(archive_));
  const auto metrics = coordinator::measure_part_files(archive_);
  EXPECT_EQ(metrics[0].captured_bytes, mic.size() * 2);
  EXPECT_EQ(metrics[0].gap_bytes, 0u);
  // The telemetry tells where the microphone went away: its stream stopped running and its
  // device changed.
  const auto text = read_text(archive_ / "audio-telemetry.jsonl");
  EXPECT_NE(text.find("\"microphone_configuration_changed\""), std::string::npos);
  EXPECT_NE(text.find("\"microphone_device_property_changed\""), std::string::npos);
  EXPECT_EQ(text.find("\"microphone_source_lost\""), std::string::npos);
  // The voice-processing trial (its switch unset: on) says the stream no longer ran.
  const auto configuration = lines_of("voice_processing_poc_configuration");
  ASSERT_FALSE(configuration.empty());
  EXPECT_EQ(*configuration[0].find("running")->as_bool(), false);
  const auto* snapshot = configuration[0].find("snapshot");
  for (const char* key : {"selectedInput", "defaultInput", "defaultOutput", "audioUnitDevice",
                          "currentDeviceStatus", "inputOutputFormat", "inputInputFormat",
                          "outputInputFormat", "outputOutputFormat", "busFormats"})
    EXPECT_NE(snapshot->find(key), nullptr) << key;
  // The microphone the route was built on: bound, recorded as the capture's 16 kHz mono.
  EXPECT_EQ(*snapshot->find("currentDeviceStatus")->as_i64(), 0);
  EXPECT_EQ(*snapshot->find("audioUnitDevice")->find("name")->as_string(),
            testkit::SoundServer::kMicrophone);
  EXPECT_EQ(*snapshot->find("inputOutputFormat")->find("sampleRate")->as_f64(), 16000.0);
  const auto* buses = snapshot->find("busFormats")->as_array();
  ASSERT_NE(buses, nullptr);
  ASSERT_EQ(buses->size(), 4u);
  for (std::size_t i = 0; i < buses->size(); ++i) {
    EXPECT_EQ(*(*buses)[i].find("bus")->as_u64(), i / 2) << i;
    EXPECT_EQ(*(*buses)[i].find("scope")->as_u64(), i % 2 == 0 ? 1u : 2u) << i;
  }
  EXPECT_EQ(*(*buses)[3].find("channels")->as_u64(), 1u);
  EXPECT_EQ(text.find("\"microphone_route_generation\""), std::string::npos);
}

TEST_F(CaptureTest, ARestartedSoundServerIsReconnectedAndTheRecordingGoesOn) {
  auto started = start_speaking();
  ASSERT_TRUE(started);
  auto& capture = started->capture;
  const auto before = read_part(mic_part());

  ASSERT_TRUE(server_->restart()) << server_->error();
  ASSERT_TRUE(eventually([&] {
    const auto r = status(capture);
    return r.microphone_error.has_value() && r.microphone.active;
  }));
  ASSERT_TRUE(server_->feed_microphone(other_speech_));
  ASSERT_TRUE(eventually([&] {
    return find_exact(read_part(mic_part()), other_speech_, before.size()).has_value();
  }));
  auto final_report = capture.stop();
  ASSERT_TRUE(final_report);
  const auto mic = read_part(mic_part());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), mic.begin()));
  EXPECT_TRUE(final_report->microphone_error &&
              final_report->microphone_error->starts_with("sound server connection lost"));
  // The microphone's stream went with the connection: a configuration change of its own, and
  // it started again, appending.
  const auto changed = lines_of("microphone_configuration_changed");
  EXPECT_EQ(changed.size(), 1u);
  const auto opened = lines_of("microphone_engine_started");
  ASSERT_GE(opened.size(), 2u);
  EXPECT_EQ(*opened.back().find("append")->as_bool(), true);
  EXPECT_TRUE(lines_of("sound_server_lost").empty());
  EXPECT_TRUE(lines_of("sound_server_reconnected").empty());
}

TEST_F(CaptureTest, SwitchesToAChosenMicrophoneAndRefusesOneThatIsNotThere) {
  load_headset();
  auto devices = list_microphone_devices_json();
  ASSERT_TRUE(devices);
  auto list = base::json::parse(*devices);
  ASSERT_TRUE(list);
  const auto& entries = *list->find("devices")->as_array();
  ASSERT_EQ(entries.size(), 3u);  // auto, mic, headset; never the speakers' monitor
  EXPECT_EQ(*entries[0].find("id")->as_string(), "auto");
  EXPECT_EQ(*entries[0].find("name")->as_string(), "自动选择");
  const std::string headset_id = listed_id("Headset");
  ASSERT_TRUE(headset_id.starts_with("uid:"));

  auto started = PlatformCapture::start(archive_, false);
  ASSERT_TRUE(started) << started.error().display();
  auto& capture = started->capture;
  const auto first_device = started->report.microphone.device_id;
  ASSERT_TRUE(capture.set_microphone_device(headset_id));
  ASSERT_TRUE(eventually([&] { return status(capture).microphone.device_id == headset_id; }));
  EXPECT_NE(first_device, headset_id);

  auto bad = capture.set_microphone_device("uid:bm90LXRoZXJl");
  ASSERT_TRUE(bad);
  ASSERT_TRUE(eventually([&] {
    return status(capture).microphone_error == "selected microphone is not currently available";
  }));
  EXPECT_EQ(status(capture).microphone.device_id, headset_id);
  ASSERT_TRUE(capture.stop());
}

TEST_F(CaptureTest, AChosenMicrophoneThatDisappearsGivesWayToTheDefaultAndTheRecordingStops) {
  const Deadline deadline(std::chrono::seconds(90));
  const auto headset_fifo = load_headset();
  auto started = PlatformCapture::start(archive_, false);
  ASSERT_TRUE(started) << started.error().display();
  auto& capture = started->capture;
  const auto default_device = started->report.microphone.device_id;
  const std::string headset_id = listed_id("Headset");
  ASSERT_FALSE(headset_id.empty());
  ASSERT_TRUE(capture.set_microphone_device(headset_id));
  ASSERT_TRUE(eventually([&] { return status(capture).microphone.device_id == headset_id; }));
  speak_into(headset_fifo, speech_);
  ASSERT_TRUE(eventually([&] { return mic_frames(capture) >= speech_.size(); }));

  ASSERT_TRUE(unplug_headset());
  // The reports keep coming, and the microphone is the default one again.
  ASSERT_TRUE(eventually([&] {
    const auto r = status(capture);
    return r.microphone.device_id == default_device && r.microphone.active;
  }));
  const auto disconnected = lines_of("microphone_device_disconnected");
  ASSERT_EQ(disconnected.size(), 1u);
  EXPECT_EQ(disconnected[0].find("requestedDevice"), nullptr);
  // The chosen device went away under its stream: its property changed, once, and the line that
  // says it is gone comes first.
  EXPECT_EQ(lines_of("microphone_device_property_changed").size(), 1u);
  std::vector<std::string> route_lines;
  for (const auto& line : telemetry()) {
    const auto* name = line.find("event");
    if (name == nullptr || !name->as_string()) continue;
    if (*name->as_string() == "microphone_device_disconnected" ||
        *name->as_string() == "microphone_device_property_changed")
      route_lines.emplace_back(*name->as_string());
  }
  EXPECT_EQ(route_lines, (std::vector<std::string>{"microphone_device_disconnected",
                                                   "microphone_device_property_changed"}));
  EXPECT_TRUE(lines_of("microphone_default_device_changed").empty());
  const auto before = mic_frames(capture);
  ASSERT_TRUE(server_->feed_microphone(other_speech_));
  ASSERT_TRUE(eventually([&] {
    return find_exact(read_part(mic_part()), other_speech_, before).has_value();
  }));
  auto final_report = capture.stop();
  ASSERT_TRUE(final_report) << final_report.error().display();
  const auto mic = read_part(mic_part());
  EXPECT_GT(find_speech(mic, speech_).correlation, 0.9);
}

TEST_F(CaptureTest, AChosenMicrophoneThatDoesNotOpenGivesWayToTheOneBefore) {
  const Deadline deadline(std::chrono::seconds(90));
  load_headset();
  const SourceFilled filled("headset");
  ASSERT_TRUE(filled.full());
  auto started = start_speaking();
  ASSERT_TRUE(started);
  auto& capture = started->capture;
  const auto default_device = started->report.microphone.device_id;
  const std::string headset_id = listed_id("Headset");
  ASSERT_FALSE(headset_id.empty());

  ASSERT_TRUE(capture.set_microphone_device(headset_id));
  ASSERT_TRUE(eventually([&] { return !lines_of("microphone_route_switch_completed").empty(); }));
  const auto completed = lines_of("microphone_route_switch_completed");
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(*completed[0].find("success")->as_bool(), false);
  EXPECT_EQ(*completed[0].find("selection")->as_string(), headset_id);
  // Four opens of the chosen device, then the one before it again; nothing more is tried.
  const auto refused = [&] {
    std::size_t n = 0;
    for (const auto& line : lines_of("microphone_source_lost")) n += *line.find("device")->as_string() == "headset";
    return n;
  };
  EXPECT_EQ(refused(), 4u);
  ASSERT_TRUE(eventually([&] {
    const auto r = status(capture);
    return r.microphone.device_id == default_device && r.microphone.active;
  }));
  const auto error = status(capture).microphone_error;
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with("unable to open headset")) << *error;

  // The earlier microphone records on.
  const auto before = mic_frames(capture);
  ASSERT_TRUE(server_->feed_microphone(other_speech_));
  ASSERT_TRUE(eventually([&] {
    return find_exact(read_part(mic_part()), other_speech_, before).has_value();
  }));
  EXPECT_EQ(refused(), 4u);
  ASSERT_TRUE(capture.stop());
}

// The microphone that delivered less than 1.5 s ago is capturing now, paused or not: choosing it
// again restarts nothing.
TEST_F(CaptureTest, ChoosingTheCapturingMicrophoneAgainRightAfterAPauseRestartsNothing) {
  auto started = start_speaking();
  ASSERT_TRUE(started);
  auto& capture = started->capture;
  const auto opened_before = lines_of("microphone_engine_started").size();
  ASSERT_TRUE(capture.set_paused(true));
  ASSERT_TRUE(capture.set_microphone_device("auto"));
  ASSERT_TRUE(eventually([&] { return !lines_of("microphone_route_switch_completed").empty(); }));
  const auto completed = lines_of("microphone_route_switch_completed");
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(*completed[0].find("success")->as_bool(), true);
  EXPECT_EQ(lines_of("microphone_engine_started").size(), opened_before);
  EXPECT_TRUE(lines_of("microphone_teardown_started").empty());
  ASSERT_TRUE(capture.stop());
}

TEST_F(CaptureTest, AMicrophoneTheUserPicksIsNoRouteChange) {
  const auto headset_fifo = load_headset();
  auto started = PlatformCapture::start(archive_, false);
  ASSERT_TRUE(started) << started.error().display();
  auto& capture = started->capture;
  ASSERT_TRUE(server_->feed_microphone(speech_));
  ASSERT_TRUE(eventually([&] { return mic_frames(capture) >= speech_.size(); }));

  const std::string headset_id = listed_id("Headset");
  ASSERT_FALSE(headset_id.empty());
  ASSERT_TRUE(capture.set_microphone_device(headset_id));
  ASSERT_TRUE(eventually([&] { return status(capture).microphone.device_id == headset_id; }));
  speak_into(headset_fifo, other_speech_);
  ASSERT_TRUE(eventually([&] {
    return find_exact(read_part(mic_part()), other_speech_, speech_.size()).has_value();
  }));
  // The headset's speech is in, and the switch the user made is not reported as a route change.
  EXPECT_EQ(status(capture).microphone_route_generation, 0u);
  ASSERT_TRUE(capture.stop());
}

TEST_F(CaptureTest, FollowsANewDefaultMicrophoneWhileOnAuto) {
  const auto headset_fifo = load_headset();
  auto started = PlatformCapture::start(archive_, false);
  ASSERT_TRUE(started) << started.error().display();
  auto& capture = started->capture;
  const auto first = started->report.microphone.device_id;
  ASSERT_TRUE(server_->feed_microphone(speech_));
  ASSERT_TRUE(eventually([&] { return mic_frames(capture) >= speech_.size(); }));

  ASSERT_EQ(server_->pactl({"set-default-source", "headset"}).status, 0);
  ASSERT_TRUE(eventually([&] { return status(capture).microphone.device_id != first; }));
  // The change is told as the default input's, naming the device that was bound.
  const auto changed = lines_of("microphone_default_device_changed");
  ASSERT_EQ(changed.size(), 1u);
  const auto* actual = changed[0].find("actualDevice");
  ASSERT_TRUE(actual != nullptr && actual->as_string() != nullptr);
  EXPECT_EQ(std::optional<std::string>(actual->as_string()->str()), first);
  EXPECT_TRUE(lines_of("microphone_route_changed").empty());
  EXPECT_TRUE(lines_of("microphone_device_disconnected").empty());
  speak_into(headset_fifo, other_speech_);
  ASSERT_TRUE(eventually([&] { return status(capture).microphone_route_generation == 1; }));
  ASSERT_TRUE(eventually([&] {
    return find_exact(read_part(mic_part()), other_speech_, speech_.size()).has_value();
  }));
  auto final_report = capture.stop();
  ASSERT_TRUE(final_report);
  // One part file, the first microphone's speech and then the new one's.
  const auto mic = read_part(mic_part());
  EXPECT_EQ(find_exact(mic, speech_), std::optional<std::size_t>(0));
  EXPECT_FALSE(final_report->microphone_error.has_value());
}

// With a microphone of the user's choosing, a new default input changes nothing: the choice stays.
TEST_F(CaptureTest, ANewDefaultMicrophoneIsNotFollowedWhileOneIsChosen) {
  load_headset();
  auto started = PlatformCapture::start(archive_, false);
  ASSERT_TRUE(started) << started.error().display();
  auto& capture = started->capture;
  const auto first = started->report.microphone.device_id;
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(capture.set_microphone_device(*first));
  ASSERT_TRUE(
      eventually([&] { return lines_of("microphone_route_switch_completed").size() == 1; }));

  ASSERT_EQ(server_->pactl({"set-default-source", "headset"}).status, 0);
  // A second request for the same microphone is taken up after the new default is seen.
  ASSERT_TRUE(capture.set_microphone_device(*first));
  ASSERT_TRUE(
      eventually([&] { return lines_of("microphone_route_switch_completed").size() == 2; }));
  EXPECT_TRUE(lines_of("microphone_default_device_changed").empty());
  EXPECT_EQ(status(capture).microphone.device_id, first);
  EXPECT_EQ(status(capture).microphone_route_generation, 0u);
  ASSERT_TRUE(capture.stop());
}

// A rebuild counts as a route change only once the new microphone is heard: silence from it
// leaves the generation where it was.
TEST_F(CaptureTest, ARebuildFollowedBySilenceIsNoRouteChangeYet) {
  const auto headset_fifo = load_headset();
  auto started = start_speaking();
  ASSERT_TRUE(started);
  auto& capture = started->capture;
  const auto device = status(capture).microphone.device_id;
  ASSERT_EQ(server_->pactl({"set-default-source", "headset"}).status, 0);
  ASSERT_TRUE(eventually([&] { return status(capture).microphone.device_id != device; }));
  const auto frames = mic_frames(capture);
  speak_into(headset_fifo, std::vector<std::int16_t>(speech_.size(), 0));
  ASSERT_TRUE(eventually([&] { return mic_frames(capture) >= frames + speech_.size(); }));
  EXPECT_EQ(status(capture).microphone_route_generation, 0u);
  speak_into(headset_fifo, other_speech_);
  ASSERT_TRUE(eventually([&] { return status(capture).microphone_route_generation == 1; }));
  ASSERT_TRUE(capture.stop());
}

// A rebuild opens the microphone up to six times, 150 ms apart; when none of them opens, the
// microphone stays stopped with the error, and nothing more is tried.
TEST_F(CaptureTest, ARebuildThatCannotOpenTheMicrophoneLeavesItStoppedAfterSixOpens) {
  const Deadline deadline(std::chrono::seconds(90));
  load_headset();
  const SourceFilled filled("headset");
  ASSERT_TRUE(filled.full());
  auto started = start_speaking();
  ASSERT_TRUE(started);
  auto& capture = started->capture;

  const auto opened_before = lines_of("microphone_engine_started").size();
  ASSERT_EQ(server_->pactl({"set-default-source", "headset"}).status, 0);
  const auto refused = [&] {
    std::size_t n = 0;
    for (const auto& line : lines_of("microphone_source_lost")) n += *line.find("device")->as_string() == "headset";
    return n;
  };
  ASSERT_TRUE(eventually([&] {
    const auto r = status(capture);
    return refused() == 6 && r.microphone_error.has_value();
  }));
  const auto error = status(capture).microphone_error;
  EXPECT_TRUE(error->starts_with("microphone source lost")) << *error;
  // Another change of the route is not taken up by a stopped microphone: the default input
  // goes back, and the system audio (reconciled with it) plays on while the microphone waits.
  ASSERT_EQ(server_->pactl({"set-default-source", testkit::SoundServer::kMicrophone}).status, 0);
  const auto system_before = system_frames(capture);
  ASSERT_TRUE(eventually([&] { return system_frames(capture) > system_before + 16000; }));
  EXPECT_EQ(lines_of("microphone_engine_started").size(), opened_before);
  EXPECT_EQ(refused(), 6u);
  EXPECT_EQ(status(capture).microphone_error, error);
  ASSERT_TRUE(capture.stop());
}

// Route changes within the rebuild delay give one rebuild: the default input that moves to the
// headset and back before the delay is over leaves the microphone where it was.
TEST_F(CaptureTest, RouteChangesWithinTheDelayGiveOneRebuild) {
  load_headset();
  auto started = start_speaking();
  ASSERT_TRUE(started);
  auto& capture = started->capture;
  const auto device = status(capture).microphone.device_id;
  const auto opened_before = lines_of("microphone_engine_started").size();

  const auto at = std::chrono::steady_clock::now();
  ASSERT_EQ(server_->pactl({"set-default-source", "headset"}).status, 0);
  ASSERT_EQ(server_->pactl({"set-default-source", testkit::SoundServer::kMicrophone}).status, 0);
  if (std::chrono::steady_clock::now() - at > std::chrono::milliseconds(200)) {
    GTEST_SKIP() << "the two changes took longer than the rebuild delay";
  }
  // A later change settles the question: its rebuild opens the headset.
  ASSERT_EQ(server_->pactl({"set-default-source", "headset"}).status, 0);
  ASSERT_TRUE(eventually([&] {
    return status(capture).microphone.device_id != device &&
           lines_of("microphone_engine_started").size() > opened_before;
  }));
  EXPECT_EQ(lines_of("microphone_engine_started").size(), opened_before + 1);
  EXPECT_EQ(lines_of("microphone_default_device_changed").size(), 1u);
  ASSERT_TRUE(capture.stop());
}

TEST_F(CaptureTest, TheSystemAudioFollowsANewDefaultOutput) {
  auto started = PlatformCapture::start(archive_, false);
  ASSERT_TRUE(started) << started.error().display();
  auto& capture = started->capture;
  ASSERT_EQ(server_->pactl({"load-module", "module-null-sink", "sink_name=headphones"}).status, 0);
  ASSERT_EQ(server_->pactl({"set-default-sink", "headphones"}).status, 0);
  // Played on the new default while the old one stays silent: the speech is heard.
  ASSERT_TRUE(eventually([&] {
    if (!server_->play(other_speech_, "headphones")) return false;
    const auto system = read_part(system_part());
    const auto played = std::span(other_speech_).subspan(2000, other_speech_.size() - 4000);
    return find_speech(system, played).correlation > 0.9;
  }));
  ASSERT_TRUE(capture.stop());
}

TEST_F(CaptureTest, ProbeSeesBothSources) {
  auto probe = probe_audio_sources();
  ASSERT_TRUE(probe) << probe.error().display();
  EXPECT_TRUE(probe->microphone.available);
  EXPECT_TRUE(probe->system_audio.available);
  EXPECT_FALSE(probe->microphone.error_code.has_value());
}

TEST_F(CaptureTest, StartFailsOrDegradesWhenASourceIsMissing) {
  // Without an output there is no system audio: microphone only must be allowed.
  ASSERT_EQ(server_->pactl({"unload-module", "module-null-sink"}).status, 0);
  auto refused = PlatformCapture::start(archive_, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "SYSTEM_AUDIO_UNAVAILABLE");
  EXPECT_TRUE(refused.error().microphone_only_available);
  auto degraded = PlatformCapture::start(archive_, true);
  ASSERT_TRUE(degraded) << degraded.error().display();
  EXPECT_TRUE(degraded->report.degraded);
  EXPECT_EQ(degraded->report.degradation_reason, "the sound server has no default output to capture");
  EXPECT_FALSE(degraded->report.system_audio_error.has_value());
  ASSERT_TRUE(degraded->capture.stop());
  // Without a microphone nothing starts.
  ASSERT_TRUE(server_->unload_microphone());
  auto no_mic = PlatformCapture::start(archive_, true);
  ASSERT_FALSE(no_mic);
  EXPECT_EQ(no_mic.error().code, "MICROPHONE_UNAVAILABLE");
  EXPECT_EQ(no_mic.error().message, "selected microphone is not currently available");
  EXPECT_FALSE(no_mic.error().microphone_only_available);
  auto probe = probe_audio_sources();
  ASSERT_TRUE(probe);
  EXPECT_FALSE(probe->microphone.available);
  EXPECT_EQ(probe->microphone.error_code, "MICROPHONE_PERMISSION_REQUIRED");
  EXPECT_FALSE(probe->system_audio.available);
  // Without a sound server at all, the same, and the cause says so.
  ::setenv("PULSE_SERVER", ("unix:" + (dir_ / "nothing-here").string()).c_str(), 1);
  auto no_server = PlatformCapture::start(archive_, true);
  ASSERT_FALSE(no_server);
  EXPECT_EQ(no_server.error().code, "MICROPHONE_UNAVAILABLE");
  EXPECT_TRUE(no_server.error().message.starts_with("connect sound server: "))
      << no_server.error().message;
  auto devices = list_microphone_devices_json();
  ASSERT_TRUE(devices);
  EXPECT_EQ(*devices, R"({"devices":[{"id":"auto","name":"自动选择"}]})");
}

// With voice processing (its switches unset: on) a microphone of two channels is recorded from
// its louder channel as it is; the server's mix-down of the two would not hold the speech exactly.
TEST_F(CaptureTest, AStereoMicrophoneWithVoiceProcessingIsRecordedFromItsLoudestChannel) {
  const auto fifo = server_->folder() / "desk.fifo";
  ASSERT_EQ(server_
                ->pactl({"load-module", "module-pipe-source", "source_name=desk",
                         "file=" + fifo.string(), "format=s16le", "rate=16000", "channels=2"})
                .status,
            0);
  ASSERT_EQ(server_->pactl({"set-default-source", "desk"}).status, 0);
  auto started = PlatformCapture::start(archive_, false);
  ASSERT_TRUE(started) << started.error().display();
  auto& capture = started->capture;
  EXPECT_EQ(status(capture).microphone.voice_processing, true);
  // Left a quieter copy, right the speech.
  std::vector<std::int16_t> frames;
  frames.reserve(speech_.size() * 2);
  for (std::int16_t v : speech_) {
    frames.push_back(static_cast<std::int16_t>(v / 4));
    frames.push_back(v);
  }
  speak_into(fifo, frames);
  ASSERT_TRUE(eventually([&] { return find_exact(read_part(mic_part()), speech_).has_value(); }));
  ASSERT_TRUE(capture.stop());
  const auto opened = lines_of("microphone_engine_started");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(*opened[0].find("channels")->as_u64(), 2u);
}

// Voice processing (its switches unset: on) whose microphone refuses the stream is torn down and
// the microphone is tried again raw; here the raw open is refused as well and the start fails.
TEST_F(CaptureTest, VoiceProcessingThatDoesNotStartFallsBackToRawCapture) {
  const SourceFilled filled(std::string(testkit::SoundServer::kMicrophone));
  ASSERT_TRUE(filled.full());
  auto refused = PlatformCapture::start(archive_, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "MICROPHONE_UNAVAILABLE");
  const auto failed = lines_of("voice_processing_start_failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(*failed[0].find("timedOut")->as_bool(), false);
  EXPECT_FALSE(failed[0].find("error")->as_string()->empty());
  EXPECT_NE(failed[0].find("snapshot")->find("selectedInput"), nullptr);
  const auto teardown = lines_of("voice_processing_poc_teardown");
  ASSERT_EQ(teardown.size(), 1u);
  EXPECT_EQ(*teardown[0].find("reason")->as_string(), "voice_processing_start_failed");
  EXPECT_EQ(*teardown[0].find("teardown")->find("disabled")->as_bool(), true);
  // Voice processing was asked for once: the open after the failure is raw, after the pause.
  EXPECT_EQ(lines_of("voice_processing_poc_requested").size(), 1u);
  const auto recovery = lines_of("voice_processing_route_recovery_delay");
  ASSERT_EQ(recovery.size(), 1u);
  EXPECT_EQ(*recovery[0].find("reason")->as_string(), "voice_processing_start_failed");
  EXPECT_EQ(*recovery[0].find("seconds")->as_f64(), 0.5);
  EXPECT_EQ(*recovery[0].find("fallbackRequired")->as_bool(), true);
}

// The microphone comes first: without one the start fails before any part file is made or the
// system audio is asked for (its monitor would have delivered within the wait).
TEST_F(CaptureTest, WithoutAMicrophoneTheStartFailsBeforeAnyPartFileOrTheSystemAudio) {
  ASSERT_TRUE(server_->unload_microphone());
  auto refused = PlatformCapture::start(archive_, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "MICROPHONE_UNAVAILABLE");
  EXPECT_EQ(refused.error().message, "selected microphone is not currently available");
  EXPECT_FALSE(std::filesystem::exists(mic_part()));
  EXPECT_FALSE(std::filesystem::exists(system_part()));
}

TEST_F(CaptureTest, APartFileThatCannotBeOpenedFailsTheStart) {
  std::filesystem::create_directories(archive_ / "microphone.part.pcm");
  auto refused = PlatformCapture::start(archive_, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "MICROPHONE_UNAVAILABLE");
  EXPECT_EQ(refused.error().message, "cannot open microphone output file");
}

TEST_F(CaptureTest, AStoppedMicrophoneNamesNoDevice) {
  auto started = PlatformCapture::start(archive_, false);
  ASSERT_TRUE(started) << started.error().display();
  EXPECT_TRUE(started->report.microphone.device_id.has_value());
  auto final = started->capture.stop();
  ASSERT_TRUE(final);
  EXPECT_EQ(final->microphone.device_id, std::nullopt);
}

TEST_F(CaptureTest, AMicrophoneThatNeverStartsTimesOut) {
  // A server that takes the connection and never answers it.
  const auto socket_path = dir_ / "silent-server";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.string().size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ::setenv("PULSE_SERVER", ("unix:" + socket_path.string()).c_str(), 1);
  auto refused = PlatformCapture::start(archive_, true);
  ::close(listener);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "MICROPHONE_UNAVAILABLE");
  EXPECT_EQ(refused.error().message, "microphone engine start timed out while switching audio routes");
  EXPECT_EQ(lines_of("microphone_engine_start_timeout").size(), 1u);
}

}  // namespace
}  // namespace minutes::capture::testing

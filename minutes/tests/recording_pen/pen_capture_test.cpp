// Live capture from the pen: the frame sequence rules on the assembler, then the whole capture
// on mocked BlueZ with the simulator streaming Opus made from a known WAV.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/json/value.hpp"
#include "minutes/recording_pen/capture.hpp"
#include "eventually.hpp"
#include "pen_fixture.hpp"
#include "testkit/pen_hotspot.hpp"
#include "testkit/temp_dir.hpp"

namespace minutes::recording_pen::capture {
namespace {

using namespace std::chrono_literals;
using minutes::testing::eventually;
using recording_pen::testing::kPenAddress;
using recording_pen::testing::PenFixture;
using Bytes = std::vector<std::uint8_t>;

constexpr double kSnrFloorDb = 20.0;

std::vector<Bytes> packets(std::size_t count) {
  auto encoded = testkit::encode_opus_packets(testkit::pen_test_signal(static_cast<double>(count) / 100.0), 10);
  return encoded ? *encoded : std::vector<Bytes>{};
}

Bytes stream_of(const std::vector<std::pair<std::uint32_t, Bytes>>& frames) {
  Bytes out;
  for (const auto& [sequence, packet] : frames) {
    auto frame = testkit::pen_audio_frame(sequence, packet);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

std::size_t total(const std::vector<Bytes>& chunks) {
  std::size_t n = 0;
  for (const auto& c : chunks) n += c.size();
  return n;
}

TEST(PenAudioAssembler, SequenceRules) {
  const auto voice = packets(3);
  ASSERT_EQ(voice.size(), 3u);
  const Bytes& p = voice[0];
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint32_t, Bytes>> frames;
    FrameCounters counters;
    std::size_t silence_bytes;  // zero bytes emitted in front of the last packet's PCM
  };
  const Case cases[] = {
      {"a first packet has no gap", {{1000, p}}, {1, 0, 320, 0, 0, 0}, 0},
      {"5, 6, 9 fill two units", {{5, p}, {6, p}, {9, p}}, {3, 0, 3 * 320 + 640, 2, 2, 0}, 640},
      {"a repeat is dropped", {{7, p}, {7, p}}, {1, 0, 320, 0, 0, 1}, 0},
      {"an old number is dropped", {{10, p}, {3, p}}, {1, 0, 320, 0, 0, 1}, 0},
      {"the sequence wraps", {{4'294'967'295U, p}, {0, p}}, {2, 0, 640, 0, 0, 0}, 0},
      {"a one-byte packet is concealed", {{1, Bytes{0x01}}}, {0, 1, 320, 0, 1, 0}, 0},
      {"garbage does not decode", {{1, Bytes{0xFF, 0xFF, 0xFF}}}, {0, 1, 320, 0, 1, 0}, 0},
      {"a huge gap is capped", {{1, p}, {100'002, p}}, {2, 0, 640 + 60'000 * 320, 100'000, 60'000, 0}, 60'000 * 320},
  };
  for (const auto& c : cases) {
    PenAudioAssembler assembler(*opus::PenOpusDecoder::create());
    const auto chunks = assembler.feed(stream_of(c.frames));
    EXPECT_EQ(assembler.counters(), c.counters) << c.what;
    EXPECT_EQ(total(chunks), c.counters.produced_bytes) << c.what;
    if (c.silence_bytes > 0) {
      ASSERT_GE(chunks.size(), 2u) << c.what;
      EXPECT_EQ(chunks[chunks.size() - 2], Bytes(c.silence_bytes, 0)) << c.what;
    }
  }
}

class PenCaptureTest : public PenFixture {
 protected:
  void SetUp() override {
    PenFixture::SetUp();
    if (HasFatalFailure()) return;
    add_pen();
    if (HasFatalFailure()) return;
    // The known WAV: two seconds of voice-like audio, through the pen's encoder.
    wav_ = dir_.path() / "source.wav";
    const auto image = testkit::wav_image(testkit::pen_test_signal(2.0));
    std::ofstream(wav_, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    std::ifstream in(wav_, std::ios::binary);
    const Bytes read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    source_ = testkit::wav_samples(read);
    ASSERT_EQ(source_.size(), 32000u);
    auto encoded = testkit::encode_opus_packets(source_, 10);  // 10 ms packets, as the pen sends
    ASSERT_TRUE(encoded) << encoded.error();
    sim_->set_live_audio(*encoded);
    archive_ = dir_.path() / "meeting-1";
    std::filesystem::create_directories(archive_);
  }

  std::unique_ptr<RecordingPenCapture> start_capture(std::uint64_t microphone_frames = 0) {
    sent_before_ = sim_->bytes_sent();
    auto link = RecordingPenConnection::connect(kPenAddress, 10);
    EXPECT_TRUE(link && link->second.connected);
    if (!link || !link->second.connected) return nullptr;
    minutes::records::PlatformCaptureReport platform;
    platform.microphone.frames = microphone_frames;
    platform.system_audio.frames = microphone_frames / 2;
    auto started = start(platform, archive_, std::move(link->first));
    EXPECT_TRUE(started) << started.error();
    if (!started) return nullptr;
    EXPECT_TRUE(started->report.recording_pen.active);
    EXPECT_EQ(started->report.recording_pen.sample_rate, 16000.0);
    return std::move(started->capture);
  }

  // Polls until every byte of the pen's stream has been drained.
  void drain_stream(RecordingPenCapture& capture) {
    ASSERT_TRUE(sim_->wait_for_streams(++streams_, 60s));
    const std::uint64_t sent = sim_->bytes_sent() - sent_before_;
    ASSERT_TRUE(eventually([&] {
      (void)capture.poll();
      return capture.input_bytes() >= sent;
    }));
    EXPECT_EQ(capture.input_bytes(), sent);
  }

  std::vector<std::int16_t> part_samples() const {
    std::ifstream in(archive_ / kPartFile, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return out;
  }

  // The telemetry lines of `event`, parsed.
  std::vector<base::json::Value> telemetry(std::string_view event) const {
    std::vector<base::json::Value> out;
    std::ifstream lines(archive_ / "audio-telemetry.jsonl");
    std::string line;
    while (std::getline(lines, line)) {
      auto value = base::json::parse(line);
      if (!value) continue;
      const auto* name = value->find("event");
      if (name != nullptr && name->as_string() && *name->as_string() == event) out.push_back(std::move(*value));
    }
    return out;
  }
  // The events logged after the first `event`, in order.
  std::vector<std::string> events_after(std::string_view event) const {
    std::vector<std::string> out;
    bool after = false;
    std::ifstream lines(archive_ / "audio-telemetry.jsonl");
    std::string line;
    while (std::getline(lines, line)) {
      auto value = base::json::parse(line);
      const auto* name = value ? value->find("event") : nullptr;
      if (name == nullptr || !name->as_string()) continue;
      const std::string text(name->as_string()->view());
      if (after) out.push_back(text);
      if (text == event) after = true;
    }
    return out;
  }
  static std::uint64_t field(const base::json::Value& line, std::string_view key) {
    const auto* value = line.find(key);
    return value != nullptr && value->as_u64() ? *value->as_u64() : ~std::uint64_t{0};
  }

  testkit::TempDir dir_;
  std::filesystem::path wav_;
  std::filesystem::path archive_;
  std::vector<std::int16_t> source_;
  std::uint64_t sent_before_ = 0;  // what the simulator had sent before the capture began
  std::size_t streams_ = 0;        // live streams drained so far
};

TEST_F(PenCaptureTest, DecodedAudioMatchesTheSourceAfterTheAlignment) {
  auto capture = start_capture(4800);
  ASSERT_TRUE(capture);
  drain_stream(*capture);
  auto report = stop(std::move(capture));
  ASSERT_TRUE(report) << report.error();
  EXPECT_FALSE(report->source.active);
  EXPECT_EQ(report->error, std::nullopt);
  EXPECT_EQ(report->frames.decoded, 200u);
  EXPECT_EQ(report->frames.missing + report->frames.failed + report->frames.duplicate, 0u);
  EXPECT_EQ(report->source.frames, 32000u);
  const auto samples = part_samples();
  ASSERT_EQ(samples.size(), 4800u + 32000u);
  EXPECT_TRUE(std::all_of(samples.begin(), samples.begin() + 4800, [](std::int16_t s) { return s == 0; }));
  // Opus is lossy: at the simulator's 48 kbit/s this signal comes back at about 28 dB; the floor
  // is 20 dB.
  const double snr = testkit::snr_db(source_, std::span(samples).subspan(4800));
  RecordProperty("snr_db", std::to_string(snr));
  EXPECT_GT(snr, kSnrFloorDb);
  // The pen was asked to start and to stop, in that order.
  const auto writes = sim_->writes();
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes.front().bytes, a4::build_frame(kLiveAudioStartCommand));
  EXPECT_EQ(writes.back().bytes, a4::build_frame(kLiveAudioStopCommand));
  std::ifstream telemetry(archive_ / "audio-telemetry.jsonl");
  const std::string log((std::istreambuf_iterator<char>(telemetry)), std::istreambuf_iterator<char>());
  for (const char* event : {"pen_start_requested", "pen_first_frame", "pen_stop_completed"}) {
    EXPECT_NE(log.find(event), std::string::npos) << event;
  }
}

// A capture of a note that goes on (a new sitting, a pen connected again) keeps what the pen's
// track holds and appends after its last whole sample: with silence up to where the other
// sources are, or at once when the pen's own track is the longest (a note the pen leads).
TEST_F(PenCaptureTest, AStartKeepsWhatThePensTrackHeldAndGoesOnAfterIt) {
  struct Case {
    const char* name;
    std::uint64_t microphone_frames;
    std::size_t silence;
  };
  std::vector<std::int16_t> before(1500);
  for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<std::int16_t>(i * 7 + 1);
  for (const Case& c : {Case{"behind the microphone", 4800, 4800 - 1500}, Case{"the pen leads", 0, 0}}) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream out(archive_ / kPartFile, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(before.data()), static_cast<std::streamsize>(before.size() * 2));
      out.put('\x7f');  // half a sample, cut by a crash
    }
    auto capture = start_capture(c.microphone_frames);
    ASSERT_TRUE(capture);
    drain_stream(*capture);
    auto report = stop(std::move(capture));
    ASSERT_TRUE(report) << report.error();
    const auto samples = part_samples();
    ASSERT_EQ(samples.size(), before.size() + c.silence + 32000u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), samples.begin()));
    const auto live = samples.begin() + static_cast<std::ptrdiff_t>(before.size() + c.silence);
    EXPECT_TRUE(std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(before.size()), live,
                            [](std::int16_t s) { return s == 0; }));
    EXPECT_GT(testkit::snr_db(source_, std::span(samples).subspan(before.size() + c.silence)), kSnrFloorDb);
  }
}

// The pen's track is meeting audio like the other tracks: only this user may read it.
TEST_F(PenCaptureTest, ThePensTrackIsCreatedPrivate) {
  const mode_t old_mask = ::umask(022);
  auto capture = start_capture();
  ::umask(old_mask);
  ASSERT_TRUE(capture);
  struct stat info {};
  ASSERT_EQ(::stat((archive_ / kPartFile).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  drain_stream(*capture);
  ASSERT_TRUE(stop(std::move(capture)));
}

TEST_F(PenCaptureTest, PausedCaptureDecodesButWritesNothing) {
  auto capture = start_capture();
  ASSERT_TRUE(capture);
  capture->set_paused(true);
  // The start may already have taken the stream's first frames, on a loaded machine; what came
  // before the pause is all that is written.
  const std::uint64_t written = capture->status().frames;
  EXPECT_LT(written, 200u * 160u);
  drain_stream(*capture);
  EXPECT_EQ(capture->counters().decoded, 200u);
  EXPECT_EQ(capture->status().frames, written);
  auto report = stop(std::move(capture));
  ASSERT_TRUE(report);
  EXPECT_EQ(part_samples().size(), written);
}

TEST_F(PenCaptureTest, HostileStreamsStayBoundedAndRecover) {
  struct Case {
    testkit::PenStream stream;
    const char* what;
  };
  for (const Case c : {Case{testkit::PenStream::GarbageBetween, "garbage between frames"},
                       Case{testkit::PenStream::BadLengths, "overstated lengths"},
                       Case{testkit::PenStream::RepeatsAndGaps, "repeats and gaps"},
                       Case{testkit::PenStream::Flood, "a flood of unknown frames"}}) {
    sim_->set_behaviour({.notification_size = 37, .stream = c.stream, .flood_bytes = 256 * 1024});
    std::filesystem::remove(archive_ / kPartFile);  // each case a note of its own
    auto capture = start_capture();
    ASSERT_TRUE(capture) << c.what;
    drain_stream(*capture);
    const auto counters = capture->counters();
    auto report = stop(std::move(capture));
    ASSERT_TRUE(report) << c.what;
    EXPECT_EQ(report->error, std::nullopt) << c.what;
    // Every produced byte is in the part file, and the file holds about the source's length.
    const auto samples = part_samples();
    EXPECT_EQ(samples.size() * 2, counters.produced_bytes) << c.what;
    EXPECT_LE(samples.size(), 32000u + 320u * 10) << c.what;
    EXPECT_GE(counters.decoded, 120u) << c.what;
    if (c.stream == testkit::PenStream::GarbageBetween || c.stream == testkit::PenStream::Flood) {
      EXPECT_EQ(counters.decoded, 200u) << c.what;
      EXPECT_GT(testkit::snr_db(source_, samples), kSnrFloorDb) << c.what;
    }
    if (c.stream == testkit::PenStream::RepeatsAndGaps) {
      EXPECT_EQ(counters.duplicate, 26u) << c.what;
      EXPECT_EQ(counters.missing, 18u) << c.what;
      EXPECT_EQ(samples.size(), 32000u) << c.what;  // the gaps are filled to full length
    }
  }
}

TEST_F(PenCaptureTest, StopWaitsABoundedTimeForAPenThatNeverConfirms) {
  sim_->set_behaviour({.answers_live_audio_stop = false});
  auto link = RecordingPenConnection::connect(kPenAddress, 10);
  ASSERT_TRUE(link && link->second.connected);
  // A virtual clock: each pause of the stop wait moves it 50 ms.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  auto pauses = std::make_shared<int>(0);
  CaptureClock clock{.now = [now] { return *now; }, .sleep = [now, pauses](std::chrono::milliseconds step) {
                       *now += step;
                       ++*pauses;
                     }};
  sent_before_ = sim_->bytes_sent();
  auto started = start(minutes::records::PlatformCaptureReport{}, archive_, std::move(link->first), clock);
  ASSERT_TRUE(started) << started.error();
  drain_stream(*started->capture);
  auto report = stop(std::move(started->capture));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(*pauses, 30);  // 1.5 s of 50 ms pauses
  EXPECT_EQ(report->frames.decoded, 200u);
  EXPECT_EQ(part_samples().size(), 32000u);
  // The drains of the wait are not polls: only the stop's own poll found nothing, and the wait
  // added no empty-poll lines and no input.
  const auto requested = telemetry("pen_stop_requested");
  const auto completed = telemetry("pen_stop_completed");
  ASSERT_EQ(requested.size(), 1u);
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(field(completed[0], "emptyPolls"), 1u);
  EXPECT_EQ(field(completed[0], "inputBytes"), field(requested[0], "inputBytes"));
  EXPECT_EQ(events_after("pen_stop_requested"), (std::vector<std::string>{"pen_empty_poll", "pen_stop_completed"}));
}

// The wait ends on the confirmation's header in a drain, even before the rest of its frame came.
TEST_F(PenCaptureTest, AConfirmationsHeaderEndsTheStopWait) {
  sim_->set_behaviour({.live_audio_stopped_reply = Bytes{0xFF, 0x55, 0xAA, 0x02, 0x34}});
  auto link = RecordingPenConnection::connect(kPenAddress, 10);
  ASSERT_TRUE(link && link->second.connected);
  sent_before_ = sim_->bytes_sent();
  // A virtual clock for the 1.5 s bound: each pause of the wait moves it 50 ms, once the pen's
  // answer has gone out (and after the pause's own 50 ms, for the answer to come in).
  auto sim = sim_.get();
  auto answered = std::make_shared<std::uint64_t>(0);
  auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  auto pauses = std::make_shared<int>(0);
  CaptureClock clock{.now = [now] { return *now; },
                     .sleep = [sim, answered, now, pauses](std::chrono::milliseconds step) {
                       ++*pauses;
                       (void)eventually([&] { return sim->bytes_sent() >= *answered + 5; });
                       std::this_thread::sleep_for(step);
                       *now += step;
                     }};
  auto started = start(minutes::records::PlatformCaptureReport{}, archive_, std::move(link->first), clock);
  ASSERT_TRUE(started) << started.error();
  drain_stream(*started->capture);
  *answered = sim_->bytes_sent();
  auto report = stop(std::move(started->capture));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->error, std::nullopt);
  EXPECT_LT(*pauses, 30);  // a pen that never confirms keeps the wait for its whole 1.5 s
  EXPECT_EQ(report->frames.decoded, 200u);
}

// The pen sends the audio it still holds after the stop command, before its confirmation: that
// audio is the end of the note and is kept. The stop here comes before anything was polled, so
// nearly the whole stream arrives during the stop's wait.
TEST_F(PenCaptureTest, AudioThatArrivesWhileTheStopWaitsIsKept) {
  sim_->set_behaviour({.notification_size = 244, .streams_to_end_before_stop = true});
  auto capture = start_capture();
  ASSERT_TRUE(capture);
  auto report = stop(std::move(capture));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->error, std::nullopt);
  EXPECT_EQ(report->frames.decoded, 200u);
  EXPECT_EQ(report->source.frames, 32000u);
  const auto samples = part_samples();
  ASSERT_EQ(samples.size(), 32000u);
  EXPECT_GT(testkit::snr_db(source_, samples), kSnrFloorDb);
}

TEST_F(PenCaptureTest, APenLostMidFrameEndsTheCaptureCleanly) {
  sim_->set_behaviour({.stream = testkit::PenStream::CutAndDrop, .drop_after_frames = 25});
  auto capture = start_capture();
  ASSERT_TRUE(capture);
  ASSERT_TRUE(sim_->wait_for_streams(1, 60s));
  ASSERT_TRUE(eventually([&] {
    (void)capture->poll();
    return capture->error().has_value();
  }));
  EXPECT_EQ(capture->error(), "recording pen disconnected during capture");
  (void)capture->poll();
  EXPECT_EQ(capture->counters().decoded, 25u);
  auto report = stop(std::move(capture));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->frames.decoded, 25u);
  EXPECT_EQ(part_samples().size(), 25u * 160);
  EXPECT_TRUE(report->error.has_value());
}

}  // namespace
}  // namespace minutes::recording_pen::capture

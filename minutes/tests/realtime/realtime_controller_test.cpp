// The realtime controller with its sessions against the minutes service stand-in on loopback, the
// audio appended to the recording's part files as the capture writes them.
#include "minutes/realtime/controller.hpp"

#include <gtest/gtest.h>

#include "realtime_session_fixture.hpp"

namespace minutes::realtime {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using minutes::testing::eventually;
using minutes::records::RealtimeAsrPhase;
using testkit::realtime_ws::ConnectionPlan;

class RealtimeControllerTest : public RealtimeSessionTest {
 protected:
  void SetUp() override {
    RealtimeSessionTest::SetUp();
    RealtimeControllerOptions options;
    options.clock = &clock_;
    options.open_socket = counting_opener(sending_);
    controller_ = std::make_unique<RealtimeAsrController>(runtime_.executor(), std::move(options));
  }
  void TearDown() override {
    if (controller_) (void)stop(true);
    controller_.reset();
    RealtimeSessionTest::TearDown();
  }
  std::expected<minutes::records::RealtimeAsrState, std::string> begin(std::optional<TranscriptSource> source,
                                                          std::string meeting = kMeeting,
                                                          std::uint64_t timeline_start_bytes = 0) {
    return controller_->start(meeting, kSession, service_->realtime_ws_url(meeting, kSession), dir_, false, source,
                              [this, meeting]() -> base::Task<std::expected<std::string, std::string>> {
                                return refresh_realtime_ws_url(context_, meeting, kSession);
                              },
                              timeline_start_bytes);
  }
  // The capture writing `bytes` of loud microphone audio to its part file.
  void capture(std::size_t bytes) {
    append_audio("microphone.part.pcm", loud_pcm(bytes));
    delivered_ += bytes;
  }
  // Stops on another thread (the stop waits). Only the 40 ms tickers run on unless `long_waits`
  // lets the drain's and the stop's own limits expire: the stop then ends when the service's
  // last answer arrives, however long that takes in real time.
  std::expected<minutes::records::RealtimeAsrState, std::string> stop(bool long_waits = false) {
    auto stopping = std::async(std::launch::async, [this] { return controller_->stop(); });
    drive([&] { return stopping.wait_for(0s) == std::future_status::ready; }, long_waits);
    return stopping.get();
  }
  minutes::records::RealtimeAsrState merged() { return controller_->state().value(); }
  std::uint64_t received() {
    std::uint64_t n = 0;
    for (const auto& c : service_->realtime_connections()) n += c.audio_bytes;
    return n;
  }

  std::unique_ptr<RealtimeAsrController> controller_;
  std::uint64_t delivered_ = 0;
};

TEST_F(RealtimeControllerTest, SegmentsArriveOnTheMeetingsTimelineWithStableIdentities) {
  ConnectionPlan plan;
  plan.segment_every = 6400;
  plan.segment_times = true;
  plan.segment_members = R"("speakerId":"spk-a")";
  service_->set_default_realtime_plan(plan);
  const auto first = begin(std::nullopt);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->source, std::nullopt) << "a start without a source is the mixed session";
  const auto again = begin(TranscriptSource::Mixed);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "realtime ASR session already active for source Mixed");
  EXPECT_EQ(controller_->request_recovery(TranscriptSource::Microphone, "x").value(), false);
  EXPECT_EQ(controller_->enable_recording_pen().value(), false);
  EXPECT_EQ(controller_->set_system_audio_enabled(true).value(), true);

  for (int i = 0; i < 10; ++i) {
    capture(1280);
    ASSERT_TRUE(drive([&] { return received() == delivered_; }));
  }
  ASSERT_TRUE(drive([&] { return merged().transcript.size() == 2; }));
  const auto state = merged();
  EXPECT_EQ(state.phase, RealtimeAsrPhase::Streaming);
  EXPECT_EQ(state.sent_bytes, 12800u);
  ASSERT_EQ(texts(state), (std::vector<std::string>{"segment 1", "segment 2"}));
  EXPECT_EQ(state.transcript[0].meeting_elapsed_ms, 0u);
  EXPECT_EQ(state.transcript[1].meeting_elapsed_ms, 200u) << "placed at the audio it answers";
  EXPECT_EQ(state.transcript[1].sequence, 2u) << "the meeting's ordinal";
  EXPECT_EQ(state.last_sequence, 2u);
  EXPECT_TRUE(state.transcript[0].segment_id->starts_with("seg_native_"));
  EXPECT_EQ(state.transcript[0].speaker_label, "发言人 1");
  EXPECT_EQ(state.transcript[1].speaker_label, "发言人 1") << "one speaker, one label";
  EXPECT_EQ(state.transcript[0].provider_speaker_id, "spk-a");
  EXPECT_EQ(state.transcript[0].asr_session_id, kSession);
  EXPECT_EQ(merged().transcript[0].segment_id, state.transcript[0].segment_id) << "stable across polls";

  const auto last = stop();
  ASSERT_TRUE(last.has_value()) << last.error();
  EXPECT_EQ(last->phase, RealtimeAsrPhase::Completed);
  EXPECT_FALSE(last->error.has_value());
  EXPECT_EQ(texts(*last), (std::vector<std::string>{"segment 1", "segment 2"}));
  EXPECT_EQ(merged().phase, RealtimeAsrPhase::Idle);
  EXPECT_TRUE(begin(TranscriptSource::Mixed).has_value()) << "after stop the source may start again";
}

TEST_F(RealtimeControllerTest, ADroppedConnectionReconnectsWithoutLosingAnyCapturedAudio) {
  ConnectionPlan dropping;
  dropping.drop_after_audio = 6400;
  ConnectionPlan second;
  service_->plan_realtime_connections({dropping, second});
  ASSERT_TRUE(begin(std::nullopt).has_value());
  // Exactly what the dropping service takes, so that no send meets the dropped socket unread.
  capture(3200);
  ASSERT_TRUE(drive([&] { return received() == delivered_; }));
  capture(3200);
  ASSERT_TRUE(drive([&] { return records_of("reconnect_scheduled").size() == 1; }));
  // Captured while no connection is open, in small frames as the capture delivers them.
  for (int i = 0; i < 10; ++i) capture(640);
  ASSERT_TRUE(drive([&] { return service_->realtime_connections().size() == 2; }, true));
  for (int i = 0; i < 20; ++i) {
    capture(640);
    ASSERT_TRUE(drive([&] { return received() == delivered_; }));
  }
  const auto last = stop();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->sent_bytes, delivered_) << "every captured byte went out once";
  EXPECT_EQ(received(), delivered_);
  EXPECT_EQ(last->dropped_bytes, 0u);
  EXPECT_EQ(service_->realtime_connections()[0].audio_bytes, 6400u);
  EXPECT_EQ(service_->realtime_connections()[1].audio_bytes, delivered_ - 6400u);
  EXPECT_EQ(last->phase, RealtimeAsrPhase::Completed);
  EXPECT_EQ(records_of("connection_lost").size(), 1u) << "the drop, and no drain that ran out of time";
}

// A session that never looks at its stop (here: its connection never opens) is ended by the
// controller's limit, 27 seconds on the sessions' clock, and not a moment before.
TEST_F(RealtimeControllerTest, AStopEndsASessionThatNeverFinishesAtTheLimitOnTheSessionsClock) {
  auto [never, held] = base::watch::channel<bool>(false);
  RealtimeControllerOptions options;
  options.clock = &clock_;
  options.open_socket = [held](std::string) -> base::Task<std::expected<std::unique_ptr<RealtimeSocket>, std::string>> {
    base::watch::Receiver<bool> waiting = held;
    auto changing = waiting.changed();
    (void)co_await std::move(changing);
    co_return std::unexpected(std::string("released"));
  };
  controller_ = std::make_unique<RealtimeAsrController>(runtime_.executor(), std::move(options));
  ASSERT_TRUE(begin(std::nullopt).has_value());
  ASSERT_TRUE(eventually([&] { return !records_of("connection_attempt").empty(); }));

  const auto began = clock_.monotonic_now();
  auto stopping = std::async(std::launch::async, [this] { return controller_->stop(); });
  ASSERT_TRUE(eventually([&] { return clock_.next_deadline() == began + 27s; }))
      << "the stop waits on the sessions' clock";
  clock_.advance(27s - 1ms);
  EXPECT_NE(stopping.wait_for(0s), std::future_status::ready);
  clock_.advance(1ms);
  ASSERT_EQ(stopping.wait_for(60s), std::future_status::ready);
  const auto last = stopping.get();
  ASSERT_TRUE(last.has_value()) << last.error();
  EXPECT_EQ(last->phase, RealtimeAsrPhase::Failed);
  EXPECT_EQ(last->error, "realtime ASR stop timed out; local recording is retained");
  EXPECT_EQ(merged().phase, RealtimeAsrPhase::Idle);
  EXPECT_TRUE(begin(std::nullopt).has_value()) << "the aborted session gave up its source";
  never.send(true);
}

TEST_F(RealtimeControllerTest, AudioBeyondTheSendBufferIsDroppedAndCounted) {
  ConnectionPlan never_ready;
  never_ready.send_ready = false;
  never_ready.complete_on_stop = false;
  service_->set_default_realtime_plan(never_ready);
  ASSERT_TRUE(begin(std::nullopt).has_value());
  ASSERT_TRUE(drive([&] { return service_->realtime_connections().size() == 1; }));
  // Twenty seconds of audio while the service never becomes ready: all of it is read and queued.
  const auto read_bytes = [&] {
    std::uint64_t n = 0;
    for (const auto& r : records_of("source_pcm_frame")) n += r.number("bytes");
    return n;
  };
  for (int i = 0; i < 20; ++i) {
    capture(32000);
    const std::uint64_t expected = delivered_;
    ASSERT_TRUE(drive([&] { return read_bytes() == expected; }));
  }
  // The queued audio waits in the send buffer; the state takes up its counts once the service is
  // ready, or at the stop.
  EXPECT_EQ(merged().buffered_bytes, 0u);
  EXPECT_EQ(merged().dropped_bytes, 0u);
  EXPECT_EQ(merged().sent_bytes, 0u);
  EXPECT_EQ(received(), 0u);
}

TEST_F(RealtimeControllerTest, TheMicrophoneSessionStreamsItsEchoCancelledAudio) {
  // What the loudspeakers played and the microphone heard, written before the session reads
  // them: the canceller gets each stretch of the microphone with its reference.
  append_audio("system-audio.part.pcm", loud_pcm(30 * 1280));
  capture(30 * 1280);
  ASSERT_TRUE(begin(TranscriptSource::Microphone).has_value());
  ASSERT_TRUE(drive([&] { return !records_of("pcm_metrics").empty() && received() > 0; }));
  const auto metrics = records_of("pcm_metrics").back();
  const auto* echo = metrics.value.find("echoCancellation");
  ASSERT_TRUE(echo && echo->as_bool());
  EXPECT_TRUE(*echo->as_bool()) << "the microphone goes through the canceller, the system audio its reference";
  EXPECT_GT(metrics.number("echoProcessedFrames"), 0u);
  EXPECT_EQ(metrics.number("echoProcessedFrames"), metrics.number("echoRenderActiveFrames"));
}

// The pen's live capture writes its part file only; the pen's session streams what it wrote.
TEST_F(RealtimeControllerTest, TheRecordingPenSessionStreamsThePensPartFile) {
  ASSERT_TRUE(begin(TranscriptSource::RecordingPen).has_value());
  ASSERT_TRUE(drive([&] { return service_->realtime_connections().size() == 1; }));
  const std::string pcm = loud_pcm(6400);
  append_audio("recording-pen.part.pcm", pcm);
  ASSERT_TRUE(drive([&] { return received() >= pcm.size(); }));
}

// A sitting of a note that earlier sittings recorded before (a takeover, a resume after a crash):
// what they wrote is not sent again, and the new segments come after them on the note's timeline.
TEST_F(RealtimeControllerTest, ALaterSittingSendsOnlyItsOwnAudioAndPlacesItsSegmentsAfterTheEarlierOnes) {
  ConnectionPlan plan;
  plan.segment_every = 3200;
  plan.segment_times = true;
  service_->set_default_realtime_plan(plan);
  const std::string earlier = loud_pcm(64000);  // two seconds of an earlier sitting
  append_audio("recording-pen.part.pcm", earlier);
  ASSERT_TRUE(begin(TranscriptSource::RecordingPen, kMeeting, earlier.size()).has_value());
  ASSERT_TRUE(drive([&] { return service_->realtime_connections().size() == 1; }));
  const std::string pcm = loud_pcm(6400);
  append_audio("recording-pen.part.pcm", pcm);
  ASSERT_TRUE(drive([&] { return merged().transcript.size() == 2; }));
  EXPECT_EQ(received(), pcm.size()) << "the earlier sittings' audio is not sent again";
  const auto state = merged();
  EXPECT_EQ(state.transcript[0].meeting_elapsed_ms, 2000u);
  EXPECT_EQ(state.transcript[1].meeting_elapsed_ms, 2100u);
  EXPECT_EQ(state.transcript[1].end_ms, 2200u);
}

TEST_F(RealtimeControllerTest, AStartForAnotherMeetingAfterStopStartsItsIdentitiesAfresh) {
  ConnectionPlan plan;
  plan.segment_every = 3200;
  service_->set_default_realtime_plan(plan);
  ASSERT_TRUE(begin(std::nullopt).has_value());
  capture(6400);
  ASSERT_TRUE(drive([&] { return merged().transcript.size() == 2; }));
  ASSERT_TRUE(stop().has_value());

  std::filesystem::remove(dir_ / "microphone.part.pcm");  // the other meeting's folder
  ASSERT_TRUE(begin(std::nullopt, "m-2").has_value());
  capture(3200);
  ASSERT_TRUE(drive([&] { return merged().transcript.size() == 1; }));
  EXPECT_EQ(merged().transcript[0].sequence, 1u) << "ordinals count from 1 again";
}

}  // namespace
}  // namespace minutes::realtime

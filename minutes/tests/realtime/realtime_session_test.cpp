// The realtime transcription session against the minutes service stand-in on loopback, on the
// virtual clock: streaming once the service is ready, segments sent slowly, and a table of the
// service's faults with the reconnect that follows (the schedule, stops and refreshes are in
// realtime_session_stop_test.cpp).
#include "minutes/realtime/realtime_session.hpp"

#include <gtest/gtest.h>

#include "realtime_session_fixture.hpp"

namespace minutes::realtime {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using minutes::testing::eventually;
using minutes::records::RealtimeAsrPhase;
using testkit::realtime_ws::ConnectionPlan;

TEST_F(RealtimeSessionTest, StreamsOnceReadyAndDrainsTheLastSegmentsOnStop) {
  ConnectionPlan plan;
  plan.segment_every = 16000;
  plan.final_segments = {R"({"text":"last words","final":true,"sequence":100})"};
  service_->set_default_realtime_plan(plan);
  append_audio("microphone.part.pcm", loud_pcm(32000));
  start();
  ASSERT_TRUE(drive([&] { return service_->realtime_connections().size() == 1 &&
                                 service_->realtime_connections()[0].audio_bytes == 32000; }));
  ASSERT_TRUE(drive([&] { return state_.get().transcript.size() == 2; }));
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Streaming);
  EXPECT_EQ(state_.get().sent_bytes, 32000u);
  EXPECT_EQ(state_.get().last_sequence, 2u);

  // Audio written just before the stop is still read and sent before "stop".
  append_audio("microphone.part.pcm", loud_pcm(6000));
  stop_.send(true);
  ASSERT_TRUE(drive([&] { return finished(); }));

  const auto state = state_.get();
  EXPECT_EQ(state.phase, RealtimeAsrPhase::Completed);
  EXPECT_FALSE(state.error.has_value());
  EXPECT_EQ(texts(state), (std::vector<std::string>{"segment 1", "segment 2", "last words"}));
  ASSERT_EQ(service_->realtime_connections().size(), 1u);
  // The service notes the client's close on its own thread, once it has read it.
  ASSERT_TRUE(drive([&] { return service_->realtime_connections()[0].ended; }));
  const auto c = service_->realtime_connections()[0];
  EXPECT_EQ(c.audio_bytes, 38000u);
  EXPECT_LE(c.max_audio_frame, 2560u) << "audio goes out in chunks of at most 2560 bytes";
  EXPECT_TRUE(c.stop_received);
  EXPECT_FALSE(c.audio_after_stop);
  EXPECT_TRUE(c.closed_by_client);
  ASSERT_FALSE(c.texts.empty());
  EXPECT_EQ(c.texts.front(), R"({"type":"ping"})");
  EXPECT_EQ(c.texts.back(), R"({"type":"stop"})");
  for (const char* header : {"authorization", "user-agent", "cookie"}) {
    EXPECT_EQ(std::count(c.headers.begin(), c.headers.end(), header), 0) << header;
  }
  EXPECT_EQ(life(), (std::vector<std::string>{"connection_attempt", "connection_open", "stop_drain_started",
                                              "stop_sent", "stop_completed", "session_stop"}));
  EXPECT_EQ(records_of("session_stop").at(0).text("phase"), "completed");
  EXPECT_EQ(records_of("stop_drain_started").at(0).number("bufferedBytes"), 6000u);
}

TEST_F(RealtimeSessionTest, SegmentsSentSlowlyAFewBytesAtATimeStillArriveWhole) {
  ConnectionPlan plan;
  plan.slow_frames = 1ms;
  plan.after_ready = {R"({"text":"slow one","final":true,"sequence":1})"};
  service_->set_default_realtime_plan(plan);
  start();
  ASSERT_TRUE(drive([&] { return state_.get().transcript.size() == 1; }));
  EXPECT_EQ(texts(state_.get()), std::vector<std::string>{"slow one"});
  EXPECT_TRUE(records_of("connection_lost").empty());
}

// The voice gate and what it announced belong to one connection: the next one starts with a gate
// that has let nothing through, so its first speech is announced again.
TEST_F(RealtimeSessionTest, EachConnectionStartsItsVoiceGateAfresh) {
  ConnectionPlan first;
  // Exactly what the dropping service takes: two chunks of 40 ms.
  first.drop_after_audio = 2560;
  service_->plan_realtime_connections({first, ConnectionPlan{}});
  start(TranscriptSource::SystemAudio);
  append_audio("system-audio.part.pcm", loud_pcm(2560));
  ASSERT_TRUE(drive([&] { return records_of("reconnect_scheduled").size() == 1; }));
  ASSERT_EQ(records_of("vad_streaming").size(), 1u);
  ASSERT_TRUE(drive([&] { return records_of("connection_open").size() == 2; }, true));
  append_audio("system-audio.part.pcm", loud_pcm(2560));
  ASSERT_TRUE(drive([&] { return records_of("vad_streaming").size() == 2; }));
  stop_.send(true);
  ASSERT_TRUE(drive([&] { return finished(); }));
}

// Each fault ends the first connection; the session reconnects after 500 ms with a fresh URL and
// streams on the second.
struct FaultCase {
  const char* name;
  ConnectionPlan plan;
  bool opens;
  const char* reason;  // of "connection_lost"
  const char* error;   // the state's error after the first connection, a prefix
};

ConnectionPlan with(std::function<void(ConnectionPlan&)> f) {
  ConnectionPlan p;
  f(p);
  return p;
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class RealtimeFaultTest : public RealtimeSessionTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RealtimeFaultTest, EndsTheConnectionAndReconnectsWithARefreshedUrl) {
  const FaultCase& fault = GetParam();
  ConnectionPlan second;
  second.segment_every = 6400;
  service_->plan_realtime_connections({fault.plan, second});
  // Exactly what the dropping service takes, so that no send of the client meets the dropped
  // socket before its read does.
  append_audio("microphone.part.pcm", loud_pcm(5120));
  start();
  ASSERT_TRUE(drive([&] { return records_of("reconnect_scheduled").size() == 1; }));
  // Recorded while no connection is open: read and sent by the next one.
  append_audio("microphone.part.pcm", loud_pcm(6400));
  ASSERT_TRUE(drive([&] { return service_->realtime_connections().size() == 2; }, true));
  ASSERT_TRUE(drive([&] { return !state_.get().transcript.empty(); }));

  const auto connections = service_->realtime_connections();
  EXPECT_NE(connections[0].target, connections[1].target) << "a reconnect uses a refreshed URL";
  EXPECT_EQ(service_->ws_token_refreshes(), 1u);
  const auto scheduled = records_of("reconnect_scheduled");
  ASSERT_EQ(scheduled.size(), 1u);
  EXPECT_EQ(scheduled[0].number("attempt"), 1u);
  EXPECT_EQ(scheduled[0].number("delayMs"), 500u);
  const auto lost = records_of("connection_lost");
  if (fault.opens) {
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].text("reason"), fault.reason);
    EXPECT_EQ(lost[0].text("source"), "mixed");
  } else {
    EXPECT_TRUE(lost.empty());
  }
  EXPECT_EQ(records_of("connection_open").size(), fault.opens ? 2u : 1u);
  // The second connection is streaming: the first one's error was cleared by the new attempt.
  EXPECT_FALSE(state_.get().error.has_value());
  // Audio read but not sent when a connection ends waits for the next one: every byte read goes
  // out once, none is dropped.
  ASSERT_TRUE(drive([&] { return state_.get().sent_bytes == 11520; }));
  EXPECT_EQ(state_.get().dropped_bytes, 0u);

  stop_.send(true);
  ASSERT_TRUE(drive([&] { return finished(); }));
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Completed);
}

TEST_P(RealtimeFaultTest, LeavesItsErrorInTheStateUntilTheNextAttempt) {
  const FaultCase& fault = GetParam();
  ConnectionPlan refused;
  refused.refuse_status = 503;
  service_->plan_realtime_connections({fault.plan});
  service_->set_default_realtime_plan(refused);
  append_audio("microphone.part.pcm", loud_pcm(5120));
  start();
  ASSERT_TRUE(drive([&] { return !records_of("reconnect_scheduled").empty(); }));
  const auto error = state_.get().error.value_or("");
  EXPECT_TRUE(error.starts_with(fault.error)) << error;
  EXPECT_EQ(state_.get().phase, RealtimeAsrPhase::Reconnecting);
}

// A socket whose first audio send fails while the service is closing it: the connection ends
// with the send's own error, not with the close that the read side would report next.
class FailingSendSocket final : public RealtimeSocket {
 public:
  explicit FailingSendSocket(std::unique_ptr<RealtimeSocket> inner) : inner_(std::move(inner)) {}
  base::Task<SocketEvent> next() override {
    if (failed_ && !close_reported_) {
      close_reported_ = true;
      co_return SocketEvent{SocketEvent::Kind::Close, "upstream gone"};
    }
    auto reading = inner_->next();
    co_return co_await std::move(reading);
  }
  base::Task<void> ready() override {
    if (failed_ && !close_reported_) co_return;
    auto waiting = inner_->ready();
    co_await std::move(waiting);
  }
  base::Task<std::expected<void, std::string>> send(SocketSend kind, std::string payload) override {
    if (kind == SocketSend::Binary && !failed_) {
      failed_ = true;
      co_return std::unexpected(std::string("broken pipe"));
    }
    auto sending = inner_->send(kind, std::move(payload));
    co_return co_await std::move(sending);
  }

 private:
  std::unique_ptr<RealtimeSocket> inner_;
  bool failed_ = false;
  bool close_reported_ = false;
};

TEST_F(RealtimeSessionTest, AFailedSendEndsTheConnectionWithTheSendError) {
  ConnectionPlan refused;
  refused.refuse_status = 503;
  service_->plan_realtime_connections({ConnectionPlan{}});
  service_->set_default_realtime_plan(refused);
  auto wrapped = std::make_shared<std::atomic<int>>(0);
  wrap_socket_ = [wrapped](std::unique_ptr<RealtimeSocket> inner) -> std::unique_ptr<RealtimeSocket> {
    if (wrapped->fetch_add(1) > 0) return inner;
    return std::make_unique<FailingSendSocket>(std::move(inner));
  };
  append_audio("microphone.part.pcm", loud_pcm(5120));
  start();
  ASSERT_TRUE(drive([&] { return !records_of("reconnect_scheduled").empty(); }));
  EXPECT_EQ(state_.get().error, "send realtime ASR PCM: broken pipe");
  const auto lost = records_of("connection_lost");
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].text("reason"), "other");
  EXPECT_TRUE(records_of("socket_closed").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RealtimeFaultTest,
    ::testing::Values(
        FaultCase{"DroppedMidStream", with([](ConnectionPlan& p) { p.drop_after_audio = 5120; }), true,
                  "socket_closed", "realtime ASR socket closed by server"},
        FaultCase{"ClosedWithReason",
                  with([](ConnectionPlan& p) {
                    p.close_after_audio = 5120;
                    p.close_reason = "upstream gone";
                  }),
                  true, "socket_closed", "realtime ASR socket closed: upstream gone"},
        FaultCase{"GatewayError",
                  with([](ConnectionPlan& p) { p.after_ready = {R"({"type":"error","message":"  boom \n"})"}; }),
                  true, "other", "realtime ASR gateway error: boom"},
        FaultCase{"Fenced",
                  with([](ConnectionPlan& p) {
                    p.after_ready = {R"({"type":"error","message":"connection_fenced by a newer client"})"};
                  }),
                  true, "connection_fenced", "realtime ASR connection fenced by server"},
        FaultCase{"CompletedWhileRecording",
                  with([](ConnectionPlan& p) { p.after_ready = {R"({"type":"completed"})"}; }), true,
                  "upstream_completed", "realtime ASR completed while recording"},
        FaultCase{"RecoveryExhausted",
                  with([](ConnectionPlan& p) { p.after_ready = {R"({"type":"recovery_exhausted"})"}; }), true,
                  "other", "realtime ASR automatic recovery exhausted"},
        // Before the service is ready, so that no audio send can meet the closed socket first.
        FaultCase{"OversizedFrame",
                  with([](ConnectionPlan& p) {
                    p.send_ready = false;
                    p.oversized_frame = 1024 * 1024 + 1;
                  }),
                  true, "socket_error", "realtime ASR socket error: "},
        FaultCase{"HandshakeRefused", with([](ConnectionPlan& p) { p.refuse_status = 403; }), false, "",
                  "connect realtime ASR: "}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace minutes::realtime

// The pieces of the realtime session on their own: the send buffer, the voice gate, the downstream messages and their handling, the control messages and the error classes.
#include <gtest/gtest.h>

#include "minutes/realtime/downstream.hpp"
#include "minutes/realtime/pcm.hpp"
#include "minutes/realtime/realtime_session.hpp"
#include "base/runtime/clock.hpp"

namespace minutes::realtime {
namespace {

using namespace std::chrono_literals;

// Every sample has the same value, stored low byte first: 3000 is 0x0BB8, so the bytes go out as
// B8 0B. The loop stops at the last whole sample, so an odd byte count leaves its final byte zero.
std::string loud(std::size_t bytes, std::int16_t amplitude = 3000) {
  std::string out(bytes, '\0');
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const auto v = static_cast<std::uint16_t>(amplitude);
    out[i] = static_cast<char>(v & 0xff);
    out[i + 1] = static_cast<char>(v >> 8);
  }
  return out;
}

TEST(PcmBufferTest, DropsTheOldestChunksBeyondItsLimitAndKeepsTheTailOfAHugeOne) {
  // The limit counts bytes, but whole chunks are dropped to keep it. Three pushes of four make 12,
  // over the limit of 10, so "aaaa" goes and 8 bytes remain, with 4 counted as dropped.
  PcmBuffer b(10);
  b.push("aaaa");
  b.push("bbbb");
  b.push("cccc");
  EXPECT_EQ(b.buffered_bytes(), 8u);
  EXPECT_EQ(b.dropped_bytes(), 4u);
  EXPECT_EQ(b.pop_front(), "bbbb");
  // Puts unsent bytes back ahead of "cccc", so order is kept: 2 + 4 = 6 bytes buffered. Neither
  // the pop nor the return counts as a drop.
  b.push_front("bb");
  EXPECT_EQ(b.buffered_bytes(), 6u);
  // A single chunk of 12 bytes is larger than the buffer itself. The 6 bytes already queued go,
  // then the chunk loses its own first 2, which gives the total of 4 + 6 + 2 and leaves exactly
  // 10.
  b.push("0123456789AB");
  EXPECT_EQ(b.buffered_bytes(), 10u);
  EXPECT_EQ(b.dropped_bytes(), 4u + 6u + 2u);
  // The tail comes back as one chunk and not in pieces, so a single pop empties the buffer.
  EXPECT_EQ(b.pop_front(), "23456789AB");
  EXPECT_TRUE(b.empty());
}

TEST(SourceVadTest, PassesThePrebufferWithSpeechThenATailThenHolds) {
  SourceVad vad(64);
  // Quiet input gives no value back but is remembered: 4000 + 8000 = 12000 bytes, more than the
  // prebuffer limit, so the oldest of them must be gone when speech arrives.
  EXPECT_FALSE(vad.push(std::string(4000, '\0')));
  EXPECT_FALSE(vad.push(std::string(8000, '\0')));
  // The first loud chunk is returned joined to the kept quiet audio, so the start of a word is not
  // cut off: 10666 + 2000 = 12666 bytes.
  auto first = vad.push(loud(2000));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), kVadPrebufferLimit + 2000) << "at most 10666 bytes from before";
  EXPECT_TRUE(vad.streaming());
  // The first quiet chunk passes whole and starts a tail of 64000 minus its length.
  EXPECT_EQ(vad.push(std::string(32000, '\0'))->size(), 32000u);
  // The gate already counts as not streaming while its tail is still passing, so a caller can't
  // take this flag to mean that nothing more will come out.
  EXPECT_FALSE(vad.streaming());
  // The tail is spent by bytes: 64000 - 32000 leaves 32000, this chunk takes 30000, the next gets
  // the last 2000 of its 3000, and the one after is held altogether.
  EXPECT_EQ(vad.push(std::string(30000, '\0'))->size(), 30000u);
  EXPECT_EQ(vad.push(std::string(3000, '\0'))->size(), 2000u);
  EXPECT_FALSE(vad.push(std::string(3000, '\0')));
}

TEST(ControlMessagesTest, AreCompactWithSortedKeys) {
  // The comparison is with the exact text, since the session tests look for these same strings
  // among the texts the service received. A changed key order or an added space would break them
  // too.
  EXPECT_EQ(heartbeat_message(), R"({"type":"ping"})");
  EXPECT_EQ(heartbeat_message().size(), 15u);
  EXPECT_EQ(stop_message(), R"({"type":"stop"})");
  // The reason is escaped as JSON, so a quote inside it can't end the string early, and "reason"
  // sorts before "type".
  EXPECT_EQ(recovery_request_message("a\"b"), R"({"reason":"a\"b","type":"recover_upstream"})");
}

TEST(ClassifyErrorTest, TakesTheFirstRuleThatMatches) {
  // The order of the rules matters for the first text: it speaks of a heartbeat as well as a
  // timeout, and must come out as "send_timeout". Text that matches no rule falls through to
  // "other".
  const std::pair<const char*, const char*> cases[] = {
      {"send realtime ASR heartbeat timed out after 3s; reconnecting source", "send_timeout"},
      {"send realtime ASR heartbeat: broken pipe", "heartbeat"},
      {"realtime ASR socket closed by server", "socket_closed"},
      {"realtime ASR socket error: reset", "socket_error"},
      {"realtime ASR connection fenced by server", "connection_fenced"},
      {"realtime ASR completed while recording", "upstream_completed"},
      {"realtime ASR gateway error: boom", "other"},
  };
  for (const auto& [text, reason] : cases) EXPECT_EQ(classify_error(text), reason) << text;
}

struct ParseCase {
  const char* text;
  // "none", "ready", "pong", "error:<text>", "fenced", or "final:<seq>"/"partial:<seq>" ("-" for none)
  const char* expect;
};

// Flattens a parsed message to one string, so that a table row can state its whole expectation and
// a mismatch prints readably. An empty optional means the text gave no message at all.
std::string describe(const std::optional<RealtimeMessage>& m) {
  if (!m) return "none";
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, message::Ready>) return "ready";
        if constexpr (std::is_same_v<V, message::Pong>) return "pong";
        if constexpr (std::is_same_v<V, message::Completed>) return "completed";
        if constexpr (std::is_same_v<V, message::Error>) return "error:" + v.text;
        if constexpr (std::is_same_v<V, message::ConnectionFenced>) return "fenced";
        if constexpr (std::is_same_v<V, message::UpstreamReconnecting>) return "reconnecting";
        if constexpr (std::is_same_v<V, message::UpstreamReconnected>) return "reconnected";
        if constexpr (std::is_same_v<V, message::RecoveryExhausted>) return "exhausted";
        if constexpr (std::is_same_v<V, message::Transcript>) {
          // A missing sequence prints as "-", which keeps it apart from a real sequence of 0.
          return std::string(v.segment.final_segment ? "final:" : "partial:") +
                 (v.segment.sequence ? std::to_string(*v.segment.sequence) : "-");
        }
        // Reached by a variant alternative that has no branch above. It matches no expectation in
        // the table, so a newly added kind shows up as soon as a row produces it.
        return "?";
      },
      *m);
}

TEST(ParseRealtimeMessageTest, ReadsEachKindAndItsAliases) {
  // The rows fix what a bad field costs. An unusable sequence ("4x", -1, 5.0) loses just the
  // sequence and the transcript stays; a missing or empty text loses the message. An explicit null
  // sequence still hides the alias "sentenceId", while a "final" that is not a boolean lets
  // "isFinal" decide.
  const ParseCase cases[] = {
      {R"({"type":"ready","text":"hi"})", "ready"},
      {R"({"type":"pong"})", "pong"},
      {R"({"type":"error","message":"  spaced  "})", "error:spaced"},
      {R"({"type":"error"})", "error:"},
      // Every Unicode white space around the text goes: em space, narrow no-break space, NBSP.
      {"{\"type\":\"error\",\"message\":\"\u2003\u202fbusy\u00a0\u205f\"}", "error:busy"},
      {"{\"type\":\"error\",\"message\":\"\u1680\u2000\"}", "error:"},
      {R"({"type":"error","message":"connection_fenced: newer"})", "fenced"},
      {R"({"type":"error","message":"connection_fence"})", "error:connection_fence"},
      {R"({"text":"hi"})", "partial:-"},
      {R"({"text":"hi","final":"yes","isFinal":true})", "final:-"},
      {R"({"type":"SentenceEnd","text":"hi"})", "final:-"},
      {R"({"type":"segment","message":"final","text":"hi"})", "final:-"},
      {R"({"type":"segment","text":"hi"})", "partial:-"},
      {R"({"text":""})", "none"},
      {R"({"final":true})", "none"},
      {"not json", "none"},
      {"[1]", "none"},
      {R"({"text":"a","sequence":"+42"})", "partial:42"},
      {R"({"text":"a","sequence":"-1"})", "partial:-"},
      {R"({"text":"a","sequence":"4x"})", "partial:-"},
      {R"({"text":"a","sequence":-1})", "partial:-"},
      {R"({"text":"a","sequence":5.0})", "partial:-"},
      {R"({"text":"a","sequence":null,"sentenceId":5})", "partial:-"},
      {R"({"text":"a","sentence_id":7})", "partial:7"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(parse_realtime_message(c.text)), c.expect) << c.text;
  // A numeric speaker id becomes the string "7". The source named in the message is not copied to
  // the segment, which leaves it for the downstream handler to fill in from the session's state.
  auto seg = std::get<message::Transcript>(*parse_realtime_message(R"({"text":"a","speaker_id":7,"source":"mixed"})")).segment;
  EXPECT_EQ(seg.speaker_id, "7");
  EXPECT_FALSE(seg.source.has_value());
}

class DownstreamTest : public ::testing::Test {
 protected:
  // Handles one message against the fixture's own members, passed by pointer, so the calls in a
  // test build on each other as messages on one connection do. The result is the error that ends
  // the connection, or nothing when the session should read on.
  std::optional<std::string> feed(std::string_view text) {
    return handle_downstream_observed(text, DownstreamContext{.mark = &mark_, .state = &state_,
                                                              .upstream_ready = &ready_, .log = &log_,
                                                              .last_downstream = &last_,
                                                              .progress = &progress_, .clock = &clock_});
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& s : state_.get().transcript) out.push_back(s.text);
    return out;
  }
  base::VirtualClock clock_;
  FinalSegmentMark mark_;
  // The handler copies the session id and the source onto each segment it stores, so the state
  // needs both before the first message.
  static minutes::records::RealtimeAsrState initial() {
    minutes::records::RealtimeAsrState s;
    s.session_id = "rs-1";
    s.source = matrix_core::TranscriptSource::Microphone;
    return s;
  }
  RealtimeAsrStateHandle state_{initial()};
  bool ready_ = false;
  // These tests read the state and not the log, so the directory need not exist.
  diagnostic::AudioDiagnosticLog log_{"/nonexistent", "m", "rs-1", "microphone"};
  base::Clock::MonotonicTime last_{};
  DownstreamProgress progress_;
};

TEST_F(DownstreamTest, DropsRepeatedFinalsByEpochAndSequence) {
  // A final is new if its epoch and sequence together lie beyond the last one taken. "a again"
  // repeats 5 and goes; with epoch 1 the same 5 is new; 4 in epoch 1 is old; and in epoch 2 the
  // count may start again at 5, below the 9 before it.
  EXPECT_FALSE(feed(R"({"text":"a","final":true,"sequence":5})"));
  EXPECT_FALSE(feed(R"({"text":"a again","final":true,"sequence":5})"));
  EXPECT_FALSE(feed(R"({"text":"b","final":true,"sequence":5,"sessionEpoch":1})"));
  EXPECT_FALSE(feed(R"({"text":"old","final":true,"sequence":4,"sessionEpoch":1})"));
  EXPECT_FALSE(feed(R"({"text":"c","final":true,"sequence":9,"sessionEpoch":1})"));
  EXPECT_FALSE(feed(R"({"text":"d","final":true,"sequence":5,"sessionEpoch":2})"));
  EXPECT_EQ(texts(), (std::vector<std::string>{"a", "b", "c", "d"}));
  // Follows the last accepted segment, not the highest number seen, which was 9 in the epoch
  // before.
  EXPECT_EQ(state_.get().last_sequence, 5u);
  const auto seg = state_.get().transcript.back();
  EXPECT_EQ(seg.asr_session_id, "rs-1");
  EXPECT_EQ(seg.source, matrix_core::TranscriptSource::Microphone);
}

TEST_F(DownstreamTest, ReadinessRecoveryAndTheMessagesThatEndTheConnection) {
  // Both are set beforehand so that "ready" has something to clear: a service that has just become
  // ready owes no answer for earlier speech and needs no pending recovery.
  progress_.unanswered_speech_bytes = 5;
  progress_.recovery_pending = true;
  EXPECT_FALSE(feed(R"({"type":"ready"})"));
  EXPECT_TRUE(ready_);
  EXPECT_EQ(progress_.unanswered_speech_bytes, 0u);
  EXPECT_FALSE(progress_.recovery_pending);
  EXPECT_FALSE(feed(R"({"type":"upstream_reconnecting"})"));
  EXPECT_TRUE(progress_.recovery_pending);
  EXPECT_EQ(state_.get().phase, minutes::records::RealtimeAsrPhase::Reconnecting);
  EXPECT_FALSE(feed(R"({"type":"upstream_reconnected"})"));
  EXPECT_EQ(state_.get().phase, minutes::records::RealtimeAsrPhase::Streaming);
  // "completed" is a proper ending only after a stop. While recording it is returned as an error,
  // so that the session connects again.
  EXPECT_EQ(feed(R"({"type":"completed"})"), "realtime ASR completed while recording");
  EXPECT_EQ(feed(R"({"type":"error","message":"x"})"), "realtime ASR gateway error: x");
  EXPECT_EQ(state_.get().phase, minutes::records::RealtimeAsrPhase::Reconnecting);
  EXPECT_EQ(feed(R"({"type":"error","message":"connection_fenced"})"), "realtime ASR connection fenced by server");
  EXPECT_EQ(state_.get().phase, minutes::records::RealtimeAsrPhase::Reconnecting) << "fencing leaves the phase";
  // The one message here that ends in Failed and not Reconnecting: the service itself has given up
  // on recovering.
  EXPECT_EQ(feed(R"({"type":"recovery_exhausted"})"), "realtime ASR automatic recovery exhausted");
  EXPECT_EQ(state_.get().phase, minutes::records::RealtimeAsrPhase::Failed);
}

TEST_F(DownstreamTest, KeepsOnlyTheNewestSegments) {
  for (std::size_t i = 1; i <= kMaxStateSegments + 5; ++i) {
    // The raw strings are cut in the middle of the JSON, and the numbers fill the gaps: for i = 1
    // the text is {"text":"s1","final":true,"sequence":1}. Rising sequences keep the repeat check
    // from dropping any of them.
    feed(R"({"text":"s)" + std::to_string(i) + R"(","final":true,"sequence":)" + std::to_string(i) + "}");
  }
  EXPECT_EQ(state_.get().transcript.size(), kMaxStateSegments);
  // Five more than the limit were fed, so segments 1 to 5 have gone from the front and 6 is now
  // the oldest.
  EXPECT_EQ(state_.get().transcript.front().sequence, 6u);
}

TEST(DownstreamProgressTest, AsksForRecoveryOnlyForRecentUnansweredSpeech) {
  base::VirtualClock clock;
  const auto now = clock.monotonic_now();
  DownstreamProgress p;
  // With this much speech unanswered the request is due without any waiting time being set. The
  // flag passed as false still holds it back.
  p.unanswered_speech_bytes = 320000;
  p.last_speech_sent_at = now - 1s;
  EXPECT_TRUE(p.should_request_recovery(true, now));
  EXPECT_FALSE(p.should_request_recovery(false, now));
  // The smaller amount is not enough alone: it also has to have gone unanswered for 8 seconds, so
  // 7 seconds gives no request and exactly 8 does.
  p.unanswered_speech_bytes = 96000;
  p.last_upstream_sent_at = now;
  p.unanswered_since = now - 7s;
  EXPECT_FALSE(p.should_request_recovery(true, now));
  p.unanswered_since = now - 8s;
  EXPECT_TRUE(p.should_request_recovery(true, now));
  // The amount and the 8 seconds still hold, but the last speech went out 4 seconds ago. Once the
  // speaker has paused, silence from the service is no sign of a stall.
  p.last_speech_sent_at = now - 4s;
  EXPECT_FALSE(p.should_request_recovery(true, now));
}

}  // namespace
}  // namespace minutes::realtime

// The meeting's transcript: segments placed and replaced on the timeline, their stable native
// identities and speaker labels, and the merge of several sessions' states.
#include <gtest/gtest.h>

#include "minutes/realtime/controller.hpp"
#include "minutes/realtime/identity.hpp"
#include "minutes/realtime/timeline.hpp"
#include "base/crypto/sha256.hpp"

namespace minutes::realtime {
namespace {

using Segment = minutes::records::RealtimeTranscriptSegment;
using minutes::records::RealtimeAsrPhase;

// Every result is a microphone segment of session rs-1 with no epoch, sequence, identifier or
// speaker, so two of them belong to one stream until a test changes the source, session or epoch.
Segment seg(std::string text, bool final_segment, std::optional<std::uint64_t> start = std::nullopt,
            std::optional<std::uint64_t> end = std::nullopt) {
  Segment s;
  s.text = std::move(text);
  s.final_segment = final_segment;
  s.start_ms = start;
  s.end_ms = end;
  s.source = TranscriptSource::Microphone;
  s.asr_session_id = "rs-1";
  return s;
}

// The keys are taken while the segment still holds its values; the push then moves it away.
void push(TranscriptTimeline& t, Segment s) {
  const auto start = push_start_key(s);
  const auto end = push_end_key(s);
  t.push(std::move(s), start, end);
}

// Lists the texts in the order the timeline holds them, so one comparison covers replacement,
// count and order.
std::vector<std::string> texts(const TranscriptTimeline& t) {
  std::vector<std::string> out;
  for (const auto& s : t.segments()) out.push_back(s.text);
  return out;
}

TEST(TranscriptTimelineTest, InterimResultsAreReplacedAndFinalsAreKept) {
  TranscriptTimeline t;
  push(t, seg("hel", false, 1000, 1500));
  // Starts at 1200, inside the 1000 to 1500 of the first interim, and neither carries an
  // identifier, so only their times tie them together.
  push(t, seg("hello wor", false, 1200, 2500));
  EXPECT_EQ(texts(t), std::vector<std::string>{"hello wor"}) << "a later interim within reach replaces";
  EXPECT_EQ(t.segments()[0].segment_id, "anonymous-native:1") << "the replacement keeps the local identifier";
  push(t, seg("hello world", true, 1000, 2600));
  EXPECT_EQ(texts(t), std::vector<std::string>{"hello world"}) << "the final replaces the anonymous interim";
  push(t, seg("hello world", false, 1000, 2600));
  EXPECT_EQ(texts(t), std::vector<std::string>{"hello world"});
  EXPECT_TRUE(t.segments()[0].final_segment) << "a late interim of the same words never undoes the final";

  // From here the provider's identifier does the matching: the interim with the same s-9 arrives
  // after its final and is dropped, although its words differ.
  auto with_id = seg("later", true, 5000, 6000);
  with_id.segment_id = "s-9";
  push(t, with_id);
  auto interim_again = seg("lat", false, 5000, 5500);
  interim_again.segment_id = "s-9";
  push(t, interim_again);
  EXPECT_EQ(texts(t), (std::vector<std::string>{"hello world", "later"}));
  EXPECT_TRUE(t.segments()[1].final_segment);
  push(t, seg("earlier", true, 100, 400));
  EXPECT_EQ(texts(t), (std::vector<std::string>{"earlier", "hello world", "later"})) << "kept in time order";
  // Number 2 shows that neither the final that replaced the interim, nor the dropped interims, nor
  // the segment named s-9 used up a local number.
  EXPECT_EQ(t.segments()[0].segment_id, "anonymous-native:2");
}

// The words are compared without the ideographic, no-break and line separator spaces around them,
// while the stored text keeps them. The first two spans share 1500 to 2000; the third starts at
// 3000, after the replacement's end at 2500, so equal words alone do not merge it.
TEST(TranscriptTimelineTest, OverlappingFinalsWithTheSameWordsBetweenUnicodeSpacesAreOne) {
  TranscriptTimeline t;
  push(t, seg("大家好", true, 1000, 2000));
  push(t, seg("\u3000大家好\u00A0", true, 1500, 2500));
  EXPECT_EQ(texts(t), std::vector<std::string>{"\u3000大家好\u00A0"}) << "the later final replaces the earlier";
  push(t, seg("大家好\u2028", true, 3000, 4000));
  EXPECT_EQ(t.segments().size(), 2u) << "a final that does not overlap stays apart";
}

TEST(TranscriptTimelineTest, TimesAreMeetingTimesAndOtherStreamsNeverReplace) {
  TranscriptTimeline t;
  Segment untimed = seg("no time", true);
  untimed.start_ms.reset();
  // Pushed with explicit zero keys instead of the helper's; a segment without a start is placed at
  // meeting time 0.
  t.push(untimed, 0, 0);
  EXPECT_EQ(t.segments()[0].time_ms, 0u);
  EXPECT_EQ(t.segments()[0].meeting_elapsed_ms, 0u);

  auto elapsed = seg("elapsed", true, 200, 700);
  // The elapsed time takes the place of the start: 200 to 700 is a span of 500, so the segment
  // becomes 10000 to 10500.
  elapsed.meeting_elapsed_ms = 10000;
  push(t, elapsed);
  EXPECT_EQ(t.segments()[1].start_ms, 10000u);
  EXPECT_EQ(t.segments()[1].end_ms, 10500u) << "the span kept, moved to the meeting's time";
  EXPECT_EQ(t.segments()[1].meeting_elapsed_end_ms, 10500u);

  // Same words and times as the segment before, differing only in source; the next one differs
  // only in epoch. Either difference makes another stream, so both are added and four segments
  // remain.
  auto other = seg("elapsed", true, 200, 700);
  other.meeting_elapsed_ms = 10000;
  other.source = TranscriptSource::SystemAudio;
  push(t, other);
  auto other_epoch = seg("elapsed", true, 200, 700);
  other_epoch.meeting_elapsed_ms = 10000;
  other_epoch.session_epoch = 1;
  push(t, other_epoch);
  EXPECT_EQ(t.segments().size(), 4u);
  // All three start at 10000. The epoch 1 segment was pushed after the system audio one yet sorts
  // before it, next to the other microphone segment, and those two keep their order of arrival.
  EXPECT_EQ(t.segments()[1].session_epoch, std::nullopt) << "equal times sort by source, stably";
  EXPECT_EQ(t.segments()[3].source, TranscriptSource::SystemAudio);
}

TEST(TranscriptIdentityTest, NativeIdentifiersOrdinalsAndSpeakerLabelsStayAcrossSnapshots) {
  auto a = seg("a", true, 0, 100);
  a.segment_id = "s-1";
  a.session_epoch = 2;
  a.asr_session_id = "abc";
  a.speaker_id = "7";
  // The identity is JSON text: the stream as source, session and epoch, then the provider's
  // segment identifier. These exact bytes are hashed below, so a change in spacing or order would
  // change every stored identifier.
  EXPECT_EQ(segment_identity_text(a, std::nullopt), R"([["microphone","abc",2],"s-1"])");
  auto b = seg("b", true, 1500, 1600);
  b.sequence = 7;
  b.asr_session_id.reset();
  b.speaker_id = "8";
  // Without a segment identifier the sequence and start stand in as 7:1500. A missing session
  // becomes "legacy" when no fallback is given, and a missing epoch becomes 0.
  EXPECT_EQ(segment_identity_text(b, std::nullopt), R"([["microphone","legacy",0],"7:1500"])");
  b.source.reset();
  b.speaker_id = "x\"\n\x01";
  // A missing source is written as null and the fallback session fills the gap. The quote, newline
  // and control character must be escaped, or the text would no longer be valid JSON.
  EXPECT_EQ(speaker_identity_text(b, std::string("rs")), "[[null,\"rs\",0],\"x\\\"\\n\\u0001\"]");
  // Puts back the speaker and source that the escaping check changed, before the segment goes into
  // the snapshot.
  b.speaker_id = "8";
  b.source = TranscriptSource::Microphone;
  auto partial = seg("c", false, 2000, 2100);
  partial.sequence = 3;
  partial.speaker_id = "7";
  partial.asr_session_id = "abc";
  partial.session_epoch = 2;
  // Has no epoch, which counts as 0, so it shares source, session and provider speaker 7 with the
  // first segment but not its epoch 2.
  auto other_epoch = seg("d", true, 3000, 3100);
  other_epoch.speaker_id = "7";
  other_epoch.asr_session_id = "abc";

  MeetingTranscriptIdentity identity;
  std::vector<Segment> snapshot{a, b, partial, other_epoch};
  // Starts empty and is raised by apply to the highest ordinal given: three finals and one interim
  // make it 3.
  std::optional<std::uint64_t> last;
  identity.apply(snapshot, std::nullopt, last);
  EXPECT_EQ(snapshot[0].segment_id,
            "seg_native_" + base::crypto::sha256_hex(std::string_view(R"([["microphone","abc",2],"s-1"])")));
  EXPECT_EQ(snapshot[0].sequence, 1u);
  EXPECT_EQ(snapshot[1].sequence, 2u);
  // The provider's 7 is moved aside, and the meeting's own ordinal 2 takes its place in sequence.
  EXPECT_EQ(snapshot[1].provider_sequence, 7u);
  EXPECT_EQ(snapshot[2].sequence, std::nullopt) << "an interim gets no ordinal";
  EXPECT_EQ(snapshot[2].provider_sequence, 3u);
  EXPECT_EQ(snapshot[0].speaker_label, "发言人 1");
  EXPECT_EQ(snapshot[1].speaker_label, "发言人 2");
  EXPECT_EQ(snapshot[2].speaker_label, "发言人 1") << "the same speaker in the same stream";
  EXPECT_EQ(snapshot[3].speaker_label, "发言人 3") << "the same provider speaker in another epoch is new";
  EXPECT_EQ(snapshot[0].provider_speaker_id, "7");
  EXPECT_TRUE(snapshot[0].speaker_id->starts_with("spk_native_"));
  EXPECT_EQ(last, 3u);

  // Applying the identity to segments that already carry native identifiers must change nothing:
  // hashing them a second time would give new identifiers, and new ordinals would push the last
  // one past 3.
  const auto once = snapshot;
  identity.apply(snapshot, std::nullopt, last);
  EXPECT_EQ(snapshot.size(), once.size());
  for (std::size_t i = 0; i < once.size(); ++i) EXPECT_EQ(snapshot[i].segment_id, once[i].segment_id);
  EXPECT_EQ(last, 3u);

  // A later snapshot of the same meeting: the same final keeps its ordinal, the new one follows.
  auto fresh = seg("e", true, 4000, 4100);
  fresh.segment_id = "s-2";
  // The new final stands first and the known one is passed in its raw form again. They get 4 and
  // 1, so ordinals come from what the meeting remembers and not from the position in the snapshot.
  std::vector<Segment> later{fresh, a};
  identity.apply(later, std::nullopt, last);
  EXPECT_EQ(later[0].sequence, 4u);
  EXPECT_EQ(later[1].sequence, 1u);
  EXPECT_EQ(later[1].speaker_label, "发言人 1");
}

TEST(AggregateStatesTest, TheMostSevereSessionSetsThePhaseAndTheCountersAdd) {
  minutes::records::RealtimeAsrState mic;
  mic.phase = RealtimeAsrPhase::Streaming;
  mic.session_id = "rs-mic";
  mic.meeting_id = "m";
  mic.sent_bytes = 100;
  mic.last_sequence = 7;
  mic.source = TranscriptSource::Microphone;
  mic.transcript = {seg("mic words", true, 2000, 2500)};
  minutes::records::RealtimeAsrState system;
  system.phase = RealtimeAsrPhase::Reconnecting;
  system.session_id = "rs-sys";
  system.sent_bytes = 50;
  // Together with the 5 dropped bytes of the microphone session this would wrap round to 4 if it
  // were added plainly.
  system.dropped_bytes = std::numeric_limits<std::uint64_t>::max();
  system.last_sequence = 9;
  system.error = "x";
  Segment loud = seg("system words", true, 1000, 1500);
  // Without a source of its own, so the merge has to fill it in from the session's entry.
  loud.source.reset();
  system.transcript = {loud};
  minutes::records::RealtimeAsrState mic_again = mic;
  mic_again.dropped_bytes = 5;

  // System audio is passed first, yet the microphone's session identifier leads the result, so the
  // order of the arguments does not decide it.
  const auto merged = aggregate_realtime_states({{TranscriptSource::SystemAudio, system},
                                                 {TranscriptSource::Microphone, mic_again}});
  EXPECT_EQ(merged.phase, RealtimeAsrPhase::Reconnecting);
  EXPECT_EQ(merged.sent_bytes, 150u);
  EXPECT_EQ(merged.dropped_bytes, std::numeric_limits<std::uint64_t>::max()) << "sums saturate";
  // The larger of 7 and 9; unlike the byte counters, sequences are not added.
  EXPECT_EQ(merged.last_sequence, 9u);
  EXPECT_EQ(merged.error, "x");
  EXPECT_EQ(merged.source, std::nullopt);
  EXPECT_EQ(merged.session_id, "rs-mic") << "without a mixed session the first by source leads";
  ASSERT_EQ(merged.transcript.size(), 2u);
  // Ordered by time across sessions: 1000 comes before the microphone's 2000.
  EXPECT_EQ(merged.transcript[0].text, "system words");
  EXPECT_EQ(merged.transcript[0].source, TranscriptSource::SystemAudio) << "a segment takes its session's source";

  // No sessions at all is a valid input and gives an idle state with no segments.
  const auto none = aggregate_realtime_states({});
  EXPECT_EQ(none.phase, RealtimeAsrPhase::Idle);
  EXPECT_TRUE(none.transcript.empty());
}

TEST(AggregateStatesTest, KeepsTheNewest2000Segments) {
  minutes::records::RealtimeAsrState s;
  // Ten segments too many, each 5 ms long and 10 ms apart so that none overlap or merge. The merge
  // drops w0 to w9 from the front, leaving w10 as the oldest.
  for (std::uint64_t i = 0; i < kMaxStateSegments + 10; ++i) {
    s.transcript.push_back(seg("w" + std::to_string(i), true, i * 10, i * 10 + 5));
  }
  const auto merged = aggregate_realtime_states({{TranscriptSource::Mixed, s}});
  ASSERT_EQ(merged.transcript.size(), kMaxStateSegments);
  EXPECT_EQ(merged.transcript.front().text, "w10");
}

}  // namespace
}  // namespace minutes::realtime

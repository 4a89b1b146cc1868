// The merged transcript kept between reads: after every read it is what merging the sessions'
// states afresh and applying the meeting's identity gives, over streams of interim results
// revised and replaced by their finals, repeats, late and out-of-order segments, new epochs and
// more segments than a state keeps.
#include "minutes/realtime/merge.hpp"

#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <variant>

#include "minutes/realtime/controller.hpp"
#include "base/json/value.hpp"

namespace minutes::realtime {
namespace {

using Segment = minutes::records::RealtimeTranscriptSegment;

auto fields(const Segment& s) {
  return std::tie(s.text, s.final_segment, s.sequence, s.segment_id, s.session_epoch, s.speaker_id,
                  s.provider_sequence, s.provider_speaker_id, s.speaker_label, s.asr_session_id, s.identity_version,
                  s.start_ms, s.end_ms, s.time_ms, s.source, s.source_frame_start, s.source_frame_end,
                  s.meeting_elapsed_ms, s.meeting_elapsed_end_ms);
}

// One session whose segments arrive through the downstream handler, as over its WebSocket.
class Session {
 public:
  Session(std::optional<TranscriptSource> source, std::string session_id) {
    minutes::records::RealtimeAsrState initial;
    initial.session_id = std::move(session_id);
    initial.meeting_id = "m-1";
    initial.source = source;
    handle_ = RealtimeAsrStateHandle(std::move(initial));
  }
  void receive(const std::string& text) {
    ASSERT_EQ(handle_downstream_observed(text, DownstreamContext{.mark = &mark_, .state = &handle_,
                                                                 .upstream_ready = &ready_, .log = &log_,
                                                                 .last_downstream = &last_,
                                                                 .progress = &progress_, .clock = &clock_}),
              std::nullopt);
  }
  const RealtimeAsrStateHandle& handle() const { return handle_; }

 private:
  RealtimeAsrStateHandle handle_;
  FinalSegmentMark mark_;
  bool ready_ = true;
  base::VirtualClock clock_;
  base::Clock::MonotonicTime last_ = clock_.monotonic_now();
  DownstreamProgress progress_;
  diagnostic::AudioDiagnosticLog log_{"/dev/null", "", "", "mixed"};
};

// Reads both ways, each with an identity of its own that sees the same reads in the same order.
class Readers {
 public:
  explicit Readers(std::vector<std::pair<TranscriptSource, const Session*>> sessions) : sessions_(std::move(sessions)) {
    kept_identity_.reset("m-1");
    fresh_identity_.reset("m-1");
  }
  // Compares one read; true when the kept merge served it.
  bool compare() {
    std::vector<std::pair<TranscriptSource, minutes::records::RealtimeAsrState>> states;
    std::vector<std::pair<TranscriptSource, const RealtimeAsrStateHandle*>> timelines;
    for (const auto& [source, session] : sessions_) {
      states.emplace_back(source, session->handle().get());
      timelines.emplace_back(source, &session->handle());
      // The state holds the timeline's newest segments, edited as they changed.
      const auto& held = states.back().second.transcript;
      session->handle().with_timeline([&](const TranscriptTimeline& t) {
        const auto& all = t.segments();
        const std::size_t from = all.size() > kMaxStateSegments ? all.size() - kMaxStateSegments : 0;
        EXPECT_EQ(held.size(), all.size() - from);
        for (std::size_t i = 0; i < std::min(held.size(), all.size() - from); ++i) {
          EXPECT_TRUE(fields(held[i]) == fields(all[from + i])) << "state segment " << i;
        }
      });
    }
    minutes::records::RealtimeAsrState fresh = aggregate_realtime_states(states);
    fresh_identity_.apply(fresh.transcript, fresh.session_id, fresh.last_sequence);

    std::vector<Segment> kept;
    std::optional<std::uint64_t> kept_last;
    merge_.read(timelines, fresh.session_id, kept_identity_, kept, kept_last);
    EXPECT_EQ(kept_last, fresh.last_sequence);
    EXPECT_EQ(kept.size(), fresh.transcript.size());
    for (std::size_t i = 0; i < std::min(kept.size(), fresh.transcript.size()); ++i) {
      if (fields(kept[i]) != fields(fresh.transcript[i])) {
        ADD_FAILURE() << "segment " << i << " differs: kept \"" << kept[i].text << "\", fresh \""
                      << fresh.transcript[i].text << "\"";
        break;
      }
    }
    ++reads_;
    kept_reads_ += merge_.last_read_kept();
    return merge_.last_read_kept();
  }
  std::size_t reads() const { return reads_; }
  std::size_t kept_reads() const { return kept_reads_; }

 private:
  std::vector<std::pair<TranscriptSource, const Session*>> sessions_;
  TranscriptMerge merge_;
  MeetingTranscriptIdentity kept_identity_;
  MeetingTranscriptIdentity fresh_identity_;
  std::size_t reads_ = 0;
  std::size_t kept_reads_ = 0;
};

// A live stream of one source: each utterance grows through interim results (named by an
// identifier, or not at all) and ends in a final one, now and then under a new epoch; an unruly
// stream also revises late, repeats itself and delivers out of order.
class Speaker {
 public:
  Speaker(std::uint32_t seed, std::string prefix, bool unruly)
      : rng_(seed), prefix_(std::move(prefix)), unruly_(unruly) {}
  std::vector<std::string> next_utterance() {
    std::vector<std::string> out;
    ++utterance_;
    const std::uint64_t start = utterance_ * 1500 + pick(400);
    const std::uint64_t length = 600 + pick(900);
    const int style = static_cast<int>(pick(3));  // 0 named, 1 anonymous interims, 2 named only when final
    const std::string id = prefix_ + "-" + std::to_string(utterance_);
    const std::string speaker = std::string(1, static_cast<char>('a' + pick(3)));
    auto segment = [&](std::string text, bool final_segment, std::uint64_t s, std::uint64_t e, bool named) {
      base::json::Value o = base::json::Value::empty_object();
      o.set("text", base::json::Value(std::move(text)));
      o.set("final", base::json::Value(final_segment));
      o.set("startMs", base::json::Value(s));
      o.set("endMs", base::json::Value(e));
      o.set("speakerId", base::json::Value(speaker));
      if (epoch_) o.set("sessionEpoch", base::json::Value(epoch_));
      if (named) o.set("segmentId", base::json::Value(id));
      if (final_segment) o.set("sequence", base::json::Value(++sequence_));
      return o.to_string();
    };
    const std::string words = "words " + std::to_string(utterance_) + " of " + prefix_;
    const int interims = 1 + static_cast<int>(pick(3));
    for (int i = 1; i <= interims; ++i) {
      out.push_back(segment(words.substr(0, words.size() * i / (interims + 1)), false, start,
                            start + length * i / (interims + 1), style == 0));
    }
    out.push_back(segment(words, true, start, start + length, style != 1 || pick(2) == 0));
    if (unruly_) {
      if (pick(20) == 0) out.push_back(segment(words.substr(0, 3), false, start, start + 200, style == 0));  // late
      if (pick(20) == 0) out.push_back(segment(words, true, start + 100, start + length, false));  // said again
      if (pick(25) == 0) std::swap(out[out.size() - 1], out[out.size() - 2]);  // out of order
    }
    if (pick(60) == 0) ++epoch_;
    return out;
  }

 private:
  std::uint64_t pick(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }
  std::mt19937 rng_;
  std::string prefix_;
  std::uint64_t utterance_ = 0;
  std::uint64_t sequence_ = 0;
  std::uint64_t epoch_ = 0;
  bool unruly_ = false;
};

struct StreamCase {
  const char* name;
  std::vector<std::optional<TranscriptSource>> sources;
  std::size_t utterances;  // per source
  std::uint32_t seed;
  bool unruly = false;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class TranscriptMergeTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(TranscriptMergeTest, EveryReadIsTheFreshMergeOfTheSessionsStates) {
  const StreamCase& c = GetParam();
  std::vector<std::unique_ptr<Session>> sessions;
  std::vector<Speaker> speakers;
  std::vector<std::pair<TranscriptSource, const Session*>> pairs;
  for (std::size_t i = 0; i < c.sources.size(); ++i) {
    sessions.push_back(std::make_unique<Session>(c.sources[i], "rs-" + std::to_string(i)));
    speakers.emplace_back(c.seed + static_cast<std::uint32_t>(i), "s" + std::to_string(i), c.unruly);
    pairs.emplace_back(c.sources[i].value_or(TranscriptSource::Mixed), sessions.back().get());
  }
  Readers readers(pairs);
  std::mt19937 turn(c.seed);
  std::size_t messages = 0;
  for (std::size_t u = 0; u < c.utterances * c.sources.size(); ++u) {
    const std::size_t who = turn() % c.sources.size();
    for (const std::string& m : speakers[who].next_utterance()) {
      sessions[who]->receive(m);
      ++messages;
      // Read after every message while the meeting is young, then now and then (a fresh merge of
      // thousands of segments is slow), so that many changes come between two reads.
      if (messages < 300 || messages % 2500 == 0) readers.compare();
      if (::testing::Test::HasFailure()) return;
    }
  }
  readers.compare();
  // An unruly stream leaves segments that a fresh merge lets update one another (a repeat kept
  // beside the words it repeats): those reads merge afresh.
  if (!c.unruly) {
    EXPECT_EQ(readers.kept_reads(), readers.reads()) << "the kept merge serves every read";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, TranscriptMergeTest,
    ::testing::Values(StreamCase{"OneMixedSession", {std::nullopt}, 150, 1},
                      StreamCase{"MicrophoneAndSystemAudio",
                                 {TranscriptSource::Microphone, TranscriptSource::SystemAudio}, 100, 7},
                      StreamCase{"ThreeSources",
                                 {TranscriptSource::Mixed, TranscriptSource::SystemAudio,
                                  TranscriptSource::RecordingPen},
                                 60, 23},
                      StreamCase{"UnrulyMixedSession", {std::nullopt}, 150, 3, true},
                      StreamCase{"UnrulyMicrophoneAndSystemAudio",
                                 {TranscriptSource::Microphone, TranscriptSource::SystemAudio}, 100, 11, true},
                      // More than a state keeps: the oldest leave the merge as they leave the states.
                      StreamCase{"LongerThanAStateKeeps", {std::nullopt}, 2100, 5},
                      StreamCase{"UnrulyLongerThanAStateKeeps", {std::nullopt}, 2100, 9, true}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// The timeline finds the segment a new one updates through its keys; one that compares the new
// segment with every segment it holds must come to the same list after every push, also while a
// replacement has left it out of order.
TEST(TranscriptTimelineIndexTest, AgreesWithATimelineThatLooksAtEverySegment) {
  for (const bool unruly : {false, true}) {
    for (std::uint32_t seed : {1u, 2u}) {
      Speaker speaker(seed, "s", unruly);
      TranscriptTimeline indexed;
      TranscriptTimeline plain(false);
      std::size_t pushes = 0;
      for (int u = 0; u < 300; ++u) {
        for (const std::string& m : speaker.next_utterance()) {
          auto parsed = parse_realtime_message(m);
          ASSERT_TRUE(parsed && std::holds_alternative<message::Transcript>(*parsed)) << m;
          Segment segment = std::get<message::Transcript>(*parsed).segment;
          segment.asr_session_id = "rs-1";
          const auto start = push_start_key(segment);
          const auto end = push_end_key(segment);
          const auto a = indexed.push(segment, start, end);
          const auto b = plain.push(segment, start, end);
          ++pushes;
          ASSERT_EQ(a.has_value(), b.has_value()) << "push " << pushes;
          if (a) {
            EXPECT_EQ(a->kind, b->kind) << "push " << pushes;
            EXPECT_EQ(a->index, b->index) << "push " << pushes;
          }
          ASSERT_EQ(indexed.segments().size(), plain.segments().size()) << "push " << pushes;
          for (std::size_t i = 0; i < plain.segments().size(); ++i) {
            ASSERT_TRUE(fields(indexed.segments()[i]) == fields(plain.segments()[i]))
                << "push " << pushes << ", segment " << i;
          }
        }
      }
    }
  }
}

// Segments that a fresh merge lets update one another although the session's own timeline kept
// them apart (an interim moved by its revision so that a later one now continues it), and a
// segment of another source than its session's: the read merges afresh and still agrees.
TEST(TranscriptMergeFallbackTest, SegmentsThatWouldUpdateEachOtherAreMergedAfresh) {
  Session mixed(std::nullopt, "rs-1");
  Session system(TranscriptSource::SystemAudio, "rs-2");
  Readers readers({{TranscriptSource::Mixed, &mixed}, {TranscriptSource::SystemAudio, &system}});
  mixed.receive(R"({"text":"a","final":false,"startMs":0,"endMs":1000})");
  EXPECT_TRUE(readers.compare());
  mixed.receive(R"({"text":"b","final":false,"startMs":3000,"endMs":4000})");
  EXPECT_TRUE(readers.compare());
  // Replaces "a" and now reaches past the start of "b".
  mixed.receive(R"({"text":"c","final":false,"startMs":500,"endMs":3500})");
  EXPECT_FALSE(readers.compare());
  // Finals for both stretches settle it: the kept merge serves the reads again.
  mixed.receive(R"({"text":"c done","final":true,"sequence":1,"startMs":500,"endMs":2900})");
  mixed.receive(R"({"text":"b done","final":true,"sequence":2,"startMs":3000,"endMs":4000})");
  EXPECT_TRUE(readers.compare());
  system.receive(R"({"text":"from the microphone","final":true,"sequence":1,"source":"mic","startMs":100,"endMs":900})");
  EXPECT_FALSE(readers.compare());
}

}  // namespace
}  // namespace minutes::realtime

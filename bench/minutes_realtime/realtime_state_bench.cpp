// The live transcript of a three-hour meeting: 30,000 final segments (or as many as the first
// argument says), each after an interim result of the same words, arrive through the downstream
// handler, and the merged state is read after each change, as the front end polls it. Prints the
// mean cost of a read once the state holds the 2000 segments it keeps, a third of the way and at
// the end, and for comparison one fresh merge of the sessions' states at the end, which is what
// every read cost before.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "minutes/realtime/controller.hpp"
#include "minutes/realtime/merge.hpp"
#include "support/smoke.hpp"

namespace {

using namespace minutes::realtime;
using Clock = std::chrono::steady_clock;

// Reads measured after every message before these marks; in between, one read every 50 segments.
constexpr std::size_t kMeasured = 300;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

std::string downstream_text(std::size_t n, int part) {
  const std::uint64_t start = n * 3000;
  const bool final_segment = part == 1;
  std::string text = "segment " + std::to_string(n) + (final_segment ? " said in full" : " said");
  std::string out = R"({"text":")" + text + R"(","final":)" + (final_segment ? "true" : "false") +
                    R"(,"segmentId":"u-)" + std::to_string(n) + R"(","speakerId":"spk-)" + std::to_string(n % 4) +
                    R"(","startMs":)" + std::to_string(start) + R"(,"endMs":)" +
                    std::to_string(start + 1000 + 800 * static_cast<std::uint64_t>(part));
  if (final_segment) out += R"(,"sequence":)" + std::to_string(n + 1);
  return out + "}";
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t segments = argc > 1 ? std::stoul(argv[1]) : bench::sized<std::size_t>(30000, 6000);
  // Once the state holds all it keeps, a third of the way, and at the end.
  const std::size_t marks[] = {std::min(segments, kMaxStateSegments), segments / 3, segments};
  minutes::records::RealtimeAsrState initial;
  initial.session_id = "rs-1";
  initial.meeting_id = "m-1";
  RealtimeAsrStateHandle handle(initial);
  FinalSegmentMark mark;
  bool ready = true;
  base::VirtualClock clock;
  base::Clock::MonotonicTime last = clock.monotonic_now();
  DownstreamProgress progress;
  minutes::diagnostic::AudioDiagnosticLog log{"/dev/null", "", "", "mixed"};
  const DownstreamContext context{.mark = &mark, .state = &handle, .upstream_ready = &ready, .log = &log,
                                  .last_downstream = &last, .progress = &progress, .clock = &clock};

  MeetingTranscriptIdentity identity;
  identity.reset("m-1");
  TranscriptMerge merge;
  const std::vector<std::pair<TranscriptSource, const RealtimeAsrStateHandle*>> sessions{
      {TranscriptSource::Mixed, &handle}};
  std::vector<minutes::records::RealtimeTranscriptSegment> transcript;
  std::optional<std::uint64_t> last_sequence;
  std::vector<double> mean_us;
  std::size_t kept = 0;
  std::size_t reads = 0;
  Clock::duration spent{};
  std::size_t measured = 0;
  std::size_t mark_index = 0;
  for (std::size_t n = 0; n < segments; ++n) {
    for (int part = 0; part < 2; ++part) {
      (void)handle_downstream_observed(downstream_text(n, part), context);
      const bool measuring = mark_index < std::size(marks) && n + kMeasured / 2 >= marks[mark_index];
      if (!measuring && n % 50 != 0) continue;
      const auto began = Clock::now();
      merge.read(sessions, initial.session_id, identity, transcript, last_sequence);
      const auto took = Clock::now() - began;
      ++reads;
      kept += merge.last_read_kept();
      if (measuring) {
        spent += took;
        if (++measured == kMeasured) {
          mean_us.push_back(micros(spent) / kMeasured);
          spent = {};
          measured = 0;
          ++mark_index;
        }
      }
    }
  }
  if (mean_us.size() != std::size(marks) || transcript.size() != std::min(segments, kMaxStateSegments) ||
      last_sequence != segments) {
    std::fprintf(stderr, "realtime state bench: unexpected transcript (%zu segments)\n", transcript.size());
    return 1;
  }

  // What a read cost before: the sessions' states merged afresh, the identity applied again.
  MeetingTranscriptIdentity fresh_identity;
  fresh_identity.reset("m-1");
  const auto began = Clock::now();
  minutes::records::RealtimeAsrState fresh = aggregate_realtime_states({{TranscriptSource::Mixed, handle.get()}});
  fresh_identity.apply(fresh.transcript, fresh.session_id, fresh.last_sequence);
  const double fresh_us = micros(Clock::now() - began);

  std::fprintf(stderr,
               "SUMMARY minutes_realtime: segments=%zu read-us-at-%zu=%.0f read-us-at-%zu=%.0f read-us-at-%zu=%.0f "
               "growth=%.2f kept-reads=%.3f fresh-merge-us=%.0f\n",
               segments, marks[0], mean_us[0], marks[1], mean_us[1], marks[2], mean_us[2], mean_us[2] / mean_us[0],
               static_cast<double>(kept) / static_cast<double>(reads), fresh_us);
  return 0;
}

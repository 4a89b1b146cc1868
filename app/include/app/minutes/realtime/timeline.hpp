#pragma once
// A meeting's transcript segments in time order. A new segment either replaces the one it updates
// (a later interim result of the same words, the final result of an interim one, a repeat) or is
// added in its place by start time; a segment the service gave no identifier gets a local one.
#include <cstdint>
#include <vector>

#include "app/ipc_codecs/transcript_segment.hpp"

namespace app::minutes::realtime {

class TranscriptTimeline {
 public:
  // `fallback_start` and `fallback_end` (milliseconds, 0 for none) stand in for a segment that
  // carries no time of its own.
  void push(ipc::RealtimeTranscriptSegment segment, std::uint64_t fallback_start,
            std::uint64_t fallback_end);
  const std::vector<ipc::RealtimeTranscriptSegment>& segments() const { return segments_; }

 private:
  std::vector<ipc::RealtimeTranscriptSegment> segments_;
  std::uint64_t anonymous_counter_ = 0;
  // Whether `segments_` is in order (a replacement may move a segment's start).
  bool sorted_ = true;
};

// The keys the session and the merge push a segment with: its start ("startMs", else "timeMs",
// else "meetingElapsedMs", else 0) and end ("endMs", else the start).
std::uint64_t push_start_key(const ipc::RealtimeTranscriptSegment& segment);
std::uint64_t push_end_key(const ipc::RealtimeTranscriptSegment& segment);

}  // namespace app::minutes::realtime

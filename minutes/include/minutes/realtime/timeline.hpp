#pragma once
// A meeting's transcript segments in time order. A new segment either replaces the one it updates
// (a later interim result of the same words, the final result of an interim one, a repeat) or is
// added in its place by start time; a segment the service gave no identifier gets a local one.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <string_view>
#include <vector>

#include "minutes/records/transcript_segment.hpp"

namespace minutes::realtime {

// One change a push made to the timeline, for a reader that follows it without copying the
// whole list again: a segment inserted or replaced at `index` (the list then `size` long), or
// the whole list sorted again.
struct TimelineChange {
  enum class Kind { Inserted, Replaced, Reordered };
  Kind kind = Kind::Inserted;
  std::size_t index = 0;
  std::size_t size = 0;
  // The segment now at `index`; none for Reordered.
  std::shared_ptr<const minutes::records::RealtimeTranscriptSegment> segment;
};

// What a change does to the newest `window` segments of the list: nothing (it landed before
// them), a segment inserted at `index` (the oldest leaving first when `drop_front`), a segment
// replaced at `index`, or a new order, for which they are read again.
struct WindowEdit {
  enum class Kind { None, Insert, Replace, Reload };
  Kind kind = Kind::None;
  std::size_t index = 0;
  bool drop_front = false;
};
WindowEdit window_edit(const TimelineChange& change, std::size_t window);

// The changes since the last take; when not `complete` some were lost (the reader fell too far
// behind) and the reader starts again from the list.
struct TimelineChanges {
  std::vector<TimelineChange> changes;
  bool complete = true;
};

class TranscriptTimeline {
 public:
  // Without `indexed` every push compares the new segment with every one held; with it, only
  // with those that share its identifier, sequence or words, and the interim ones.
  explicit TranscriptTimeline(bool indexed = true) : indexed_(indexed) {}

  // `fallback_start` and `fallback_end` (milliseconds, 0 for none) stand in for a segment that
  // carries no time of its own.
  // The change it made, none when the segment was dropped.
  std::optional<TimelineChange> push(minutes::records::RealtimeTranscriptSegment segment, std::uint64_t fallback_start,
                                     std::uint64_t fallback_end);
  const std::vector<minutes::records::RealtimeTranscriptSegment>& segments() const { return segments_; }
  TimelineChanges take_changes();

 private:
  TimelineChange record(TimelineChange change);
  // The segment the new one updates: its index and whether it matched strongly.
  std::optional<std::pair<std::size_t, bool>> find_match(const minutes::records::RealtimeTranscriptSegment& segment,
                                                         std::uint64_t start, std::uint64_t end) const;
  std::optional<std::size_t> index_of(std::uint64_t serial) const;
  void index_add(std::size_t i);
  void index_remove(std::size_t i);

  std::vector<minutes::records::RealtimeTranscriptSegment> segments_;
  // Each segment's serial (beside it in `segments_`), the serials by identifier, sequence and
  // words of their stream, the interim ones by their reach, and each one's place in the order.
  bool indexed_ = true;
  std::vector<std::uint64_t> serials_;
  std::uint64_t next_serial_ = 0;
  std::unordered_map<std::string, std::vector<std::uint64_t>> by_key_;
  std::multimap<std::uint64_t, std::uint64_t> interims_;  // by how far they reach
  std::unordered_map<std::uint64_t, std::pair<std::uint64_t, std::uint8_t>> order_keys_;
  TimelineChanges changes_;
  std::uint64_t anonymous_counter_ = 0;
  // Whether `segments_` is in order (a replacement may move a segment's start).
  bool sorted_ = true;
};

// The keys the session and the merge push a segment with: its start ("startMs", else "timeMs",
// else "meetingElapsedMs", else 0) and end ("endMs", else the start).
std::uint64_t push_start_key(const minutes::records::RealtimeTranscriptSegment& segment);
std::uint64_t push_end_key(const minutes::records::RealtimeTranscriptSegment& segment);

// The rules `push` places and replaces segments by, for segments it has placed already.
namespace timeline_rules {
// "meetingElapsedMs", else "startMs", else "timeMs", else 0; the end "meetingElapsedEndMs", else
// "endMs", else 0; how far a segment reaches for a later one to continue it.
std::uint64_t start_of(const minutes::records::RealtimeTranscriptSegment& segment);
std::uint64_t end_of(const minutes::records::RealtimeTranscriptSegment& segment);
std::uint64_t reach_of(const minutes::records::RealtimeTranscriptSegment& segment);
// The timeline's order: by start, then by source.
bool sorts_before(const minutes::records::RealtimeTranscriptSegment& a, const minutes::records::RealtimeTranscriptSegment& b);
// The texts under which a newer segment of its stream finds it: its non-empty identifier, its
// sequence (when it has them) and, last, its words.
std::vector<std::string> lookup_keys(const minutes::records::RealtimeTranscriptSegment& segment);
// Whether pushing `incoming` would replace `existing` (or be dropped for it).
bool replaces(const minutes::records::RealtimeTranscriptSegment& incoming, const minutes::records::RealtimeTranscriptSegment& existing);
}  // namespace timeline_rules

}  // namespace minutes::realtime

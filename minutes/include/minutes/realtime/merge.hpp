#pragma once
// The meeting's transcript as the front end reads it: the newest segments of every session's
// timeline on one timeline, with the meeting's identities applied. The merge is kept between
// reads and follows each timeline's changes, so that a read costs what changed since the last
// one and not the whole transcript again. While the sessions' segments cannot update one another
// (no shared identifier, sequence or overlapping words in a stream, no interim result another
// segment continues), merging them afresh only orders them, and the kept merge does the same;
// otherwise a read merges afresh. Either way a read gives what a fresh merge of the sessions'
// states gives.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "minutes/records/transcript_segment.hpp"
#include "minutes/realtime/downstream.hpp"
#include "minutes/realtime/identity.hpp"
#include "minutes/realtime/pcm.hpp"

namespace minutes::realtime {

// Every session's transcript (pairs in source order) on one fresh timeline, the newest 2000 kept;
// a segment without a source gets its session's.
std::vector<minutes::records::RealtimeTranscriptSegment> merge_transcripts(
    std::vector<std::pair<TranscriptSource, std::vector<minutes::records::RealtimeTranscriptSegment>>> transcripts);

class TranscriptMerge {
 public:
  TranscriptMerge();
  ~TranscriptMerge();
  TranscriptMerge(const TranscriptMerge&) = delete;
  TranscriptMerge& operator=(const TranscriptMerge&) = delete;

  // The merged transcript of `sessions` (in source order) with `identity` applied under the
  // merged state's `session_id`; `last_sequence` becomes its largest ordinal.
  void read(const std::vector<std::pair<TranscriptSource, const RealtimeAsrStateHandle*>>& sessions,
            const std::optional<std::string>& session_id, MeetingTranscriptIdentity& identity,
            std::vector<minutes::records::RealtimeTranscriptSegment>& transcript, std::optional<std::uint64_t>& last_sequence);
  // Starts again from the sessions' timelines at the next read.
  void clear();
  // Whether the last read used the kept merge.
  bool last_read_kept() const { return last_read_kept_; }

 private:
  struct Entry;
  struct Source;
  void add(Entry& entry);
  void remove(Entry& entry);
  void follow(Source& source, const RealtimeAsrStateHandle& handle);
  void insert(Source& source, std::size_t at, std::shared_ptr<Entry> entry);
  void erase(Source& source, std::size_t at);
  bool kept_merge_holds() const;

  std::map<TranscriptSource, std::unique_ptr<Source>> sources_;
  std::optional<std::string> session_id_;
  // Pairs of segments in one stream that share an identifier, a sequence, or the same words
  // over overlapping times.
  std::unordered_map<std::string, std::size_t> key_counts_;
  std::unordered_map<std::string, std::vector<const Entry*>> texts_;
  std::size_t collisions_ = 0;
  // Segments with neither identifier nor sequence, and segments of another source than their
  // session's.
  std::size_t unnamed_ = 0;
  std::size_t foreign_ = 0;
  bool last_read_kept_ = false;
};

}  // namespace minutes::realtime

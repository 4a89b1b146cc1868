#pragma once
// Stable identities across a meeting's sessions and reconnections: every segment gets a native
// identifier derived from its stream and the service's key, final segments an ordinal in the order
// they were first seen, and every speaker a native identifier with a label ("发言人 1", ...) that
// stays the speaker's for the whole meeting.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "minutes/records/transcript_segment.hpp"

namespace minutes::realtime {

class MeetingTranscriptIdentity {
 public:
  const std::optional<std::string>& meeting_id() const { return meeting_id_; }
  // Forgets every ordinal and label and belongs to `meeting_id` from now on.
  void reset(std::string meeting_id);

  // Rewrites the snapshot's segments in place (already rewritten ones are left as they are) and
  // sets `last_sequence` to the largest ordinal of its final segments.
  void apply(std::vector<minutes::records::RealtimeTranscriptSegment>& segments,
             const std::optional<std::string>& session_id,
             std::optional<std::uint64_t>& last_sequence);
  // Rewrites one segment as `apply` does (left alone when already rewritten).
  void apply_one(minutes::records::RealtimeTranscriptSegment& segment, const std::optional<std::string>& session_id);

 private:
  std::optional<std::string> meeting_id_;
  std::unordered_map<std::string, std::uint64_t> segment_ordinals_;
  std::unordered_map<std::string, std::string> speaker_labels_;
};

// The compact JSON texts hashed for a segment's and a speaker's native identifier.
std::string segment_identity_text(const minutes::records::RealtimeTranscriptSegment& segment,
                                  const std::optional<std::string>& session_id);
std::string speaker_identity_text(const minutes::records::RealtimeTranscriptSegment& segment,
                                  const std::optional<std::string>& session_id);

}  // namespace minutes::realtime

/*
 * Replaces the provider's segment and speaker identifiers with ones that hold for a whole meeting.
 * Each identifier is a prefix plus the SHA-256 of a JSON text naming the source, ASR session,
 * epoch and the provider's own key, so the same input gives the same identifier again.
 * MeetingTranscriptIdentity maps these to ordinals and speaker labels numbered by first
 * appearance. apply rewrites a list through apply_one and then works out its last sequence; reset
 * starts another meeting.
 */
#include "minutes/realtime/identity.hpp"

#include <algorithm>
#include <string_view>

#include "minutes/realtime/pcm.hpp"
#include "base/crypto/sha256.hpp"
#include "base/json/write.hpp"

namespace minutes::realtime {
namespace {

using Segment = minutes::records::RealtimeTranscriptSegment;

constexpr std::string_view kSegmentPrefix = "seg_native_";
constexpr std::string_view kSpeakerPrefix = "spk_native_";
constexpr std::string_view kSpeakerLabel = "发言人 ";

// A JSON string: only the quotation mark, the backslash and control characters escaped.
void write_text(std::string& out, std::string_view s) { base::json::write_string(out, s); }

// [source, ASR session, epoch]
std::string stream_text(const Segment& s, const std::optional<std::string>& session_id) {
  // Gives for example ["microphone","abc",0]; the JSON quoting keeps a comma or bracket in an id
  // from shifting the parts.
  std::string out = "[";
  if (s.source) {
    write_text(out, source_name(*s.source));
  } else {
    out += "null";
  }
  out.push_back(',');
  // The segment's own session wins over the caller's; changing this order would change the hashes
  // of existing segments.
  write_text(out, s.asr_session_id ? *s.asr_session_id : session_id ? *session_id : std::string("legacy"));
  out.push_back(',');
  out += std::to_string(s.session_epoch.value_or(0));
  out.push_back(']');
  return out;
}

std::string native_id(std::string_view prefix, const std::string& text) {
  return std::string(prefix) + base::crypto::sha256_hex(std::string_view(text));
}

}  // namespace

std::string segment_identity_text(const Segment& s, const std::optional<std::string>& session_id) {
  std::string key;
  if (s.segment_id) {
    key = *s.segment_id;
  } else {
    // Takes the first position present, in this order. Without a provider id, a segment whose
    // position or sequence changes gets a new identity.
    const std::uint64_t position =
        s.source_frame_start.value_or(s.start_ms.value_or(s.time_ms.value_or(0)));
    // Sequence 3 at 1500 gives the key "3:1500".
    key = std::to_string(s.sequence.value_or(0)) + ":" + std::to_string(position);
  }
  std::string out = "[" + stream_text(s, session_id) + ",";
  write_text(out, key);
  out.push_back(']');
  return out;
}

std::string speaker_identity_text(const Segment& s, const std::optional<std::string>& session_id) {
  std::string out = "[" + stream_text(s, session_id) + ",";
  write_text(out, s.speaker_id.value_or(std::string()));
  out.push_back(']');
  return out;
}

void MeetingTranscriptIdentity::reset(std::string meeting_id) {
  meeting_id_ = std::move(meeting_id);
  segment_ordinals_.clear();
  speaker_labels_.clear();
}

void MeetingTranscriptIdentity::apply_one(Segment& s, const std::optional<std::string>& session_id) {
  // A second pass would hash the identifiers already rewritten and produce different ones.
  if (s.identity_version == 1) return;
  // Must come before the sequence is replaced below, since the identity text may be built from it.
  const std::string segment_native = native_id(kSegmentPrefix, segment_identity_text(s, session_id));
  s.provider_sequence = s.sequence;
  if (s.final_segment) {
    // A segment seen before keeps its ordinal; a new one gets the count so far plus one, so the
    // first is 1.
    auto [it, inserted] = segment_ordinals_.try_emplace(segment_native, segment_ordinals_.size() + 1);
    s.sequence = it->second;
  } else {
    // Interim results use up no ordinal; the provider's number remains in provider_sequence.
    s.sequence.reset();
  }
  if (s.speaker_id && !s.speaker_id->empty()) {
    // Hashes the provider's speaker id, so it has to run before that id is moved away.
    const std::string speaker_native = native_id(kSpeakerPrefix, speaker_identity_text(s, session_id));
    // With two speakers known, the candidate ends in 3; it is dropped if the speaker already has a
    // label.
    const std::string candidate = std::string(kSpeakerLabel) + std::to_string(speaker_labels_.size() + 1);
    auto [it, inserted] = speaker_labels_.try_emplace(speaker_native, candidate);
    s.provider_speaker_id = std::move(s.speaker_id);
    s.speaker_id = speaker_native;
    s.speaker_label = it->second;
  }
  s.segment_id = segment_native;
  s.identity_version = 1;
}

void MeetingTranscriptIdentity::apply(std::vector<Segment>& segments,
                                      const std::optional<std::string>& session_id,
                                      std::optional<std::uint64_t>& last_sequence) {
  for (Segment& s : segments) apply_one(s, session_id);
  last_sequence.reset();
  for (const Segment& s : segments) {
    // Takes the maximum, not the last one, because ordinals follow first appearance and the list
    // may be ordered otherwise. With no final segment the result stays empty.
    if (s.final_segment && s.sequence) last_sequence = std::max(last_sequence.value_or(0), *s.sequence);
  }
}

}  // namespace minutes::realtime

/*
 * Pairs a plain value struct with the JSON codec that reads and writes it. The struct holds the
 * data and has no methods; the codec's table ties each JSON key to one member, and the shared
 * record template does the work from that table. A new value therefore needs both a member and a
 * table entry.
 */
#pragma once
// One segment of a meeting's realtime transcript, as the front end holds it while recording and
// hands it back to ask for a live summary.

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/codec.hpp"
#include "matrix_core/dto/config_sections.hpp"

namespace minutes::records {

// Only the text and the final flag always hold a value. In the optional members, empty means not
// given, which differs from zero: a start_ms of 0 is a real time.
struct RealtimeTranscriptSegment {
  std::string text;
  bool final_segment = false;
  std::optional<std::uint64_t> sequence;
  std::optional<std::string> segment_id;
  std::optional<std::uint64_t> session_epoch;
  std::optional<std::string> speaker_id;
  std::optional<std::uint64_t> provider_sequence;
  std::optional<std::string> provider_speaker_id;
  std::optional<std::string> speaker_label;
  std::optional<std::string> asr_session_id;
  std::optional<std::uint8_t> identity_version;
  std::optional<std::uint64_t> start_ms;
  std::optional<std::uint64_t> end_ms;
  std::optional<std::uint64_t> time_ms;
  std::optional<matrix_core::TranscriptSource> source;
  std::optional<std::uint64_t> source_frame_start;
  std::optional<std::uint64_t> source_frame_end;
  std::optional<std::uint64_t> meeting_elapsed_ms;
  std::optional<std::uint64_t> meeting_elapsed_end_ms;
};

}  // namespace minutes::records

namespace base::json {

// The array form carries all 19 values, nulls included.
template <>
struct Codec<minutes::records::RealtimeTranscriptSegment> : Record<minutes::records::RealtimeTranscriptSegment> {
  using R = minutes::records::RealtimeTranscriptSegment;
  static constexpr std::string_view name = "RealtimeTranscriptSegment";
  // Keys are spelled apart from the members, so renaming source_frame_start leaves
  // "sourceFrameStart" unchanged. A member left out here still compiles but is not carried.
  static constexpr auto fields = Fields{
      field("text", &R::text),
      field("finalSegment", &R::final_segment),
      field("sequence", &R::sequence),
      field("segmentId", &R::segment_id),
      field("sessionEpoch", &R::session_epoch),
      field("speakerId", &R::speaker_id),
      field("providerSequence", &R::provider_sequence),
      field("providerSpeakerId", &R::provider_speaker_id),
      field("speakerLabel", &R::speaker_label),
      field("asrSessionId", &R::asr_session_id),
      field("identityVersion", &R::identity_version),
      field("startMs", &R::start_ms),
      field("endMs", &R::end_ms),
      field("timeMs", &R::time_ms),
      field("source", &R::source),
      field("sourceFrameStart", &R::source_frame_start),
      field("sourceFrameEnd", &R::source_frame_end),
      field("meetingElapsedMs", &R::meeting_elapsed_ms),
      field("meetingElapsedEndMs", &R::meeting_elapsed_end_ms),
  };
};
// Keeps including files from instantiating the record's non-inline members themselves; one source
// file must hold the matching explicit instantiation, or linking fails.
extern template struct Record<minutes::records::RealtimeTranscriptSegment>;

}  // namespace base::json

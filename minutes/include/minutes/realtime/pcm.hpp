#pragma once
// The audio side of a realtime session: the queue of PCM waiting to be sent and the voice gate of
// a single-source session.
//
// PCM is 16-bit little-endian mono at 32,000 bytes a second.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "matrix_core/dto/config_sections.hpp"

namespace minutes::realtime {

using matrix_core::TranscriptSource;

inline constexpr std::size_t kSendBufferLimit = 480000;
inline constexpr std::size_t kVadPrebufferLimit = 10666;
inline constexpr std::size_t kVadTail = 64000;

// "mixed", "microphone", "system_audio", "recording_pen".
std::string_view source_name(TranscriptSource source);
// The voice gate's threshold: 0, 64, 80, 96 by source.
std::uint64_t vad_threshold(TranscriptSource source);
// The rms at and above which a sent chunk counts as speech: 1, 64, 80, 96 by source.
std::uint64_t speech_threshold(TranscriptSource source);

// The loudness of a chunk (diagnostic::pcm_rms over its bytes).
double pcm_rms(std::string_view pcm);

// Chunks in arrival order, within a byte limit: the oldest chunks go (counted as dropped) when a
// new one would exceed it; a chunk longer than the limit keeps only its last `limit` bytes.
class PcmBuffer {
 public:
  explicit PcmBuffer(std::size_t limit = kSendBufferLimit) : limit_(limit) {}
  void push(std::string chunk);
  std::optional<std::string> pop_front();
  // Puts back the rest of a chunk taken in part; not counted as new.
  void push_front(std::string rest);
  bool empty() const { return chunks_.empty(); }
  std::uint64_t buffered_bytes() const { return buffered_; }
  std::uint64_t dropped_bytes() const { return dropped_; }

 private:
  std::size_t limit_;
  std::deque<std::string> chunks_;
  std::uint64_t buffered_ = 0;
  std::uint64_t dropped_ = 0;
};

// Lets a single source's audio through while it is loud, with up to 10666 bytes of what came just
// before and a tail of 64000 bytes after; holds the rest back.
class SourceVad {
 public:
  explicit SourceVad(std::uint64_t threshold) : threshold_(threshold) {}
  // The PCM to pass on, or nothing when it is held back.
  std::optional<std::string> push(std::string_view pcm);
  bool streaming() const { return streaming_; }
  void clear_prebuffer() { prebuffer_.clear(); }

 private:
  std::uint64_t threshold_;
  std::string prebuffer_;
  bool streaming_ = false;
  std::size_t tail_ = 0;
};

}  // namespace minutes::realtime

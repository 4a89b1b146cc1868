#pragma once
// The audio a realtime session reads: what each source produced since the last poll, by tailing
// the recording's part files as the capture and the pen append to them; the microphone cleaned of the
// loudspeakers' echo (the system audio as reference) when asked; each source's level evened out;
// and, for the mixed session, one chunk in which one source leads and the others are mixed under
// it, compressed and limited.
//
// PCM is 16-bit little-endian mono at 16,000 samples a second throughout.
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "minutes/audio/echo_canceller.hpp"
#include "matrix_core/dto/config_sections.hpp"

namespace minutes::realtime {

using matrix_core::TranscriptSource;

// The source of a chunk of audio, in this order.
enum class FrameSource : std::uint8_t { Microphone, SystemAudio, RecordingPen };

// The most read from one part file in one poll: two seconds of audio, as much as the mix keeps
// waiting under its leading source. A poll takes 40 ms of audio; a session started late into a
// long recording catches up over several polls instead of holding hours of audio at once.
inline constexpr std::uint64_t kMaxPartReadPerPoll = 64000;

// One poll's processed chunk of one source.
struct SourceFrame {
  std::string pcm;
  // Byte positions in this source's processed output since the reader was made.
  std::uint64_t start_byte = 0;
  std::uint64_t end_byte = 0;
  FrameSource source = FrameSource::Microphone;
};

// Which source leads the mix.
enum class MixPrimary : std::uint8_t { RecordingPen, Microphone, SystemAudio };
// "recording_pen", "microphone", "system_audio".
std::string_view mix_primary_name(MixPrimary primary);

// The soft limiter: magnitudes above 0.8 of full scale bend smoothly toward full scale; rounded
// half away from zero and clamped to a sample.
std::int16_t soft_limit(double v);

// Evens out one source's level chunk by chunk: a gain toward the target RMS, smoothed over chunks
// and bounded by max_gain either way, after an optional DC-blocking high-pass filter. Near-silent
// chunks (RMS below 8) pass exactly as they came.
class PcmLevelNormalizer {
 public:
  PcmLevelNormalizer(double target_rms, double max_gain, bool high_pass);
  static PcmLevelNormalizer microphone() { return {7000.0, 8.0, true}; }
  static PcmLevelNormalizer system_audio() { return {5000.0, 6.0, false}; }
  static PcmLevelNormalizer recording_pen() { return {7000.0, 8.0, false}; }

  std::vector<std::int16_t> process(std::span<const std::int16_t> samples);
  std::string process_bytes(std::string_view pcm);
  double gain() const { return gain_; }

 private:
  double target_rms_;
  double max_gain_;
  double gain_ = 1.0;
  double previous_input_ = 0.0;
  double previous_output_ = 0.0;
  bool high_pass_;
};

// How far one part file has been read.
class PcmPartCursor {
 public:
  explicit PcmPartCursor(std::filesystem::path path, std::uint64_t start = 0)
      : path_(std::move(path)), offset_(start) {}
  // The whole samples the file gained (nothing while it does not exist; at most
  // kMaxPartReadPerPoll bytes, the rest on the next calls), or the I/O error. The file is opened
  // and closed on every call.
  std::expected<std::string, std::string> read_new();
  std::uint64_t offset() const { return offset_; }

 private:
  std::filesystem::path path_;
  std::uint64_t offset_ = 0;
};

class RealtimePcmSource {
 public:
  struct Counters {
    std::uint64_t poll_count = 0;
    std::uint64_t microphone_bytes = 0;
    std::uint64_t system_audio_bytes = 0;
    std::uint64_t recording_pen_bytes = 0;
    std::uint64_t microphone_stall_polls = 0;
    std::uint64_t recording_pen_stall_polls = 0;
  };

  // Reads the part files of `archive_dir`. With `echo_requested` (the microphone session) and
  // echo cancellation switched on, starts the canceller's worker and waits up to 2 seconds for it;
  // otherwise, or when it does not come up, the microphone passes uncancelled. Never fails.
  static std::unique_ptr<RealtimePcmSource> start_with_echo_cancellation(
      const std::filesystem::path& archive_dir, bool pen_enabled, bool echo_requested,
      std::uint64_t start_bytes = 0);
  // The part files are read from `start_bytes` on: what earlier sittings wrote before it is not
  // this session's audio.
  RealtimePcmSource(const std::filesystem::path& archive_dir, bool pen_enabled, std::uint64_t start_bytes = 0);

  void set_pen_enabled(bool enabled) { pen_enabled_ = enabled; }
  bool system_audio_enabled() const { return system_audio_enabled_; }
  // A change restarts the mix: what waits to be mixed is dropped.
  void set_system_audio_enabled(bool enabled);

  // Zero to three chunks, in the order microphone, system audio, recording pen.
  std::expected<std::vector<SourceFrame>, std::string> poll_frames();
  // The mixed chunk of this poll: exactly as many samples as the leading source produced.
  std::expected<std::string, std::string> poll();

  const Counters& counters() const { return counters_; }
  MixPrimary primary() const { return primary_; }
  bool echo_active() const { return echo_ != nullptr; }
  // Echo cancellation was asked for but does not run.
  bool echo_bypassed() const { return echo_bypassed_; }
  echo_canceller::EchoCancelStats echo_stats() const;

 private:
  struct MixState {
    std::deque<std::vector<std::int16_t>> secondary_chunks;
    std::deque<double> secondary_gains;
    std::uint64_t front_offset = 0;
    std::uint64_t queued_samples = 0;
    double envelope = 0.0;
  };
  void queue_secondary(std::vector<std::int16_t> chunk, double gain);
  std::string mix(std::span<const std::int16_t> primary);

  std::unique_ptr<echo_canceller::StreamingEchoCanceller> echo_;
  bool echo_bypassed_ = false;
  MixState mix_;
  PcmPartCursor pen_;
  PcmPartCursor microphone_;
  PcmPartCursor system_audio_;
  PcmLevelNormalizer microphone_level_ = PcmLevelNormalizer::microphone();
  PcmLevelNormalizer system_audio_level_ = PcmLevelNormalizer::system_audio();
  PcmLevelNormalizer recording_pen_level_ = PcmLevelNormalizer::recording_pen();
  Counters counters_;
  bool pen_enabled_;
  bool system_audio_enabled_ = true;
  MixPrimary primary_ = MixPrimary::Microphone;
};

// For "mixed" the mix, for a single source that source's chunk of the poll (possibly none).
std::expected<std::string, std::string> poll_source_pcm(RealtimePcmSource& reader, TranscriptSource source);
// False when TAMSI_MINUTES_REALTIME_MIXED_SOURCE_FALLBACK is "0", "no", "off" or "false".
bool mixed_source_fallback_enabled();

}  // namespace minutes::realtime

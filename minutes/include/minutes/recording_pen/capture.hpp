#pragma once
// Live capture from the recording pen during a minutes recording: the pen streams Opus audio in
// A4 frames; each poll drains the link, decodes the packets to 16 kHz mono PCM, fills lost frames
// with silence and appends to "recording-pen.part.pcm" in the archive folder (flushed every poll,
// so readers of the growing part file see the new audio), aligned with the other sources. It has
// no thread of its own: the recording's owner polls it whenever it reads the capture status.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "minutes/records/minutes_reports.hpp"
#include "minutes/diagnostic/audio_diagnostic_log.hpp"
#include "minutes/recording_pen/connection.hpp"
#include "minutes/recording_pen/opus.hpp"

namespace minutes::recording_pen::capture {

inline constexpr std::string_view kPartFile = "recording-pen.part.pcm";
inline constexpr std::size_t kConcealmentBytes = 320;  // 10 ms of silence
inline constexpr std::uint64_t kGapFillLimit = 60'000;

struct FrameCounters {
  std::uint64_t decoded = 0;
  std::uint64_t failed = 0;
  std::uint64_t produced_bytes = 0;
  std::uint64_t missing = 0;
  std::uint64_t concealed = 0;
  std::uint64_t duplicate = 0;
  friend bool operator==(const FrameCounters&, const FrameCounters&) = default;
};

// The pen's byte stream to PCM chunks: frames cut out, audio packets decoded in order, repeated
// or old sequence numbers dropped, gaps (up to 60,000 frames each) and undecodable packets
// replaced by 10 ms units of silence.
class PenAudioAssembler {
 public:
  explicit PenAudioAssembler(opus::PenOpusDecoder decoder) : decoder_(std::move(decoder)) {}
  // The PCM chunks (little-endian 16-bit) of what `bytes` completed, in stream order.
  std::vector<std::vector<std::uint8_t>> feed(std::span<const std::uint8_t> bytes);
  const FrameCounters& counters() const { return counters_; }
  std::size_t buffered() const { return receive_.size(); }

 private:
  std::vector<std::uint8_t> receive_;
  opus::PenOpusDecoder decoder_;
  bool sequence_seen_ = false;
  std::uint32_t last_sequence_ = 0;
  FrameCounters counters_;
};

struct FinalReport {
  minutes::records::AudioSourceState source;
  FrameCounters frames;
  std::optional<std::string> error;
};

// Why the platform capture's status could not be read.
struct PlatformFailure {
  std::string code;
  std::string message;
};

// The monotonic clock and the pause of the stop wait; tests replace them.
struct CaptureClock {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> sleep;  // the thread sleeps when unset
};

class RecordingPenCapture {
 public:
  RecordingPenCapture(const RecordingPenCapture&) = delete;
  RecordingPenCapture& operator=(const RecordingPenCapture&) = delete;
  ~RecordingPenCapture();

  // Drains the link and appends what it decoded; an error text when the drain, the write or the
  // flush failed.
  std::expected<void, std::string> poll();
  // The pen's source state after one poll (whose failure becomes the capture's error).
  minutes::records::AudioSourceState status();
  void set_paused(bool paused) { paused_ = paused; }

  const FrameCounters& counters() const { return assembler_.counters(); }
  // Bytes drained from the link since the start.
  std::uint64_t input_bytes() const { return input_bytes_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::filesystem::path& part_path() const { return part_path_; }

  struct Started;
  friend std::expected<Started, std::string> start(std::expected<minutes::records::PlatformCaptureReport, PlatformFailure> platform,
                                                   const std::filesystem::path& archive_dir,
                                                   RecordingPenConnection connection, CaptureClock clock);
  friend std::expected<FinalReport, std::string> stop(std::unique_ptr<RecordingPenCapture> capture);

 private:
  RecordingPenCapture(opus::PenOpusDecoder decoder, std::FILE* file, std::filesystem::path part_path,
                      diagnostic::AudioDiagnosticLog log, RecordingPenConnection connection, CaptureClock clock);
  std::uint64_t elapsed_ms() const;
  void record(std::string_view event, std::initializer_list<diagnostic::DiagnosticField> fields) const;
  bool append(std::span<const std::uint8_t> bytes);
  bool flush();
  // Decodes what a drain gave and appends it (nothing while paused).
  std::expected<void, std::string> write_audio(std::span<const std::uint8_t> bytes);

  PenAudioAssembler assembler_;
  std::FILE* file_ = nullptr;
  std::filesystem::path part_path_;
  diagnostic::AudioDiagnosticLog log_;
  minutes::records::AudioSourceState source_;
  std::optional<std::string> error_;
  CaptureClock clock_;
  std::chrono::steady_clock::time_point started_;
  std::optional<RecordingPenConnection> connection_;
  std::uint64_t drain_count_ = 0;
  std::uint64_t empty_polls_ = 0;
  std::uint64_t input_bytes_ = 0;
  std::uint64_t total_output_frames_ = 0;
  bool paused_ = false;
  bool first_frame_logged_ = false;
};

struct RecordingPenCapture::Started {
  std::unique_ptr<RecordingPenCapture> capture;
  // The platform report of the start with the pen's source state in it.
  minutes::records::PlatformCaptureReport report;
};

// Starts the capture on a connected pen: `platform` is the platform capture's status of this
// moment (its microphone and system audio frame counts align the pen's part file). On failure
// the pen's link is stopped and closed.
std::expected<RecordingPenCapture::Started, std::string> start(
    std::expected<minutes::records::PlatformCaptureReport, PlatformFailure> platform, const std::filesystem::path& archive_dir,
    RecordingPenConnection connection, CaptureClock clock = {});

// Asks the pen to stop streaming, flushes the part file and closes the link.
std::expected<FinalReport, std::string> stop(std::unique_ptr<RecordingPenCapture> capture);

}  // namespace minutes::recording_pen::capture

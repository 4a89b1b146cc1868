#pragma once
// The audio diagnostic log of a recorded meeting: one JSON object per line in the archive's
// "audio-telemetry.jsonl", written while the meeting is recorded so that audio problems can be
// diagnosed after the fact. Each line carries the schema version, the time, the meeting, the
// session, the audio source, the event and up to five fields of its own, keys in byte order.
// Appending never fails its caller: a line that cannot be written is dropped.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/value.hpp"

namespace minutes::diagnostic {

inline constexpr std::string_view kAudioTelemetryFile = "audio-telemetry.jsonl";

using DiagnosticField = std::pair<std::string, base::json::Value>;

class AudioDiagnosticLog {
 public:
  // The log of `archive_dir`'s telemetry file for one meeting, session and source ("mixed",
  // "microphone", "system_audio" or "recording_pen").
  AudioDiagnosticLog(const std::filesystem::path& archive_dir, std::string meeting_id,
                     std::string session_id, std::string source);

  const std::filesystem::path& path() const { return path_; }

  // Appends one line for `event`; a field named like a fixed key ("source", say) replaces it.
  void record(std::string_view event, std::span<const DiagnosticField> fields = {}) const;
  void record(std::string_view event, std::span<const DiagnosticField> fields,
              std::chrono::system_clock::time_point now) const;
  // The line `record` appends, without its line feed.
  std::string line(std::string_view event, std::span<const DiagnosticField> fields,
                   std::chrono::system_clock::time_point now) const;

 private:
  std::filesystem::path path_;
  std::string meeting_id_;
  std::string session_id_;
  std::string source_;
};

// "2026-12-27T08:00:00.120+00:00": UTC, the offset written out, the fraction in 0, 3, 6 or 9
// digits, the fewest that hold it exactly.
std::string diagnostic_timestamp(std::chrono::system_clock::time_point time);

// The loudness of a chunk of little-endian signed 16-bit PCM (a trailing odd byte ignored): the
// square root of the mean square, 0 to 32768, not normalised; 0 for no samples.
double pcm_rms(std::span<const std::uint8_t> pcm);

}  // namespace minutes::diagnostic

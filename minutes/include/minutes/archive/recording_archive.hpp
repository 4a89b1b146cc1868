#pragma once
// The recording side of a meeting's archive folder: the raw part files the captures append to,
// "manifest.json" (how far the recording got), "audio-manifest.json" (what the part files hold
// once "recording.wav" exists), the upload parts of "recording.wav" in the runtime ledger, and
// the order in which a recording prepares, starts, fails and commits its folder.
//
// Everything here blocks; callers run it on the blocking pool, one recording per folder.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "minutes/records/minutes_reports.hpp"
#include "minutes/archive/recording_assembly.hpp"
#include "minutes/ledger/runtime_ledger.hpp"

namespace minutes::coordinator {

inline constexpr std::string_view kMicrophonePart = "microphone.part.pcm";
inline constexpr std::string_view kSystemAudioPart = "system-audio.part.pcm";
inline constexpr std::string_view kRecordingPenPart = "recording-pen.part.pcm";
inline constexpr std::string_view kRecordingManifest = "manifest.json";
inline constexpr std::string_view kAudioManifest = "audio-manifest.json";
inline constexpr std::string_view kRecordingFile = "recording.wav";

// The content of "manifest.json".
struct ArchiveManifest {
  std::string status;  // "starting", "recording", "failed" or "completed"
  std::string meeting_id;
  std::string stream_id;
  std::string workspace_id;
  std::string workspace_platform;
  std::string organization_id;
  std::string created_at;
  std::string updated_at;
  bool degraded = false;
  std::optional<std::string> degradation_reason;
  std::optional<std::string> error;
  // The final capture report; written only with status "completed".
  std::optional<minutes::records::PlatformCaptureReport> sources;
};

// The manifest's document: pretty-printed, members in their fixed order, without the final
// newline.
std::string archive_manifest_json(const ArchiveManifest& manifest);
// Replaces "manifest.json" of `folder` durably.
std::expected<void, std::string> write_recording_manifest(const std::filesystem::path& folder,
                                                          const ArchiveManifest& manifest);

// What the audio manifest says of one part file, from its size in bytes.
struct SourceMetrics {
  std::string source;  // "microphone", "system_audio" or "recording_pen"
  std::uint64_t captured_bytes = 0;
  std::uint64_t duration_ms = 0;
  std::int64_t drift_ms = 0;
  std::uint64_t gap_bytes = 0;
  friend bool operator==(const SourceMetrics&, const SourceMetrics&) = default;
};
// The metrics of the three part files of `folder` (a size that cannot be read counts 0).
std::array<SourceMetrics, 3> measure_part_files(const std::filesystem::path& folder);
std::string audio_manifest_json(const std::array<SourceMetrics, 3>& metrics);
// Measures the part files and replaces "audio-manifest.json" of `folder` durably.
std::expected<void, std::string> write_audio_manifest(const std::filesystem::path& folder);

// What the archive needs to know of a recording; the identifiers the coordinator may not have
// yet are optional and checked where they are needed.
struct ArchiveRecording {
  std::filesystem::path folder;
  std::optional<std::string> meeting_id;
  std::optional<std::string> stream_id;
  std::optional<std::string> workspace_id;
  std::string workspace_platform;
  std::string subject_key;
  std::optional<std::string> started_at;
  bool degraded = false;
  std::optional<std::string> degradation_reason;
  std::optional<std::string> client_instance_id;
  std::optional<std::int64_t> session_epoch;
};

// Brings the part files an earlier sitting of the meeting left (a stop, a crash, a takeover from
// another run) to one length with silence, so that the next sitting's captures append on the same
// timeline and the next commit holds every sitting. Only a track with samples of its own is
// padded (a half sample cut by a crash goes first): a missing or empty track stays so, and the
// capture that writes its first samples begins it with that length of silence.
// Returns that length in bytes (0 when nothing was recorded before).
std::expected<std::uint64_t, std::string> align_part_files(const std::filesystem::path& folder);

// Creates the folder and keeps the part files of an earlier sitting of the meeting, aligned (an
// older "recording.wav" stays until the next commit replaces it with every sitting), records
// "capture_prepared" and writes the "starting" manifest. The capture session row is not touched.
std::expected<void, std::string> prepare_recording_archive(
    ledger::RuntimeLedger& ledger, const ArchiveRecording& recording,
    std::string_view organization_id, std::chrono::system_clock::time_point now);

// Writes the manifest for `status` and upserts the capture session row to match it.
std::expected<void, std::string> persist_capture_state(
    ledger::RuntimeLedger& ledger, const ArchiveRecording& recording,
    std::string_view organization_id, std::string_view status,
    const std::optional<std::string>& error,
    const std::optional<minutes::records::PlatformCaptureReport>& report,
    std::chrono::system_clock::time_point now);
std::expected<void, std::string> record_capture_event(ledger::RuntimeLedger& ledger,
                                                      std::string_view meeting_id,
                                                      std::string_view stream_id,
                                                      std::string_view event,
                                                      const std::optional<std::string>& detail);
std::expected<void, std::string> mark_capture_started(ledger::RuntimeLedger& ledger,
                                                      const ArchiveRecording& recording,
                                                      std::string_view organization_id,
                                                      std::chrono::system_clock::time_point now);
std::expected<void, std::string> mark_capture_failed(ledger::RuntimeLedger& ledger,
                                                     const ArchiveRecording& recording,
                                                     std::string_view organization_id,
                                                     std::string_view error,
                                                     std::chrono::system_clock::time_point now);

// Registers the 60-second upload parts of the WAV image as "pending" and queues each at once;
// the first ledger failure stops it (parts registered before it stay).
std::expected<void, std::string> register_recording_parts(ledger::RuntimeLedger& ledger,
                                                          std::string_view wav,
                                                          std::string_view meeting_id,
                                                          std::string_view stream_id);

// The final samples of a stopped recording, from the part files of its archive folder (the only
// part of `recording` it uses): the microphone cleaned of the loudspeakers' sound, every track
// brought to a common loudness, and the leading voice track mixed with the system audio under
// per-source gains, a compressor and a soft limiter. Without a canceller (echo cancellation off
// or unavailable) the microphone track is used as it was captured.
std::expected<std::vector<std::int16_t>, std::string> assemble_recording(
    const ArchiveRecording& recording, const archive::OfflineEchoCanceller& echo_canceller = {});

// Commits a stopped recording: assembles its samples, then "recording.wav", its upload parts,
// the audio manifest, the "completed" manifest with the final report, "capture_committed" and
// the folder flush. The first failing step's text is returned after the recording was marked
// failed with it; what earlier steps wrote stays.
std::expected<void, std::string> commit_recording_archive(
    ledger::RuntimeLedger& ledger, const ArchiveRecording& recording,
    std::string_view organization_id, const minutes::records::PlatformCaptureReport& report,
    std::chrono::system_clock::time_point now, const archive::OfflineEchoCanceller& echo_canceller = {});

// Whose recording a recovery may rebuild: the manifest must name the same meeting, workspace,
// platform and organisation.
struct RecoveryOwner {
  std::string meeting_id;
  std::string workspace_id;
  std::string workspace_platform;
  std::string organization_id;
  std::string subject_key;
};

// Brings an archive folder left by an interrupted recording (the process killed, a stop that did
// not finish) to the state a normal stop leaves: "recording.wav" (assembled from the part files
// when it is missing), its upload parts registered and queued, the audio manifest, the manifest
// "completed" and the capture session "completed", then "capture_recovered". True when it rebuilt
// the archive; false when there is no manifest or the archive is already whole (nothing changes).
// What a failing step's predecessors wrote stays; running it again continues.
std::expected<bool, std::string> recover_recording_archive(
    ledger::RuntimeLedger& ledger, const std::filesystem::path& folder, const RecoveryOwner& owner,
    std::chrono::system_clock::time_point now, const archive::OfflineEchoCanceller& echo_canceller = {});
// The same, opening the ledger at `ledger_root` only once the manifest has been read and found to
// be the owner's: a folder without a manifest, or of another owner, never touches the ledger.
std::expected<bool, std::string> recover_recording_archive_at(
    const std::filesystem::path& ledger_root, const std::filesystem::path& folder, const RecoveryOwner& owner,
    std::chrono::system_clock::time_point now, const archive::OfflineEchoCanceller& echo_canceller = {});

// An append-only part file of one capture source. Opening it continues an existing file after
// its last whole sample (a byte left by a capture cut in the middle of a sample is dropped, so the
// samples that follow stay aligned). An append that cannot be written whole is taken back to the
// size before it: the file never ends inside a sample that this writer wrote, and what was
// written before stays.
class PartFileWriter {
 public:
  static std::expected<PartFileWriter, std::string> open(const std::filesystem::path& path);
  PartFileWriter(PartFileWriter&& other) noexcept;
  PartFileWriter& operator=(PartFileWriter&& other) noexcept;
  PartFileWriter(const PartFileWriter&) = delete;
  PartFileWriter& operator=(const PartFileWriter&) = delete;
  ~PartFileWriter();

  std::expected<void, std::string> append(std::span<const std::int16_t> samples);
  // Bytes in the file.
  std::uint64_t size() const { return size_; }

 private:
  PartFileWriter(int fd, std::filesystem::path path, std::uint64_t size)
      : fd_(fd), path_(std::move(path)), size_(size) {}
  int fd_ = -1;
  std::filesystem::path path_;
  std::uint64_t size_ = 0;
};

}  // namespace minutes::coordinator

#pragma once
// The files of the minutes archive: the per-identity folder key, the layout of recording
// archives and pen staging folders, the disk preflight before writing, the durable
// "recording.wav", the WAV image of a mono 16 kHz track, raw 16-bit track files, the upload
// parts of a rebuilt recording, and the purge of expired diagnostic files.
//
// The archive root is the folder "minutes" in the application's data folder:
//   accounts/<subject key>/workspaces/<workspace>/meetings/<meeting>/            a recording
//   accounts/<subject key>/workspaces/<workspace>/recorder-sync/<platform>/<batch>/<file>/
//                                                                               a pen file
// Everything here blocks; callers run it on the blocking pool.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "minutes/ledger/runtime_ledger.hpp"
#include "base/json/value.hpp"

namespace minutes::ledger {

// 64 lower-case hexadecimal digits of the SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);
// The folder key of an identity: the first 16 bytes of the SHA-256 of its text, as 32 digits.
std::string subject_key(std::string_view identity);

// The free space a recording start asks for.
inline constexpr std::uint64_t kRecordingPreflightBytes = 128ull * 1024 * 1024;

// Makes sure `directory` exists and takes a write, and, when its volume can be inspected, that it
// has `required_bytes` free.
LedgerResult<void> disk_preflight(const std::filesystem::path& directory,
                                  std::uint64_t required_bytes);

// The staging folder of one pen file of a sync batch (only the path; nothing is created).
LedgerResult<std::filesystem::path> recorder_sync_file_directory(
    const std::filesystem::path& root, std::string_view identity, std::string_view workspace_id,
    std::string_view workspace_platform, std::string_view batch_id, std::string_view file_id);
LedgerResult<std::filesystem::path> recorder_sync_file_directory_for_subject_key(
    const std::filesystem::path& root, std::string_view subject_key, std::string_view workspace_id,
    std::string_view workspace_platform, std::string_view batch_id, std::string_view file_id);

}  // namespace minutes::ledger

namespace minutes::archive {

// The size of one upload part of a rebuilt recording: 60 s of 16 kHz mono 16-bit audio.
inline constexpr std::uint64_t kRecordingPartBytes = 1'920'000;

// <data folder>/minutes/accounts/<subject key>/workspaces/<workspace>/meetings/<meeting>/recording.wav
// Empty when the workspace or meeting id is not a folder identifier.
std::filesystem::path recording_file_path(const std::filesystem::path& data_dir,
                                          std::string_view identity, std::string_view workspace_id,
                                          std::string_view meeting_id);

// A workspace or meeting id that may become a folder name: 1 to 256 bytes, each an ASCII letter,
// an ASCII digit, "-", ":" or "_".
bool is_folder_identifier(std::string_view id);

// A RIFF/WAVE image of one channel of 16-bit PCM at 16 kHz: a 44-byte header and the samples.
std::string wav_bytes(std::span<const std::int16_t> samples);

// Replaces the file durably: written beside it as "<name>.wav.tmp", flushed, renamed over it.
// The caller flushes the folder with `sync_directory` after it.
std::expected<void, std::string> write_recording(const std::filesystem::path& path,
                                                 std::string_view bytes);
std::expected<void, std::string> sync_directory(const std::filesystem::path& directory);

// The samples of a raw 16-bit little-endian track file; none when there is no such file.
std::expected<std::optional<std::vector<std::int16_t>>, std::string> read_pcm16_track(
    const std::filesystem::path& path);

// Replaces a manifest durably (beside it as "<name>.json.tmp", flushed, renamed, folder flushed),
// pretty-printed with two spaces, members in key order, and a final newline.
std::expected<void, std::string> write_manifest_value(const std::filesystem::path& path,
                                                      const base::json::Value& value);

// The same durable replacement of a manifest already in its JSON form (without the final
// newline, which is added); the typed manifests' writers, whose members keep their own order.
std::expected<void, std::string> write_manifest_text(const std::filesystem::path& path,
                                                     std::string_view document);
// Appends `value` in the manifests' pretty form, nested `depth` levels deep (a whole float
// keeps its ".0").
void append_pretty_json(std::string& out, const base::json::Value& value, int depth);

// The value, or "Minutes recording <label> is missing".
std::expected<std::string, std::string> missing_recording_error(
    const std::optional<std::string>& value, std::string_view label);

// One upload part of a rebuilt "recording.wav".
struct RecoveredRecordingPart {
  std::uint32_t part_number = 0;
  std::uint64_t start_byte = 0;
  std::uint64_t end_byte = 0;
  std::uint64_t byte_length = 0;
  std::string sha256;
  std::uint64_t duration_ms = 0;
  friend bool operator==(const RecoveredRecordingPart&, const RecoveredRecordingPart&) = default;
};
// The parts of a whole WAV image, 60 s each; the first covers the header but does not count it in
// its duration.
std::vector<RecoveredRecordingPart> split_recording_parts(std::string_view image);

}  // namespace minutes::archive

namespace minutes::diagnostic {

// How long the diagnostic files of a completed recording are kept: from
// MINUTES_DIAGNOSTIC_RETENTION_DAYS, 7 days when unset, none when "false", "off" or "0".
std::optional<std::chrono::seconds> retention_from_env();

// Removes the diagnostic files (raw tracks and event logs) of completed recordings that were kept
// for diagnostics and are older than `retention`; the number of files removed.
std::expected<std::uint64_t, std::string> purge_expired(
    const std::filesystem::path& data_dir, std::optional<std::chrono::seconds> retention,
    std::chrono::system_clock::time_point now);

// The purge of the application's start, before any window or recording: with the retention of
// the environment; a failure is logged on `log_target` (the caller's) and start-up goes on.
void purge_expired_at_startup(const std::filesystem::path& data_dir,
                              std::chrono::system_clock::time_point now,
                              std::string_view log_target);

}  // namespace minutes::diagnostic

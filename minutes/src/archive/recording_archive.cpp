/*
 * Takes a recording's folder and its ledger records from preparation to a completed or failed
 * state, and repairs a folder whose recording was interrupted. Preparation evens out the raw part
 * files and writes a "starting" manifest. A commit assembles them into one WAV, registers its
 * upload parts in the ledger, then writes the audio manifest and the "completed" state. Recovery
 * repeats these steps from what the manifest, the part files and the ledger still hold. Folder and
 * ledger are the shared state, and the manifest turns "completed" after the WAV and its parts are
 * in place. PartFileWriter appends the raw samples.
 */
#include "minutes/archive/recording_archive.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>
#include <variant>

#include "minutes/ledger/archive_files.hpp"
#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"

namespace minutes::coordinator {
namespace {

namespace fs = std::filesystem;
using base::json::Value;

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// A JSON object whose members keep the order they were given in.
struct Field;
using Fields = std::vector<Field>;
// One member: a ready leaf value, a nested object or an array of objects. The key is a view, so
// its text has to outlive the Field; the callers here pass string literals.
struct Field {
  std::string_view key;
  std::variant<Value, Fields, std::vector<Fields>> value;
};

void pad(std::string& out, int depth) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void write_fields(std::string& out, const Fields& fields, int depth);

// Writes the value that follows a key, starting on the current line and adding no newline after
// it; the caller puts the comma and line break. `depth` is the level of the line the value starts
// on, so its items go one level deeper and the closing bracket returns to `depth`.
void write_node(std::string& out, const Field& field, int depth) {
  if (const auto* leaf = std::get_if<Value>(&field.value)) {
    archive::append_pretty_json(out, *leaf, depth);
  } else if (const auto* object = std::get_if<Fields>(&field.value)) {
    write_fields(out, *object, depth);
  } else {
    const auto& items = std::get<std::vector<Fields>>(field.value);
    // Without this case an empty list would be spread over two lines with nothing between the
    // brackets.
    if (items.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
      pad(out, depth + 1);
      write_fields(out, items[i], depth + 1);
      out += i + 1 < items.size() ? ",\n" : "\n";
    }
    pad(out, depth);
    out += "]";
  }
}

void write_fields(std::string& out, const Fields& fields, int depth) {
  if (fields.empty()) {
    out += "{}";
    return;
  }
  out += "{\n";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    pad(out, depth + 1);
    base::json::write_string(out, fields[i].key);
    out += ": ";
    write_node(out, fields[i], depth + 1);
    out += i + 1 < fields.size() ? ",\n" : "\n";
  }
  pad(out, depth);
  out += "}";
}

// An absent text becomes null instead of dropping the key, so the manifest has the same set of
// keys in every state.
Value optional_text(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value();
}

// The names are listed whether or not the files exist in the folder.
Value source_files() {
  return Value::array({Value(kMicrophonePart), Value(kSystemAudioPart), Value(kRecordingPenPart)});
}

// JSON has no form for NaN or infinity, so a sample rate that is not finite is written as null.
Fields source_state(const minutes::records::AudioSourceState& s) {
  return {
      {"active", Value(s.active)},
      {"muted", Value(s.muted)},
      {"frames", Value(s.frames)},
      {"sampleRate", std::isfinite(s.sample_rate) ? Value(s.sample_rate) : Value()},
      {"channels", Value(static_cast<std::uint64_t>(s.channels))},
      {"voiceProcessing", s.voice_processing ? Value(*s.voice_processing) : Value()},
      {"voiceProcessingError", optional_text(s.voice_processing_error)},
      {"deviceId", optional_text(s.device_id)},
  };
}

std::string ledger_text(const ledger::LedgerError& error) {
  return error.display();
}

// Meeting, stream, workspace and start time, refused in this order when one is missing.
struct Identity {
  std::string meeting_id, stream_id, workspace_id, started_at;
};
std::expected<Identity, std::string> identity_of(const ArchiveRecording& r) {
  Identity id;
  auto meeting = archive::missing_recording_error(r.meeting_id, "meeting id");
  if (!meeting) return std::unexpected(meeting.error());
  auto stream = archive::missing_recording_error(r.stream_id, "stream id");
  if (!stream) return std::unexpected(stream.error());
  auto workspace = archive::missing_recording_error(r.workspace_id, "workspace id");
  if (!workspace) return std::unexpected(workspace.error());
  auto start = archive::missing_recording_error(r.started_at, "start time");
  if (!start) return std::unexpected(start.error());
  return Identity{std::move(*meeting), std::move(*stream), std::move(*workspace), std::move(*start)};
}

}  // namespace

// ---- manifest.json ----

std::string archive_manifest_json(const ArchiveManifest& m) {
  Value sources;
  // The order here is the order in the file. "sources" has to stay at index 13, because the
  // capture report is put in by that position below; a member inserted before it shifts the index.
  // "recordingFile" is null until the status is "completed", so a reader is not pointed at a WAV
  // that may not have been assembled yet.
  Fields fields{
      {"schemaVersion", Value(4)},
      {"status", Value(m.status)},
      {"meetingId", Value(m.meeting_id)},
      {"streamId", Value(m.stream_id)},
      {"workspaceId", Value(m.workspace_id)},
      {"workspacePlatform", Value(m.workspace_platform)},
      {"organizationId", Value(m.organization_id)},
      {"createdAt", Value(m.created_at)},
      {"updatedAt", Value(m.updated_at)},
      {"recordingFile", m.status == "completed" ? Value(kRecordingFile) : Value()},
      {"degraded", Value(m.degraded)},
      {"degradationReason", optional_text(m.degradation_reason)},
      {"error", optional_text(m.error)},
      {"sources", Value()},
      {"sourceFiles", source_files()},
  };
  // Without a report "sources" stays null, which is what the starting, recording and failed states
  // write.
  if (m.sources) {
    const auto& r = *m.sources;
    fields[13].value = Fields{
        {"microphone", source_state(r.microphone)},
        {"systemAudio", source_state(r.system_audio)},
        {"recordingPen", source_state(r.recording_pen)},
        {"microphoneError", optional_text(r.microphone_error)},
        {"systemAudioError", optional_text(r.system_audio_error)},
        {"recordingPenError", optional_text(r.recording_pen_error)},
    };
  }
  std::string out;
  write_fields(out, fields, 0);
  return out;
}

std::expected<void, std::string> write_recording_manifest(const fs::path& folder,
                                                          const ArchiveManifest& manifest) {
  return archive::write_manifest_text(folder / kRecordingManifest, archive_manifest_json(manifest));
}

// ---- audio-manifest.json ----

std::array<SourceMetrics, 3> measure_part_files(const fs::path& folder) {
  // Sizes are turned into time at 32000 bytes a second: 16000 samples of two bytes on one channel,
  // as the audio manifest declares. A part of 64001 bytes gives 64000 captured bytes, a gap of 1
  // byte and 2000 ms.
  const std::array<std::pair<std::string_view, std::string_view>, 3> sources{{
      {"microphone", kMicrophonePart},
      {"system_audio", kSystemAudioPart},
      {"recording_pen", kRecordingPenPart},
  }};
  std::array<SourceMetrics, 3> metrics;
  std::uint64_t longest = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    std::error_code ec;
    std::uint64_t size = fs::file_size(folder / sources[i].second, ec);
    // file_size returns the largest integer on failure, so a missing part has to be set to zero
    // explicitly; it then shows up as a source with no captured bytes.
    if (ec) size = 0;
    auto& m = metrics[i];
    m.source = std::string(sources[i].first);
    m.captured_bytes = size - size % 2;
    m.gap_bytes = size % 2;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Multiplying before dividing keeps the milliseconds exact. The product is capped at the
    // maximum where it would otherwise wrap around.
    const std::uint64_t millis = m.captured_bytes > kMax / 1000 ? kMax : m.captured_bytes * 1000;
    m.duration_ms = millis / 32000;
    longest = std::max(longest, m.captured_bytes);
  }
  // Drift is how far a source falls short of the longest one, at 32 bytes a millisecond: against
  // 64000 bytes, a source of 60800 has a drift of 100 ms. It is zero for the longest and not
  // negative for the others, and it needs this second pass because the longest is known only after
  // the first.
  for (auto& m : metrics) m.drift_ms = static_cast<std::int64_t>((longest - m.captured_bytes) / 32);
  return metrics;
}

std::string audio_manifest_json(const std::array<SourceMetrics, 3>& metrics) {
  std::vector<Fields> items;
  for (const auto& m : metrics) {
    items.push_back(Fields{
        {"source", Value(m.source)},
        {"capturedBytes", Value(m.captured_bytes)},
        {"durationMs", Value(m.duration_ms)},
        {"driftMs", Value(m.drift_ms)},
        {"gapBytes", Value(m.gap_bytes)},
    });
  }
  // The format and gain values are constants of this manifest, not measurements; the metrics alone
  // depend on the part files.
  const Fields fields{
      {"schemaVersion", Value(1)},
      {"recordingFile", Value(kRecordingFile)},
      {"sampleRate", Value(16000)},
      {"channels", Value(1)},
      {"encoding", Value("pcm_s16le")},
      {"sourceFiles", source_files()},
      {"retainedForDiagnostics", Value(true)},
      {"sourceGains",
       Fields{{"microphone", Value(1.0)}, {"recordingPen", Value(1.0)}, {"systemAudio", Value(0.7)}}},
      {"sourceMetrics", std::move(items)},
  };
  std::string out;
  write_fields(out, fields, 0);
  return out;
}

// The sizes are read from disk at this moment, so call it once the part files have stopped
// growing.
std::expected<void, std::string> write_audio_manifest(const fs::path& folder) {
  return archive::write_manifest_text(folder / kAudioManifest,
                                      audio_manifest_json(measure_part_files(folder)));
}

// ---- the recording's life ----

std::expected<std::uint64_t, std::string> align_part_files(const fs::path& folder) {
  // Works in two passes: the first finds the longest track in whole samples, the second pads the
  // shorter ones with silence, so that the next sitting starts at the same offset in them. With a
  // microphone track of 6400 bytes, a system track of 3201 and an empty pen track, the system
  // track is cut to 3200 and grown to 6400, the pen track stays empty, and 6400 is returned.
  struct Track {
    fs::path path;
    bool exists = false;
    std::uint64_t size = 0;
  };
  std::array<Track, 3> tracks{{{folder / kMicrophonePart}, {folder / kSystemAudioPart},
                               {folder / kRecordingPenPart}}};
  std::uint64_t longest = 0;
  for (auto& t : tracks) {
    struct stat st {};
    if (::stat(t.path.c_str(), &st) != 0) {
      // A track that does not exist is normal and skipped. Another stat failure ends the call
      // before any file is changed, since the second pass has not begun.
      if (errno != ENOENT) return std::unexpected("reset incomplete Minutes track: " + errno_text(errno));
      continue;
    }
    t.exists = true;
    t.size = static_cast<std::uint64_t>(st.st_size);
    longest = std::max(longest, t.size - t.size % 2);
  }
  // No track holds a whole sample, so there is no length to align to and the files are left as
  // they are.
  if (longest == 0) return 0;
  for (auto& t : tracks) {
    // Only a track that holds samples of its own is brought to the longest: a track without any
    // stays without, so that the assembly still tells which track leads (an empty microphone
    // track lets the pen lead). The capture that gives such a track its first samples begins it
    // with the earlier sittings' length of silence.
    const std::uint64_t whole = t.size - t.size % 2;
    // The raw size is compared, not the rounded one: a track one byte over the longest does not
    // match, goes on, and loses its stray byte.
    if (!t.exists || t.size == 0 || t.size == longest) continue;
    // Growing a file with ftruncate fills it with zero bytes, which are silence in signed 16-bit
    // PCM. A track of a single byte has no whole sample; it is cut to nothing and not grown.
    const int fd = ::open(t.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected("reset incomplete Minutes track: " + errno_text(errno));
    // A half sample left by a cut write goes first, so the silence stays on the sample grid.
    const bool done = ::ftruncate(fd, static_cast<off_t>(whole)) == 0 &&
                      (whole == 0 || ::ftruncate(fd, static_cast<off_t>(longest)) == 0);
    // Kept before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!done) return std::unexpected("reset incomplete Minutes track: " + errno_text(error));
  }
  return longest;
}

std::expected<void, std::string> record_capture_event(ledger::RuntimeLedger& ledger,
                                                      std::string_view meeting_id,
                                                      std::string_view stream_id,
                                                      std::string_view event,
                                                      const std::optional<std::string>& detail) {
  auto done = ledger.record_event(std::string(meeting_id), std::string(stream_id),
                                  std::string(event), detail);
  if (!done) return std::unexpected(ledger_text(done.error()));
  return {};
}

// Runs before samples are captured. The identity is checked first, so a recording that lacks an id
// leaves no folder behind, and the tracks are aligned before new samples can be appended to them.
// The manifest comes last, with "createdAt" taken from the recording's start time and "updatedAt"
// from `now`. No capture session row is written here; that begins with mark_capture_started.
std::expected<void, std::string> prepare_recording_archive(
    ledger::RuntimeLedger& ledger, const ArchiveRecording& recording,
    std::string_view organization_id, std::chrono::system_clock::time_point now) {
  auto id = identity_of(recording);
  if (!id) return std::unexpected(id.error());
  if (auto made = base::fs::create_private_dirs(recording.folder); !made) {
    // A zero code means the error carries no system error number, so its own message is used
    // instead.
    const int code = made.error().error_code;
    return std::unexpected("create Minutes archive directory: " +
                           (code != 0 ? std::error_code(code, std::generic_category()).message()
                                      : made.error().message));
  }
  if (auto aligned = align_part_files(recording.folder); !aligned) {
    return std::unexpected(aligned.error());
  }
  if (auto done = record_capture_event(ledger, id->meeting_id, id->stream_id, "capture_prepared",
                                       std::nullopt);
      !done) {
    return done;
  }
  return write_recording_manifest(
      recording.folder,
      ArchiveManifest{"starting", id->meeting_id, id->stream_id, id->workspace_id,
                      recording.workspace_platform, std::string(organization_id), id->started_at,
                      ledger::ledger_timestamp(now), false, std::nullopt, std::nullopt,
                      std::nullopt});
}

// Puts one status into both places, the manifest first and the ledger row second. The two writes
// are not one transaction: when the ledger refuses, the manifest already shows the new status. The
// client instance id and session epoch go to the ledger alone.
std::expected<void, std::string> persist_capture_state(
    ledger::RuntimeLedger& ledger, const ArchiveRecording& recording,
    std::string_view organization_id, std::string_view status,
    const std::optional<std::string>& error,
    const std::optional<minutes::records::PlatformCaptureReport>& report,
    std::chrono::system_clock::time_point now) {
  auto id = identity_of(recording);
  if (!id) return std::unexpected(id.error());
  // Both records are filled by position, and many neighbouring members are strings, so swapping
  // two of them or adding a member in the middle could still compile and store values under the
  // wrong names.
  const ArchiveManifest manifest{std::string(status),         id->meeting_id,
                                 id->stream_id,               id->workspace_id,
                                 recording.workspace_platform, std::string(organization_id),
                                 id->started_at,              ledger::ledger_timestamp(now),
                                 recording.degraded,          recording.degradation_reason,
                                 error,                       report};
  if (auto done = write_recording_manifest(recording.folder, manifest); !done) return done;
  auto done = ledger.upsert_capture_session(ledger::CaptureSessionRecord{
      id->meeting_id, id->stream_id, id->workspace_id, recording.workspace_platform,
      std::string(organization_id), recording.subject_key, id->started_at, std::string(status),
      recording.degraded, recording.degradation_reason, error, recording.client_instance_id,
      recording.session_epoch, std::nullopt});
  if (!done) return std::unexpected(ledger_text(done.error()));
  return {};
}

std::expected<void, std::string> mark_capture_started(ledger::RuntimeLedger& ledger,
                                                      const ArchiveRecording& recording,
                                                      std::string_view organization_id,
                                                      std::chrono::system_clock::time_point now) {
  if (auto done = persist_capture_state(ledger, recording, organization_id, "recording",
                                        std::nullopt, std::nullopt, now);
      !done) {
    return done;
  }
  // The ids can be dereferenced because persist_capture_state has already refused a recording
  // without them. The event's detail is the degradation reason, empty for a recording that has
  // none.
  return record_capture_event(ledger, *recording.meeting_id, *recording.stream_id,
                              "capture_started", recording.degradation_reason);
}

// Replaces the manifest as a whole, so a capture report stored earlier does not survive in
// "sources". The error text is kept in the manifest, the session row and the event. It fails in
// turn when the recording lacks an id.
std::expected<void, std::string> mark_capture_failed(ledger::RuntimeLedger& ledger,
                                                     const ArchiveRecording& recording,
                                                     std::string_view organization_id,
                                                     std::string_view error,
                                                     std::chrono::system_clock::time_point now) {
  if (auto done = persist_capture_state(ledger, recording, organization_id, "failed",
                                        std::string(error), std::nullopt, now);
      !done) {
    return done;
  }
  return record_capture_event(ledger, *recording.meeting_id, *recording.stream_id,
                              "capture_failed", std::string(error));
}

// Cuts the whole WAV into parts and, part by part, registers the byte range, hash and duration
// before queueing the upload. It stops at the first refusal, and the parts before it stay
// registered and queued. Recovery may hand in the same meeting, stream and part numbers again
// after a commit that was cut short. A WAV that splits into no parts succeeds without touching the
// ledger.
std::expected<void, std::string> register_recording_parts(ledger::RuntimeLedger& ledger,
                                                          std::string_view wav,
                                                          std::string_view meeting_id,
                                                          std::string_view stream_id) {
  for (const auto& part : archive::split_recording_parts(wav)) {
    const auto number = static_cast<std::int64_t>(part.part_number);
    auto registered = ledger.register_part(ledger::PartRecord{
        std::string(meeting_id), std::string(stream_id), number,
        static_cast<std::int64_t>(part.start_byte), static_cast<std::int64_t>(part.end_byte),
        static_cast<std::int64_t>(part.byte_length), part.sha256,
        static_cast<std::int64_t>(part.duration_ms), "pending"});
    if (!registered) return std::unexpected(ledger_text(registered.error()));
    auto queued =
        ledger.enqueue_upload(std::string(meeting_id), std::string(stream_id), number, std::nullopt);
    if (!queued) return std::unexpected(ledger_text(queued.error()));
  }
  return {};
}

// The order of the steps matters to recovery: the WAV, the ledger parts and the audio manifest
// come before the "completed" status, so a process that dies earlier leaves a manifest that
// recovery does not take for a whole archive.
std::expected<void, std::string> commit_recording_archive(
    ledger::RuntimeLedger& ledger, const ArchiveRecording& recording,
    std::string_view organization_id, const minutes::records::PlatformCaptureReport& report,
    std::chrono::system_clock::time_point now, const archive::OfflineEchoCanceller& echo_canceller) {
  // The steps sit in one lambda so that a failure in any of them reaches the single place below
  // that marks the capture as failed.
  auto steps = [&]() -> std::expected<void, std::string> {
    auto samples = assemble_recording(recording, echo_canceller);
    if (!samples) return std::unexpected(samples.error());
    const std::string wav = archive::wav_bytes(*samples);
    if (auto done = archive::write_recording(recording.folder / kRecordingFile, wav); !done) {
      return done;
    }
    // Checked after the WAV is written: a recording without ids fails here, but its assembled
    // audio is already in the folder.
    auto meeting = archive::missing_recording_error(recording.meeting_id, "meeting id");
    if (!meeting) return std::unexpected(meeting.error());
    auto stream = archive::missing_recording_error(recording.stream_id, "stream id");
    if (!stream) return std::unexpected(stream.error());
    if (auto done = register_recording_parts(ledger, wav, *meeting, *stream); !done) return done;
    if (auto done = write_audio_manifest(recording.folder); !done) return done;
    if (auto done = persist_capture_state(ledger, recording, organization_id, "completed",
                                          std::nullopt, report, now);
        !done) {
      return done;
    }
    if (auto done = record_capture_event(ledger, *meeting, *stream, "capture_committed",
                                         std::nullopt);
        !done) {
      return done;
    }
    return archive::sync_directory(recording.folder);
  };
  auto done = steps();
  // This also covers a failure after "completed" was stored, such as in the event or the directory
  // sync: the status is then overwritten with "failed".
  if (!done) {
    // The failure the caller sees is the step's; marking may fail too, for the same cause.
    (void)mark_capture_failed(ledger, recording, organization_id, done.error(), now);
  }
  return done;
}

// ---- recovery of an interrupted recording ----

namespace {

// An empty file gives an empty string. A file that cannot be opened gives an error, because the
// stream then fails without having reached its end.
std::expected<std::string, std::string> read_whole(const fs::path& path, std::string_view what) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    return std::unexpected(fmt::format("read {}: {}", what, errno_text(errno)));
  }
  return bytes;
}

// Gives null both for an absent key and for a value that is not a string, so callers refuse the
// two alike. The pointer leads into `object` and should not be used after that object changes.
const base::json::String* text_member(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  return v ? v->as_string() : nullptr;
}

}  // namespace

namespace {

using LedgerOpener = std::function<std::expected<ledger::RuntimeLedger*, std::string>()>;

// Returns true when the archive was rebuilt and false when there was nothing to do: no manifest,
// or an archive already whole. The ledger is asked for through a callback, after the manifest has
// been read and matched to the owner, so a folder refused before that does not cause a ledger to
// be opened.
std::expected<bool, std::string> recover_with(const LedgerOpener& open_ledger, const fs::path& folder,
                                              const RecoveryOwner& owner,
                                              std::chrono::system_clock::time_point now,
                                              const archive::OfflineEchoCanceller& echo_canceller) {
  const fs::path manifest_path = folder / kRecordingManifest;
  std::error_code ec;
  // The error code is not examined, so a manifest whose existence cannot be determined also counts
  // as nothing to recover.
  if (!fs::exists(manifest_path, ec)) return false;
  auto text = read_whole(manifest_path, "Minutes recovery manifest");
  if (!text) return std::unexpected(text.error());
  auto parsed = base::json::parse(*text);
  if (!parsed || !parsed->is_object()) {
    return std::unexpected("parse Minutes recovery manifest: " +
                           (parsed ? std::string("not an object") : parsed.error().message));
  }
  Value manifest = std::move(*parsed);
  const auto* meeting = text_member(manifest, "meetingId");
  const auto* stream = text_member(manifest, "streamId");
  const auto* workspace = text_member(manifest, "workspaceId");
  const auto* platform = text_member(manifest, "workspacePlatform");
  const auto* organization = text_member(manifest, "organizationId");
  const auto* status = text_member(manifest, "status");
  const auto* created = text_member(manifest, "createdAt");
  if (!meeting || !stream || !workspace || !platform || !organization || !status || !created) {
    return std::unexpected(std::string("parse Minutes recovery manifest: a required member is missing"));
  }
  // Optional members of the wrong type make the manifest unreadable, as a missing one would.
  const Value* degraded_value = manifest.find("degraded");
  // A missing "degraded" counts as false, but one that is present has to be a boolean; even null
  // is refused.
  if (degraded_value && !degraded_value->as_bool()) {
    return std::unexpected(std::string("parse Minutes recovery manifest: degraded is not a boolean"));
  }
  const bool degraded = degraded_value && *degraded_value->as_bool();
  const Value* reason_value = manifest.find("degradationReason");
  if (reason_value && !reason_value->is_null() && !reason_value->as_string()) {
    return std::unexpected(
        std::string("parse Minutes recovery manifest: degradationReason is not a string or null"));
  }
  const std::optional<std::string> degradation_reason =
      reason_value && reason_value->as_string() ? std::optional<std::string>(*reason_value->as_string())
                                                : std::nullopt;
  // The stream id is not compared, since the owner has none to offer; it is taken from the
  // manifest. The owner's subject key is not in the manifest either and is used later for the
  // ledger row.
  if (*meeting != owner.meeting_id || *workspace != owner.workspace_id ||
      *platform != owner.workspace_platform || *organization != owner.organization_id) {
    return std::unexpected(std::string("Minutes recovery archive identity does not match the active session"));
  }
  // Copied because the pointers lead into `manifest`, which is changed further down. `status` is
  // not copied, so it has to be read before the first set call.
  const std::string meeting_id = *meeting, stream_id = *stream, started_at = *created;

  auto opened = open_ledger();
  if (!opened) return std::unexpected(opened.error());
  ledger::RuntimeLedger& ledger = **opened;
  auto declared = ledger.capture_session_final_declaration(meeting_id);
  if (!declared) return std::unexpected(ledger_text(declared.error()));
  const fs::path wav_path = folder / kRecordingFile;
  std::optional<std::string> wav;
  if (fs::is_regular_file(wav_path, ec)) {
    auto read = read_whole(wav_path, "Minutes recording archive");
    if (!read) return std::unexpected(read.error());
    wav = std::move(*read);
  }
  // The upsert below writes the lease columns too, so the current lease is read first and passed
  // back in; otherwise the row would be written without its client instance and epoch.
  auto lease = [&]() -> std::expected<std::optional<ledger::CaptureSessionLease>, std::string> {
    auto read = ledger.capture_session_lease(meeting_id);
    if (!read) return std::unexpected(ledger_text(read.error()));
    return std::move(*read);
  };
  // The capture session as a stop leaves it, keeping the recording's lease.
  auto mark_completed = [&](const std::optional<ledger::CaptureSessionLease>& held)
      -> std::expected<void, std::string> {
    auto upserted = ledger.upsert_capture_session(ledger::CaptureSessionRecord{
        meeting_id, stream_id, owner.workspace_id, owner.workspace_platform, owner.organization_id,
        owner.subject_key, started_at, "completed", degraded, degradation_reason, std::nullopt,
        held ? std::optional<std::string>(held->client_instance_id) : std::nullopt,
        held ? std::optional<std::int64_t>(held->session_epoch) : std::nullopt, std::nullopt});
    if (!upserted) return std::unexpected(ledger_text(upserted.error()));
    return {};
  };
  // Whole means that the manifest says "completed", the WAV exists and it matches the final
  // declaration in part count, total bytes and summed duration. Parts of 60000, 60000 and 12500
  // ms, for example, need a declared duration of 132500. Hashes are not compared. Without a
  // declaration the steps below run even for a completed manifest.
  if (*status == "completed" && wav && *declared) {
    const auto plan = archive::split_recording_parts(*wav);
    std::int64_t duration = 0;
    for (const auto& p : plan) duration += static_cast<std::int64_t>(p.duration_ms);
    if (static_cast<std::int64_t>(plan.size()) == (*declared)->part_count &&
        static_cast<std::int64_t>(wav->size()) == (*declared)->byte_total &&
        duration == (*declared)->duration_ms) {
      // A whole archive is left exactly as it is.
      return false;
    }
  }
  auto held = lease();
  if (!held) return std::unexpected(held.error());
  // A WAV already in the folder is kept as it stands, even when it disagrees with the declaration.
  // Only a missing one is assembled again, from the part files, with nothing but the folder filled
  // in.
  if (!wav) {
    ArchiveRecording interrupted;
    interrupted.folder = folder;
    auto samples = assemble_recording(interrupted, echo_canceller);
    if (!samples) return std::unexpected(samples.error());
    wav = archive::wav_bytes(*samples);
    if (auto done = archive::write_recording(wav_path, *wav); !done) return std::unexpected(done.error());
  }
  // Stops before the ledger and the manifest are changed. A WAV assembled just above has been
  // written by then and stays in the folder.
  if (archive::split_recording_parts(*wav).empty()) {
    return std::unexpected(std::string("Minutes recovery archive contains no audio"));
  }
  if (auto done = register_recording_parts(ledger, *wav, meeting_id, stream_id); !done) {
    return std::unexpected(done.error());
  }
  if (auto done = write_audio_manifest(folder); !done) return std::unexpected(done.error());
  // Changes these four members in the parsed object and writes it back, so the remaining ones,
  // such as "sources" and "degraded", keep what the interrupted recording stored. It comes after
  // the parts and the audio manifest, so a failure in those leaves the old status in the file.
  manifest.set("status", Value(std::string("completed")));
  manifest.set("updatedAt", Value(ledger::ledger_timestamp(now)));
  manifest.set("recordingFile", Value(std::string(kRecordingFile)));
  manifest.set("error", Value());
  if (auto done = archive::write_manifest_value(manifest_path, manifest); !done) {
    return std::unexpected(done.error());
  }
  if (auto done = mark_completed(*held); !done) return std::unexpected(done.error());
  if (auto done = record_capture_event(ledger, meeting_id, stream_id, "capture_recovered", std::nullopt);
      !done) {
    return std::unexpected(done.error());
  }
  if (auto done = archive::sync_directory(folder); !done) return std::unexpected(done.error());
  return true;
}

}  // namespace

// Lends a ledger the caller already has open; the caller keeps ownership.
std::expected<bool, std::string> recover_recording_archive(
    ledger::RuntimeLedger& ledger, const fs::path& folder, const RecoveryOwner& owner,
    std::chrono::system_clock::time_point now, const archive::OfflineEchoCanceller& echo_canceller) {
  return recover_with([&ledger]() -> std::expected<ledger::RuntimeLedger*, std::string> { return &ledger; },
                      folder, owner, now, echo_canceller);
}

std::expected<bool, std::string> recover_recording_archive_at(
    const fs::path& ledger_root, const fs::path& folder, const RecoveryOwner& owner,
    std::chrono::system_clock::time_point now, const archive::OfflineEchoCanceller& echo_canceller) {
  // Owns the ledger for the whole call: the callback fills it and returns a pointer into it, so it
  // has to outlive recover_with. It stays empty when the folder is refused or has no manifest.
  std::optional<ledger::RuntimeLedger> opened;
  return recover_with(
      [&]() -> std::expected<ledger::RuntimeLedger*, std::string> {
        auto ledger = ledger::RuntimeLedger::open(ledger_root);
        if (!ledger) return std::unexpected(ledger_text(ledger.error()));
        opened.emplace(std::move(*ledger));
        return &*opened;
      },
      folder, owner, now, echo_canceller);
}

// ---- part files ----

std::expected<PartFileWriter, std::string> PartFileWriter::open(const fs::path& path) {
  // Existing samples are kept and new ones go to the end, so a later sitting continues the track
  // that align_part_files has padded. A new file is readable and writable by its owner alone.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    return std::unexpected(fmt::format("open Minutes track {}: {}", path.string(), errno_text(errno)));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(fmt::format("open Minutes track {}: {}", path.string(), errno_text(error)));
  }
  auto size = static_cast<std::uint64_t>(st.st_size);
  // An odd size means a write was cut in the middle of a sample. Dropping the last byte, 3201 to
  // 3200 for instance, keeps the following samples from being read shifted by one byte.
  if (size % 2 != 0) {
    if (::ftruncate(fd, static_cast<off_t>(size - 1)) != 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(
          fmt::format("open Minutes track {}: {}", path.string(), errno_text(error)));
    }
    --size;
  }
  // The size is read once and then counted by append, so nothing else should resize the file while
  // the writer is open: a failed append cuts the file back to this count.
  return PartFileWriter(fd, path, size);
}

// The source is left with -1, which its destructor skips, so the descriptor is closed once.
PartFileWriter::PartFileWriter(PartFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), size_(other.size_) {}

PartFileWriter& PartFileWriter::operator=(PartFileWriter&& other) noexcept {
  // Without this check a self-move would close the descriptor it is about to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    size_ = other.size_;
  }
  return *this;
}

PartFileWriter::~PartFileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

// Stores samples low byte first whatever the machine's byte order: -2 is 0xFFFE and becomes FE FF.
// An append succeeds in full or is rolled back and reported; an empty span writes nothing and
// succeeds.
std::expected<void, std::string> PartFileWriter::append(std::span<const std::int16_t> samples) {
  std::string bytes;
  bytes.reserve(samples.size() * 2);
  for (std::int16_t s : samples) {
    const auto u = static_cast<std::uint16_t>(s);
    bytes.push_back(static_cast<char>(u & 0xff));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  std::string_view rest = bytes;
  // write may take fewer bytes than offered, so the loop goes on with the rest, and a call
  // interrupted by a signal is repeated.
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so it is reported as an I/O error rather than retried
      // without end. The code is saved before ftruncate can change it.
      const int error = n == 0 ? EIO : errno;
      // Takes the partial append back so the track ends on the last whole write.
      (void)::ftruncate(fd_, static_cast<off_t>(size_));
      return std::unexpected(
          fmt::format("write Minutes track {}: {}", path_.string(), errno_text(error)));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Advanced after the last byte is written, so during an append it still holds the length to fall
  // back to.
  size_ += bytes.size();
  return {};
}

}  // namespace minutes::coordinator

/*
 * Does the file work behind meeting archives: checks that a folder can take data, builds account
 * and workspace paths, encodes and reads 16-bit audio, replaces files durably and purges expired
 * diagnostics. Recordings and manifests are written under a temporary name beside the target,
 * synced and then renamed over it, so a reader of the target finds the old content or the complete
 * new one. The startup purge takes its retention from the environment, walks the accounts tree and
 * updates a purged archive's audio manifest through the same manifest writer. Failures come back
 * as values, and the startup purge logs them.
 */
#include "minutes/ledger/archive_files.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <system_error>
#include <thread>

#include "base/crypto/bytes.hpp"
#include "base/crypto/sha256.hpp"
#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "base/log/log.hpp"
#include "base/text/text.hpp"

namespace minutes {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kLog = "minutes::archive";

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Forces a file's data to stable storage, again after an interruption. (fsync is what Linux
// offers for "flush through the drive's cache": on file systems with write barriers it does.)
bool full_sync(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Owns one descriptor and closes it at the end of its scope, which covers the early error returns.
// Copying is deleted because two owners would close the same number twice, and by then it could
// belong to another file.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Writes all of `bytes`; a write that takes nothing counts as a failure.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 doesn't set errno, but the callers build their message from it, so
      // a definite error is put there.
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One attempt of the write probe: the failure text, or none.
std::optional<std::string> probe_once(const fs::path& directory) {
  const fs::path probe = directory / ".minutes-write-probe";
  {
    Fd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) return "open write probe: " + errno_text(errno);
    // A successful open doesn't show that there is room for data, so a few bytes are written and
    // forced to storage.
    if (!write_all(fd.get(), "minutes") || !full_sync(fd.get())) {
      return "sync write probe: " + errno_text(errno);
    }
  }
  if (::unlink(probe.c_str()) != 0) return "remove write probe: " + errno_text(errno);
  return std::nullopt;
}

void pause_50ms() {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Puts the low byte first whatever the host's byte order, as WAV requires: 0x1234 becomes 34 12.
void put_le16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
void put_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// ---- RFC 3339 ----

bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  // Reads exactly n decimal digits from position `at`. The length test comes first, so a short
  // string fails instead of being read past its end. After a false return `out` may hold a partial
  // number and must not be used.
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// "2025-03-04T05:06:07[.fraction](Z|+hh:mm|-hh:mm)", "t" and "z" accepted too.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The size test stands before the first direct index and covers the ones after it: 19 characters
  // of date and time plus at least one for the zone.
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) ||
      s[7] != '-' || !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') ||
      !digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  std::size_t at = 19;
  std::int64_t nanos = 0;
  if (at < s.size() && s[at] == '.') {
    ++at;
    std::size_t n = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      // Digits past the ninth are read but dropped, since nanoseconds can't hold them. The loop
      // below pads a short fraction, so ".5" becomes 500,000,000.
      if (n < 9) nanos = nanos * 10 + (s[at] - '0');
      ++n;
      ++at;
    }
    if (n == 0) return std::nullopt;
    for (std::size_t i = n; i < 9; ++i) nanos *= 10;
  }
  int offset_minutes = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int oh, om;
    // `at + 3 >= s.size()` guards the look at the colon, because the first digits() call vouches
    // for positions up to at + 2 and no further.
    if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' ||
        !digits(s, at + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    // The offset is subtracted from the local time later on to reach UTC: "-05:30" gives -330, so
    // 10:00-05:30 becomes 15:30 UTC.
    offset_minutes = (oh * 60 + om) * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  // Text left over after the zone makes the whole timestamp invalid.
  if (at != s.size()) return std::nullopt;
  using namespace std::chrono;
  const year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                           std::chrono::day{static_cast<unsigned>(day)}};
  // ymd.ok() rejects dates such as 30 February. Second 60 is let through for leap seconds and
  // rolls over, so 23:59:60 becomes 00:00:00 of the next day.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  auto t = sys_days{ymd} + hours{hour} + std::chrono::minutes{minute} + seconds{second} -
           std::chrono::minutes{offset_minutes};
  return time_point_cast<system_clock::duration>(t) +
         duration_cast<system_clock::duration>(nanoseconds{nanos});
}

// ---- the manifests' JSON form ----

void pretty(std::string& out, const base::json::Value& v, int depth) {
  using K = base::json::Kind;
  // Indentation is two spaces per level. A value starts at the current end of `out` without
  // padding of its own, since the enclosing container has already written the padding or the key;
  // the closing bracket goes back to the container's own level.
  const std::string pad(static_cast<std::size_t>(depth + 1) * 2, ' ');
  const std::string close_pad(static_cast<std::size_t>(depth) * 2, ' ');
  switch (v.kind()) {
    case K::Array: {
      const auto& items = *v.as_array();
      if (items.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (std::size_t i = 0; i < items.size(); ++i) {
        out += pad;
        pretty(out, items[i], depth + 1);
        out += i + 1 < items.size() ? ",\n" : "\n";
      }
      out += close_pad + "]";
      return;
    }
    case K::Object: {
      const auto& members = *v.as_object();
      if (members.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      for (std::size_t i = 0; i < members.size(); ++i) {
        out += pad;
        base::json::write_string(out, members[i].key);
        out += ": ";
        pretty(out, members[i].value, depth + 1);
        out += i + 1 < members.size() ? ",\n" : "\n";
      }
      out += close_pad + "}";
      return;
    }
    case K::F64: {
      // `out` already holds earlier text, so the search for a point or exponent must start where
      // this number begins.
      const std::size_t start = out.size();
      base::json::write_f64(out, *v.as_f64());
      // A whole number keeps its ".0", as the manifests' writers put it.
      if (out.find_first_of(".eE", start) == std::string::npos) out += ".0";
      return;
    }
    default:
      base::json::write_value(out, v);
  }
}

}  // namespace

// ---- ledger-side helpers ----

namespace ledger {

std::string sha256_hex(std::string_view bytes) {
  return base::crypto::sha256_hex(base::crypto::ByteView(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Takes the first 32 of the 64 hex digits of the identity's SHA-256. The key names the account
// folder, so changing the hash or the length would make existing archives unreachable under their
// identity.
std::string subject_key(std::string_view identity) {
  return sha256_hex(identity).substr(0, 32);
}

// Creates the folder, proves it writable with the probe, then compares the free space with
// required_bytes. If the free space can't be determined, a warning is logged and the check passes;
// a measured shortage is an error.
LedgerResult<void> disk_preflight(const std::filesystem::path& directory,
                                  std::uint64_t required_bytes) {
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (ec) return std::unexpected(LedgerError::io("create archive directory: " + ec.message()));

  auto failure = probe_once(directory);
  if (failure) {
    // One more attempt after a short wait keeps a passing failure from refusing the folder. The
    // second failure's text is the one reported.
    pause_50ms();
    failure = probe_once(directory);
    if (failure) return std::unexpected(LedgerError::io(*failure));
  }

  const std::string& native = directory.native();
  std::optional<std::string> skipped;
  struct statvfs stats {};
  // c_str() would end at the NUL, and statvfs would then measure a different path.
  if (native.find('\0') != std::string::npos) {
    skipped = "archive path contains NUL";
  } else if (::statvfs(native.c_str(), &stats) != 0) {
    pause_50ms();
    if (::statvfs(native.c_str(), &stats) != 0) {
      skipped = "statvfs failed: " + errno_text(errno);
      pause_50ms();
    }
  }
  if (skipped) {
    base::log::warn(kLog, "Minutes disk preflight skipped free-space check",
                    {{"directory", std::string_view(native)}, {"error", std::string_view(*skipped)}});
    return {};
  }
  // f_bavail, the blocks open to unprivileged users, is counted in f_frsize units: 1,000 blocks of
  // 4,096 bytes are 4,096,000 bytes. f_bsize stands in when f_frsize is 0.
  const std::uint64_t fragment = stats.f_frsize != 0 ? stats.f_frsize : stats.f_bsize;
  const std::uint64_t blocks = stats.f_bavail;
  std::uint64_t available = std::numeric_limits<std::uint64_t>::max();
  // Dividing the maximum tests for overflow without causing one. A product that wouldn't fit
  // leaves `available` at the maximum, and the zero test comes first to avoid a division by zero.
  if (fragment == 0 || blocks <= std::numeric_limits<std::uint64_t>::max() / fragment) {
    available = blocks * fragment;
  }
  if (available < required_bytes) {
    return std::unexpected(LedgerError::insufficient_space(required_bytes, available));
  }
  return {};
}

LedgerResult<std::filesystem::path> recorder_sync_file_directory(
    const std::filesystem::path& root, std::string_view identity, std::string_view workspace_id,
    std::string_view workspace_platform, std::string_view batch_id, std::string_view file_id) {
  return recorder_sync_file_directory_for_subject_key(root, subject_key(identity), workspace_id,
                                                      workspace_platform, batch_id, file_id);
}

// Checks the four ids in turn and returns the first error, before a path is built from them.
// subject_key goes into the path as given, so it must already have the form that the subject_key
// function makes.
LedgerResult<std::filesystem::path> recorder_sync_file_directory_for_subject_key(
    const std::filesystem::path& root, std::string_view subject_key, std::string_view workspace_id,
    std::string_view workspace_platform, std::string_view batch_id, std::string_view file_id) {
  if (auto v = validate_sync_component(workspace_id, "workspace id"); !v) return std::unexpected(v.error());
  if (auto v = validate_sync_component(workspace_platform, "workspace platform"); !v) {
    return std::unexpected(v.error());
  }
  if (auto v = validate_sync_component(batch_id, "sync batch id"); !v) return std::unexpected(v.error());
  if (auto v = validate_sync_component(file_id, "sync file id"); !v) return std::unexpected(v.error());
  return root / "accounts" / std::string(subject_key) / "workspaces" / std::string(workspace_id) /
         "recorder-sync" / std::string(workspace_platform) / std::string(batch_id) /
         std::string(file_id);
}

}  // namespace ledger

// ---- archive helpers ----

namespace archive {

// An id that fails the check yields an empty path, so callers have to test for that before using
// the result.
std::filesystem::path recording_file_path(const std::filesystem::path& data_dir,
                                          std::string_view identity, std::string_view workspace_id,
                                          std::string_view meeting_id) {
  if (!is_folder_identifier(workspace_id) || !is_folder_identifier(meeting_id)) return {};
  return data_dir / "minutes" / "accounts" / ledger::subject_key(identity) / "workspaces" /
         std::string(workspace_id) / "meetings" / std::string(meeting_id) / "recording.wav";
}

// Accepts 1 to 256 bytes of ASCII letters, digits, '-', ':' and '_'. Without '/' and '.', an id
// stays a single folder name and can't be "..".
bool is_folder_identifier(std::string_view id) {
  if (id.empty() || id.size() > 256) return false;
  return std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == ':' || c == '_';
  });
}

// Builds a complete mono, 16 kHz, 16-bit WAV image: a 44-byte header followed by the samples. One
// second is 16,000 samples, so 32,000 data bytes and 32,044 bytes in all.
std::string wav_bytes(std::span<const std::int16_t> samples) {
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out;
  out.reserve(44 + samples.size() * 2);
  out += "RIFF";
  // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36.
  put_le32(out, data + 36);
  out += "WAVEfmt ";
  // The format chunk in order: its length of 16, PCM, one channel, the sample rate, bytes per
  // second (16,000 × 2), bytes per frame and bits per sample. A change to one of the rate or width
  // fields has to be carried into the others.
  put_le32(out, 16);
  put_le16(out, 1);
  put_le16(out, 1);
  put_le32(out, 16000);
  put_le32(out, 32000);
  put_le16(out, 2);
  put_le16(out, 16);
  out += "data";
  put_le32(out, data);
  for (std::int16_t s : samples) put_le16(out, static_cast<std::uint16_t>(s));
  return out;
}

// Expects the parent folder to exist and doesn't sync it; sync_directory is what makes the rename
// itself durable.
std::expected<void, std::string> write_recording(const std::filesystem::path& path,
                                                 std::string_view bytes) {
  fs::path temp = path;
  // The temporary file sits in the target's folder, as in recording.wav.tmp for recording.wav,
  // because rename can't move a file across file systems.
  temp.replace_extension("wav.tmp");
  {
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd || !write_all(fd.get(), bytes)) {
      return std::unexpected("write Minutes recording: " + errno_text(errno));
    }
  }
  {
    // fsync works on the file rather than on one descriptor's writes, so a fresh read-only
    // descriptor will do. It has to succeed before the rename, or a crash could leave the final
    // name on incomplete data.
    Fd fd(::open(temp.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || !full_sync(fd.get())) {
      return std::unexpected("sync Minutes recording: " + errno_text(errno));
    }
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    return std::unexpected("commit Minutes recording: " + errno_text(errno));
  }
  return {};
}

// Syncing a file doesn't cover its directory entry, so a new or renamed file needs this step to
// keep its name after a power loss.
std::expected<void, std::string> sync_directory(const std::filesystem::path& directory) {
  Fd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd || !full_sync(fd.get())) {
    return std::unexpected("sync Minutes archive directory: " + errno_text(errno));
  }
  return {};
}

// Tells three outcomes apart: a track that isn't there gives success with an empty optional, an
// empty file gives an empty vector, and a read failure or an odd byte count gives an error.
std::expected<std::optional<std::vector<std::int16_t>>, std::string> read_pcm16_track(
    const std::filesystem::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  if (ec || !fs::exists(path, ec)) return std::optional<std::vector<std::int16_t>>();
  auto bytes = base::fs::read_file(path);
  if (!bytes) {
    return std::unexpected(fmt::format("read Minutes track {}: {}", path.string(), bytes.error().message));
  }
  if (bytes->size() % 2 != 0) {
    return std::unexpected(
        fmt::format("Minutes track has a truncated PCM16 sample: {}", path.string()));
  }
  std::vector<std::int16_t> samples(bytes->size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The casts to uint8_t keep a byte of 0x80 or more from being sign-extended and spoiling the
    // combined value.
    const auto lo = static_cast<std::uint8_t>((*bytes)[2 * i]);
    const auto hi = static_cast<std::uint8_t>((*bytes)[2 * i + 1]);
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
  }
  return std::optional<std::vector<std::int16_t>>(std::move(samples));
}

// Unwraps a value that must be present: returns it unchanged, or an error that names the absent
// item by its label.
std::expected<std::string, std::string> missing_recording_error(
    const std::optional<std::string>& value, std::string_view label) {
  if (value) return *value;
  return std::unexpected(fmt::format("Minutes recording {} is missing", label));
}

// Cuts a WAV image into consecutive parts of at most kRecordingPartBytes, numbered from 1, each
// with its byte range, SHA-256 and duration in milliseconds. An image of 44 bytes or fewer has no
// audio and gives no parts.
std::vector<RecoveredRecordingPart> split_recording_parts(std::string_view image) {
  std::vector<RecoveredRecordingPart> parts;
  if (image.size() <= 44) return parts;
  std::uint64_t start = 0;
  std::uint32_t number = 1;
  for (;;) {
    const std::uint64_t end = std::min<std::uint64_t>(start + kRecordingPartBytes, image.size());
    const std::uint64_t length = end - start;
    // The header sits in part 1 and doesn't count as audio. At 32,000 bytes a second, a first part
    // of 64,044 bytes holds 64,000 bytes of sound, or 2,000 ms.
    const std::uint64_t audio = number == 1 ? (length > 44 ? length - 44 : 0) : length;
    parts.push_back(RecoveredRecordingPart{
        number, start, end, length,
        ledger::sha256_hex(image.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length))),
        audio * 1000 / 32000});
    // With >= an image that ends exactly on a part boundary stops here instead of adding an empty
    // part.
    if (start + kRecordingPartBytes >= image.size()) break;
    start = end;
    ++number;
  }
  return parts;
}

void append_pretty_json(std::string& out, const base::json::Value& value, int depth) {
  pretty(out, value, depth);
}

// Replaces a manifest durably with the JSON form the archive's manifests use.
std::expected<void, std::string> write_manifest_value(const std::filesystem::path& path,
                                                      const base::json::Value& value) {
  std::string text;
  pretty(text, value, 0);
  return write_manifest_text(path, text);
}

// Writes the document and a final newline to a temporary file, syncs it, renames it over the
// target and syncs the folder. An error from that last step comes after the rename, so the new
// manifest is already visible then.
std::expected<void, std::string> write_manifest_text(const std::filesystem::path& path,
                                                     std::string_view document) {
  // The folder is needed for the sync at the end, so a bare file name is refused before anything
  // is written.
  if (!path.has_parent_path()) return std::unexpected("Minutes manifest has no parent directory");
  fs::path temp = path;
  temp.replace_extension("json.tmp");
  {
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) return std::unexpected("create Minutes manifest: " + errno_text(errno));
    if (!write_all(fd.get(), document) || !write_all(fd.get(), "\n")) {
      return std::unexpected("write Minutes manifest: " + errno_text(errno));
    }
    if (!full_sync(fd.get())) return std::unexpected("sync Minutes manifest: " + errno_text(errno));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    return std::unexpected("commit Minutes manifest: " + errno_text(errno));
  }
  return sync_directory(path.parent_path());
}

}  // namespace archive

// ---- diagnostics purge ----

namespace diagnostic {
namespace {

constexpr std::chrono::seconds kDefaultRetention{7 * 86400};

// An unreadable file and invalid JSON give the same empty result, which purge_archive treats as a
// reason to leave the archive alone.
std::optional<base::json::Value> read_json(const fs::path& path) {
  auto text = base::fs::read_file(path);
  if (!text) return std::nullopt;
  auto value = base::json::parse(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Deletes the diagnostic files of one archive if it is completed, old enough and still marked as
// retaining them. Missing or odd manifest data counts as not eligible and returns success, so
// doubt leads to keeping the files.
std::expected<void, std::string> purge_archive(const fs::path& archive,
                                               std::chrono::system_clock::time_point now,
                                               std::chrono::seconds retention,
                                               std::uint64_t& removed) {
  auto manifest = read_json(archive / "manifest.json");
  if (!manifest || !manifest->is_object()) return {};
  const auto* status = manifest->find("status");
  if (!status || !status->is_string() || *status->as_string() != "completed") return {};
  const auto* updated = manifest->find("updatedAt");
  if (!updated || !updated->is_string()) return {};
  auto updated_at = parse_rfc3339(*updated->as_string());
  // The age is measured from the manifest's updatedAt. With seven days of retention, an archive
  // updated six days ago stays and one updated exactly seven days ago goes on to the next check.
  if (!updated_at || now - *updated_at < retention) return {};
  auto audio = read_json(archive / "audio-manifest.json");
  if (!audio || !audio->is_object()) return {};
  const auto* retained = audio->find("retainedForDiagnostics");
  if (!retained || !retained->is_bool() || !*retained->as_bool()) return {};
  for (const char* name : {"microphone.part.pcm", "system-audio.part.pcm",
                           "recording-pen.part.pcm", "audio-telemetry.jsonl",
                           "source-events.jsonl"}) {
    const fs::path file = archive / name;
    std::error_code ec;
    (void)fs::symlink_status(file, ec);
    // symlink_status looks at the entry itself, so a link is removed as a link and its target
    // stays. Absent files are skipped, which lets a run that stopped halfway be repeated.
    if (ec || !fs::exists(fs::symlink_status(file, ec))) continue;
    if (!fs::remove(file, ec) || ec) {
      return std::unexpected(fmt::format("remove diagnostic {}: {}", file.string(),
                                         ec ? ec.message() : std::string("not removed")));
    }
    ++removed;
  }
  // The flag is cleared after the loop has finished. If a removal fails, the function returns
  // earlier, the flag stays true and the next run tries this archive again.
  audio->set("retainedForDiagnostics", base::json::Value(false));
  audio->set("diagnosticsPurgedAt", base::json::Value(ledger::ledger_timestamp(now)));
  return archive::write_manifest_value(archive / "audio-manifest.json", *audio);
}

// Walks the folders depth first. A folder with a regular manifest.json is treated as an archive
// and not searched further, others are descended into. The first error ends the whole walk, and
// `removed` adds up across the recursion.
std::expected<void, std::string> purge_archive_tree(const fs::path& dir,
                                                    std::chrono::system_clock::time_point now,
                                                    std::chrono::seconds retention,
                                                    std::uint64_t& removed) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected("read diagnostics root: " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected("read diagnostics entry: " + ec.message());
    std::error_code type_ec;
    // Links are not followed: the walk stays inside the archive.
    if (it->symlink_status(type_ec).type() != fs::file_type::directory || type_ec) continue;
    const fs::path entry = it->path();
    std::error_code manifest_ec;
    if (fs::symlink_status(entry / "manifest.json", manifest_ec).type() == fs::file_type::regular) {
      if (auto done = purge_archive(entry, now, retention, removed); !done) return done;
      continue;
    }
    if (auto done = purge_archive_tree(entry, now, retention, removed); !done) return done;
  }
  // A failed increment turns the iterator into the end iterator and so leaves the loop; without
  // this test a walk cut short would look complete.
  if (ec) return std::unexpected("read diagnostics entry: " + ec.message());
  return {};
}

}  // namespace

// Reads the retention in days. An empty result switches the purge off, while an unset, blank or
// malformed value gives the default of seven days.
std::optional<std::chrono::seconds> retention_from_env() {
  const char* raw = std::getenv("MINUTES_DIAGNOSTIC_RETENTION_DAYS");
  if (raw == nullptr) return kDefaultRetention;
  std::string_view text = base::text::trim(raw);
  if (text.empty()) return kDefaultRetention;
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Compared as text, so "0" switches the purge off, whereas "00" is read as a number below and
  // raised to one day.
  if (lower == "false" || lower == "off" || lower == "0") return std::nullopt;
  std::string_view digits_part = text;
  bool negative = false;
  if (digits_part.front() == '+' || digits_part.front() == '-') {
    negative = digits_part.front() == '-';
    digits_part.remove_prefix(1);
  }
  if (digits_part.empty() || !std::ranges::all_of(digits_part, [](char c) { return c >= '0' && c <= '9'; })) {
    return kDefaultRetention;
  }
  // A signed 64-bit day count; one that overflows reads as invalid.
  std::int64_t days = 0;
  {
    // from_chars accepts a minus sign but no plus, so the sign was split off above and just the
    // minus is put back.
    std::string signed_digits = negative ? "-" : "";
    signed_digits += digits_part;
    const char* end = signed_digits.data() + signed_digits.size();
    auto [stop, error] = std::from_chars(signed_digits.data(), end, days);
    if (error != std::errc{} || stop != end) return kDefaultRetention;
  }
  // Negative counts end up here as well: "-5" gives one day.
  if (days < 1) days = 1;
  // Day counts past what a retention can hold (some 290 billion years) read as invalid.
  constexpr std::int64_t kMaxDays = std::numeric_limits<std::int64_t>::max() / 86400;
  // Checked before the multiplication, which could otherwise overflow the signed 64-bit seconds.
  if (days > kMaxDays) return kDefaultRetention;
  return std::chrono::seconds(days * 86400);
}

// Returns the number of files removed. With no retention, one of zero or less, or no accounts
// folder yet, there is nothing to do and the result is 0.
std::expected<std::uint64_t, std::string> purge_expired(
    const std::filesystem::path& data_dir, std::optional<std::chrono::seconds> retention,
    std::chrono::system_clock::time_point now) {
  if (!retention || retention->count() <= 0) return 0;
  const fs::path root = data_dir / "minutes" / "accounts";
  std::error_code ec;
  if (!fs::exists(fs::status(root, ec)) || ec) return 0;
  std::uint64_t removed = 0;
  if (auto done = purge_archive_tree(root, now, *retention, removed); !done) {
    return std::unexpected(done.error());
  }
  return removed;
}

// Returns nothing, so a failed purge shows up as a warning in the log and doesn't stop the caller.
// A run that removed no files logs nothing.
void purge_expired_at_startup(const std::filesystem::path& data_dir,
                              std::chrono::system_clock::time_point now,
                              std::string_view log_target) {
  auto removed = purge_expired(data_dir, retention_from_env(), now);
  if (!removed) {
    base::log::warn(log_target, "failed to clean expired Minutes diagnostic files",
                    {{"error", std::string_view(removed.error())}});
  } else if (*removed > 0) {
    base::log::info(log_target, "expired Minutes diagnostic files removed", {{"removed", *removed}});
  }
}

}  // namespace diagnostic
}  // namespace minutes

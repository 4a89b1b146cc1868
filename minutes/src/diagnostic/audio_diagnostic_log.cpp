/*
 * Appends audio diagnostic events to a telemetry file in an archive folder, one JSON object per
 * line, and supplies the timestamp and signal level helpers. record() has line() build the object,
 * adds the newline and passes the whole text to append_line, where a process-wide lock serialises
 * the writers. Logging is best effort: a file that can't be opened or written yields no error to
 * the caller.
 */
#include "minutes/diagnostic/audio_diagnostic_log.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace minutes::diagnostic {
namespace {

// Every append of the process takes it, so lines of different writers never interleave.
std::mutex& write_lock() {
  // A function-local static is initialised once, on first use, even when several threads arrive
  // together.
  static std::mutex lock;
  return lock;
}

void append_line(const std::filesystem::path& path, const std::string& line) {
  std::lock_guard lock(write_lock());
  // The system would stop at the NUL and open another file.
  if (path.native().find('\0') != std::string::npos) return;
  // O_APPEND puts each write at the current end of the file, and a newly created file gets access
  // for its owner at most.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    // A write may take part of the text, so the loop goes on with the rest. An interrupted write
    // is repeated, and another failure ends the line where it stands.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

}  // namespace

AudioDiagnosticLog::AudioDiagnosticLog(const std::filesystem::path& archive_dir,
                                       std::string meeting_id, std::string session_id,
                                       std::string source)
    : path_(archive_dir / kAudioTelemetryFile),
      meeting_id_(std::move(meeting_id)),
      session_id_(std::move(session_id)),
      source_(std::move(source)) {}

std::string AudioDiagnosticLog::line(std::string_view event, std::span<const DiagnosticField> fields,
                                     std::chrono::system_clock::time_point now) const {
  // An object writes its members in key byte order.
  base::json::Value object = base::json::Value::empty_object();
  object.set("schemaVersion", base::json::Value(std::uint64_t{1}));
  object.set("timestamp", base::json::Value(diagnostic_timestamp(now)));
  object.set("meetingId", base::json::Value(meeting_id_));
  object.set("sessionId", base::json::Value(session_id_));
  object.set("source", base::json::Value(source_));
  object.set("event", base::json::Value(std::string(event)));
  // The caller's fields are set after the fixed ones, so their keys should differ from the six
  // names above.
  for (const auto& [key, value] : fields) object.set(key, value);
  return object.to_string();
}

void AudioDiagnosticLog::record(std::string_view event, std::span<const DiagnosticField> fields,
                                std::chrono::system_clock::time_point now) const {
  std::string text = line(event, fields, now);
  text.push_back('\n');
  append_line(path_, text);
}

void AudioDiagnosticLog::record(std::string_view event, std::span<const DiagnosticField> fields) const {
  record(event, fields, std::chrono::system_clock::now());
}

std::string diagnostic_timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since = time.time_since_epoch();
  // floor rounds towards the past, so the fraction is never negative, even before 1970: half a
  // second before the epoch gives -1 second plus 500,000,000 ns, written as
  // 1969-12-31T23:59:59.500+00:00.
  auto secs = floor<seconds>(since);
  const auto nanos = duration_cast<nanoseconds>(since - secs).count();
  const time_t t = static_cast<time_t>(secs.count());
  tm utc{};
  gmtime_r(&t, &utc);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900,
                                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  // The fraction takes the shortest of three widths that loses nothing: 250,000,000 ns gives
  // ".250", 1,500 ns gives ".000001500", and a whole second gets none.
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  out += "+00:00";
  return out;
}

// Reads little-endian 16-bit samples and returns the root of their mean square. An odd last byte
// is ignored, and input without a full sample gives 0.
double pcm_rms(std::span<const std::uint8_t> pcm) {
  const std::size_t samples = pcm.size() / 2;
  if (samples == 0) return 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < samples; ++i) {
    const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[2 * i]) |
                                                  static_cast<std::uint16_t>(pcm[2 * i + 1]) << 8);
    // Widening to 32 bits first matters for -32768, whose magnitude 32768 doesn't fit in 16 bits.
    const std::uint64_t magnitude = static_cast<std::uint64_t>(std::abs(static_cast<std::int32_t>(sample)));
    const std::uint64_t square = magnitude * magnitude;
    // The sum stops at the maximum instead of wrapping round to a small value.
    sum = sum > kMax - square ? kMax : sum + square;
  }
  // The mean is an integer division, so its fraction is dropped: samples 3 and 4 give 25 / 2 = 12
  // and a result of about 3.46.
  return std::sqrt(static_cast<double>(sum / samples));
}

}  // namespace minutes::diagnostic

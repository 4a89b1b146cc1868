/*
 * Appends diagnostic events to a log file, one JSON object per line. An event is stamped by the
 * injected clock, or by the system clock without one, turned into text, and then written under a
 * lock shared by the whole process. The file is opened and closed for each event. A failure to
 * open or write is not reported, so logging cannot disturb the caller.
 */
#include "app/minutes/realtime/diagnostic_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/json/write.hpp"

namespace app::minutes::realtime {
namespace {

// One lock for all log objects, so two of them with the same path cannot mix their partial writes.
std::mutex& write_lock() {
  static std::mutex lock;
  return lock;
}

void write_value(std::string& out, const DiagnosticValue& value) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          base::json::write_null(out);
        } else if constexpr (std::is_same_v<V, std::uint64_t>) {
          base::json::write_u64(out, v);
        } else if constexpr (std::is_same_v<V, double>) {
          base::json::write_f64(out, v);
        } else if constexpr (std::is_same_v<V, bool>) {
          base::json::write_bool(out, v);
        } else {
          base::json::write_string(out, v);
        }
      },
      value);
}

}  // namespace

std::string diagnostic_timestamp(base::Clock::WallTime when) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(when.time_since_epoch()).count();
  // Rounds down for times before 1970 as well, so the fraction is never negative: ns = -1 gives
  // secs = -1 and frac = 999999999.
  const auto secs = ns >= 0 ? ns / 1'000'000'000 : (ns - 999'999'999) / 1'000'000'000;
  const auto frac = static_cast<std::uint64_t>(ns - secs * 1'000'000'000);
  const sys_seconds whole{seconds(secs)};
  const auto day = floor<days>(whole);
  const year_month_day ymd{day};
  const hh_mm_ss hms{whole - day};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  // The fraction gets 0, 3, 6 or 9 digits, the fewest of these that lose nothing: 250000000
  // becomes .250 and 1500 becomes .000001500.
  if (frac == 0) {
  } else if (frac % 1'000'000 == 0) {
    out += fmt::format(".{:03}", frac / 1'000'000);
  } else if (frac % 1'000 == 0) {
    out += fmt::format(".{:06}", frac / 1'000);
  } else {
    out += fmt::format(".{:09}", frac);
  }
  return out + "+00:00";
}

std::string AudioDiagnosticLog::line(std::string_view event, const DiagnosticFields& fields,
                                     base::Clock::WallTime when) const {
  // Sorted, so the keys come out in the same order however they were set.
  std::map<std::string, DiagnosticValue, std::less<>> members;
  members["schemaVersion"] = std::uint64_t{1};
  members["timestamp"] = diagnostic_timestamp(when);
  members["meetingId"] = meeting_id;
  members["sessionId"] = session_id;
  members["source"] = source;
  members["event"] = std::string(event);
  // Comes after the fixed members, so a field with the same key replaces one of them.
  for (const auto& [key, value] : fields) members[key] = value;
  std::string out;
  out.reserve(128);
  out += '{';
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out += ',';
    first = false;
    base::json::write_string(out, key);
    out += ':';
    write_value(out, value);
  }
  out += "}\n";
  return out;
}

void AudioDiagnosticLog::record(std::string_view event, const DiagnosticFields& fields) const {
  const auto when = clock ? clock->wall_now() : std::chrono::system_clock::now();
  const std::string text = line(event, fields, when);
  std::lock_guard lock(write_lock());
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  std::size_t written = 0;
  while (written < text.size()) {
    // A write may take only part of the text, so the loop goes on from the count so far; an
    // interrupted call is repeated.
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace app::minutes::realtime

/*
 * Appends log bytes to one file per calendar day and deletes files past the retention period. Each
 * write asks the date source for today; when the date differs from the current one, it opens that
 * day's file, switches to it and then scans the directory for expired files. The date in the file
 * name alone decides a file's age, so the functions that build and parse names must agree on the
 * format.
 */
#include "base/log/daily_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <system_error>

#include "fmt/format.h"

namespace base::log {
namespace {

void write_to_stderr(std::string_view text) {
  (void)base::fs::write_all(STDERR_FILENO, text);
}

// Empty text gives false, so a true result means there is at least one digit to convert.
bool all_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return !text.empty();
}

// Expects digits only and has no overflow check; the callers here pass at most four digits.
int to_int(std::string_view digits) {
  int value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

Date local_today() {
  std::time_t now = ::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  // tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes January
  // 2024.
  return Date{std::chrono::year{tm.tm_year + 1900},
              std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
              std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
}

std::string log_file_name_for_date(Date date) {
  return fmt::format("{}{:04}-{:02}-{:02}", kLogFilePrefix, static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

// Accepts exactly the prefix plus a zero-padded YYYY-MM-DD; a name with anything after the date
// yields nullopt, which keeps cleanup away from it.
std::optional<Date> date_of_log_file_name(std::string_view name) {
  if (!name.starts_with(kLogFilePrefix)) {
    return std::nullopt;
  }
  std::string_view date = name.substr(kLogFilePrefix.size());
  // The length test comes first because the index and substr calls after it rely on ten
  // characters.
  if (date.size() != 10 || date[4] != '-' || date[7] != '-' || !all_digits(date.substr(0, 4)) ||
      !all_digits(date.substr(5, 2)) || !all_digits(date.substr(8, 2))) {
    return std::nullopt;
  }
  Date parsed{std::chrono::year{to_int(date.substr(0, 4))},
              std::chrono::month{static_cast<unsigned>(to_int(date.substr(5, 2)))},
              std::chrono::day{static_cast<unsigned>(to_int(date.substr(8, 2)))}};
  // Digits in the right places can still name no real day, such as 2024-02-30.
  if (!parsed.ok()) {
    return std::nullopt;
  }
  return parsed;
}

std::expected<base::fs::UniqueFd, base::fs::FsError> open_log_file_for_date(
    const std::filesystem::path& directory, Date date) {
  return base::fs::open_private_append(directory / log_file_name_for_date(date), 0600);
}

// Only a failure to open the directory is returned as an error; trouble with single entries is
// collected in the report and the scan goes on.
std::expected<CleanupReport, CleanupScanError> remove_expired_log_files(
    const std::filesystem::path& directory, Date today) {
  namespace stdfs = std::filesystem;
  std::error_code ec;
  stdfs::directory_iterator it(directory, ec);
  if (ec) {
    return std::unexpected(CleanupScanError{ec.message()});
  }
  const auto oldest_kept = std::chrono::sys_days(today) - std::chrono::days(kRetentionDays);
  CleanupReport report;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      report.failures.push_back({"read log directory entry", directory, ec.message()});
      break;  // the iterator cannot go on after a failed step
    }
    const stdfs::path& path = it->path();
    // symlink_status doesn't follow links, so a symlink with a log file's name is not a regular
    // file here and is left alone.
    auto status = stdfs::symlink_status(path, ec);
    if (ec) {
      report.failures.push_back({"inspect log directory entry", path, ec.message()});
      ec.clear();
      continue;
    }
    if (!stdfs::is_regular_file(status)) {
      continue;
    }
    auto date = date_of_log_file_name(path.filename().native());
    // A file dated exactly kRetentionDays before today is kept; one dated a day earlier is
    // removed.
    if (!date || std::chrono::sys_days(*date) >= oldest_kept) {
      continue;
    }
    // When the file has already gone, remove returns false without setting ec, so it counts
    // neither as removed nor as a failure.
    if (stdfs::remove(path, ec)) {
      ++report.removed;
    } else if (ec) {
      report.failures.push_back({"remove expired log file", path, ec.message()});
      ec.clear();
    }
  }
  // A failed increment turns the iterator into the end iterator, which ends the loop with ec still
  // set.
  if (ec) {
    report.failures.push_back({"read log directory entry", directory, ec.message()});
  }
  return report;
}

DailyFileAppender::DailyFileAppender(std::filesystem::path directory, DateSource date_source,
                                     Date current_date, base::fs::UniqueFd file)
    : directory_(std::move(directory)),
      date_source_(std::move(date_source)),
      current_date_(current_date),
      file_(std::move(file)),
      rotation_error_(write_to_stderr) {}

std::expected<DailyFileAppender, base::fs::FsError> DailyFileAppender::open(
    std::filesystem::path directory, DateSource date_source, Date today) {
  auto file = open_log_file_for_date(directory, today);
  if (!file) {
    return std::unexpected(file.error());
  }
  return DailyFileAppender(std::move(directory), std::move(date_source), today, std::move(*file));
}

std::expected<std::size_t, base::fs::FsError> DailyFileAppender::write(std::string_view bytes) {
  Date today = date_source_();
  if (today != current_date_) {
    auto file = open_log_file_for_date(directory_, today);
    // current_date_ and file_ are still unchanged here, so the next write tries the switch again.
    if (!file) {
      return std::unexpected(file.error());
    }
    current_date_ = today;
    file_ = std::move(*file);
    auto cleanup = remove_expired_log_files(directory_, today);
    if (!cleanup && rotation_error_) {
      rotation_error_(fmt::format(
          "failed to scan desktop log directory during rotation: directory={}, error={}\n",
          directory_.string(), cleanup.error().error));
    }
  }
  // At most INT_MAX bytes go out per call, and the returned size is the shortened one, so a caller
  // can tell that some are left.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    bytes = bytes.substr(0, static_cast<std::size_t>(INT_MAX));
  }
  // A write the disk has room for only in part (a full disk, a file size limit) leaves the start
  // of a line, which the next line would run on from: that start is cut off again, unless
  // somebody else has appended in the meantime.
  const off_t before = ::lseek(file_.get(), 0, SEEK_END);
  // If the file was 1000 bytes long and only 60 of a 200-byte line fit, it is now 1060; 60 is less
  // than 200, so it is cut back to 1000.
  if (auto written = base::fs::write_all(file_.get(), bytes); !written) {
    struct stat st {};
    if (before >= 0 && ::fstat(file_.get(), &st) == 0 && st.st_size > before &&
        static_cast<std::size_t>(st.st_size - before) < bytes.size()) {
      (void)::ftruncate(file_.get(), before);
    }
    return std::unexpected(
        base::fs::FsError{"write " + (directory_ / log_file_name_for_date(current_date_)).string() +
                              ": " + std::generic_category().message(written.error().error_code),
                          written.error().error_code});
  }
  return bytes.size();
}

}  // namespace base::log

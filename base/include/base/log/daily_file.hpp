// Daily log files: one file per local calendar day named "messenger.YYYY-MM-DD" in the log folder,
// created 0600, switched on the first line of a new day, and a week of retention (today's file and
// the six before it stay).
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fs/fs.hpp"

namespace base::log {

using Date = std::chrono::year_month_day;
// Today's local calendar date; injected so tests can move the day.
using DateSource = std::function<Date()>;

// The machine's local date now.
Date local_today();

inline constexpr std::string_view kLogFilePrefix = "messenger.";
inline constexpr int kRetentionDays = 6;

// "messenger.2026-03-05".
std::string log_file_name_for_date(Date date);

// The date of a daily file's name; nothing unless the name is exactly the prefix and a zero-padded,
// valid "%Y-%m-%d" date.
std::optional<Date> date_of_log_file_name(std::string_view name);

// Opens (creating 0600) the daily file of `date` in `directory` for appending.
std::expected<base::fs::UniqueFd, base::fs::FsError> open_log_file_for_date(
    const std::filesystem::path& directory, Date date);

struct CleanupFailure {
  std::string operation;  // "read log directory entry", "inspect log directory entry",
                          // "remove expired log file"
  std::filesystem::path path;
  std::string error;
};

struct CleanupReport {
  std::size_t removed = 0;
  std::vector<CleanupFailure> failures;
};

struct CleanupScanError {
  std::string error;
};

// Removes each regular file named like a daily file whose date is before `today` minus six days.
// Other files, folders and symbolic links are left alone.
std::expected<CleanupReport, CleanupScanError> remove_expired_log_files(
    const std::filesystem::path& directory, Date today);

// The sink of the writer thread: the open daily file, switched when the date source moves on.
class DailyFileAppender {
 public:
  // Opens the file of `today` (normally `date_source()`).
  static std::expected<DailyFileAppender, base::fs::FsError> open(std::filesystem::path directory,
                                                                  DateSource date_source,
                                                                  Date today);

  // Writes one formatted line to the file of today's date, first switching files (and removing
  // expired ones) when the date changed. When the new day's file cannot be opened the line is lost,
  // the old file stays in use and the next line tries again. Returns the bytes written.
  // `rotation_error` receives a failed retention scan at a switch (standard error by default).
  std::expected<std::size_t, base::fs::FsError> write(std::string_view bytes);

  void set_rotation_error_sink(std::function<void(std::string_view)> sink) {
    rotation_error_ = std::move(sink);
  }

  Date current_date() const { return current_date_; }
  const std::filesystem::path& directory() const { return directory_; }

 private:
  DailyFileAppender(std::filesystem::path directory, DateSource date_source, Date current_date,
                    base::fs::UniqueFd file);

  std::filesystem::path directory_;
  DateSource date_source_;
  Date current_date_;
  base::fs::UniqueFd file_;
  std::function<void(std::string_view)> rotation_error_;
};

}  // namespace base::log

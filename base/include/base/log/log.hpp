// The process-wide log facility: leveled events with a target (the module path, see targets.hpp),
// a message and named fields, filtered (filter.hpp), formatted on the calling thread (format.hpp)
// and written by a background writer into daily files (daily_file.hpp), or to standard output when
// the files cannot be used.
//
// Calling it:
//   TLOG_WARN(base::log::targets::kCore, "sync failed", {"error", e.message()}, {"attempt", n});
//   TLOG_DEBUG("app::updater", "checking for updates");
// The macros test the filter before anything else, so the field expressions of a filtered-out event
// are not even evaluated. The functions `base::log::warn(target, message, {fields...})` and friends
// test the filter before formatting but, being functions, evaluate their arguments first.
// Before a logger is installed (and after its guard is dropped) events are discarded.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/log/async_writer.hpp"
#include "base/log/daily_file.hpp"
#include "base/log/field.hpp"
#include "base/log/filter.hpp"
#include "base/log/format.hpp"
#include "base/log/level.hpp"
#include "base/log/targets.hpp"

namespace base::log {

using Clock = std::function<std::chrono::system_clock::time_point()>;
using LineOutput = std::function<void(std::string&& line)>;

struct LoggerOptions {
  Filter filter = Filter::default_filter();
  bool color = false;  // ANSI colour codes around the level
  Clock clock;        // system_clock::now when empty
  LineOutput output;  // receives each finished line; required
};

class Logger {
 public:
  explicit Logger(LoggerOptions options);

  bool enabled(std::string_view target, Level level) const {
    return filter_.enabled(target, level);
  }
  // Formats and hands on the event when the filter lets it through.
  void log(std::string_view target, Level level, std::string_view message,
           std::span<const Field> fields) const;
  const Filter& filter() const { return filter_; }

 private:
  Filter filter_;
  bool color_;
  Clock clock_;
  LineOutput output_;
};

// Installs the process-wide logger; false when one is installed already.
bool install_logger(std::shared_ptr<const Logger> logger);
// Removes the process-wide logger if it is `logger`.
void uninstall_logger(const Logger* logger);

bool enabled(std::string_view target, Level level);
void write(std::string_view target, Level level, std::string_view message,
           std::initializer_list<Field> fields = {});

inline void trace(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  write(target, Level::kTrace, message, fields);
}
inline void debug(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  write(target, Level::kDebug, message, fields);
}
inline void info(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  write(target, Level::kInfo, message, fields);
}
inline void warn(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  write(target, Level::kWarn, message, fields);
}
inline void error(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  write(target, Level::kError, message, fields);
}

// What file logging needs from its surroundings; every member has a working default.
struct FileLoggingOptions {
  // The log folder, or why it could not be resolved.
  std::expected<std::filesystem::path, std::string> directory;
  DateSource today = local_today;
  Clock clock;
  // Reads an environment variable (TOVRA_LOG, NO_COLOR); std::getenv when empty.
  std::function<std::optional<std::string>(const char* name)> getenv;
  // Standard output (the fallback) and standard error (start-up failures); fd 1 and 2 when empty.
  std::function<void(std::string_view)> stdout_write;
  std::function<void(std::string_view)> stderr_write;
  std::size_t queue_capacity = kQueueCapacity;
};

// Keeps the file writer alive; dropping it writes out what is queued, ends the writer thread and
// removes the logger it installed. The application keeps it for the life of the process.
class LogGuard {
 public:
  LogGuard() = default;
  LogGuard(LogGuard&&) noexcept;
  LogGuard& operator=(LogGuard&&) noexcept;
  ~LogGuard();

  bool writes_files() const;  // false: the standard-output fallback (or nothing) is in use
  void flush();               // waits until every queued line is written
  std::uint64_t dropped_lines() const;

 private:
  friend LogGuard init_file_logging(FileLoggingOptions options);
  struct State;
  std::unique_ptr<State> state_;
};

// Installs file logging; never fails toward the caller (failures fall back to standard output and
// are told on standard error as "failed to initialize file logging: {}").
LogGuard init_file_logging(FileLoggingOptions options);

// "$XDG_STATE_HOME/<app_id>/logs", or "$HOME/.local/state/<app_id>/logs" without it.
std::expected<std::filesystem::path, std::string> default_log_dir(
    std::string_view app_id,
    const std::function<std::optional<std::string>(const char*)>& getenv = {});

}  // namespace base::log

#define TLOG_EVENT_(target, level, message, ...)                                   \
  do {                                                                             \
    if (::base::log::enabled((target), (level))) {                                 \
      ::base::log::write((target), (level), (message)__VA_OPT__(, {__VA_ARGS__})); \
    }                                                                              \
  } while (false)

// TLOG_INFO(target, message, {"key", value}, ...): see the top of this file.
#define TLOG_TRACE(target, message, ...) \
  TLOG_EVENT_(target, ::base::log::Level::kTrace, message __VA_OPT__(, ) __VA_ARGS__)
#define TLOG_DEBUG(target, message, ...) \
  TLOG_EVENT_(target, ::base::log::Level::kDebug, message __VA_OPT__(, ) __VA_ARGS__)
#define TLOG_INFO(target, message, ...) \
  TLOG_EVENT_(target, ::base::log::Level::kInfo, message __VA_OPT__(, ) __VA_ARGS__)
#define TLOG_WARN(target, message, ...) \
  TLOG_EVENT_(target, ::base::log::Level::kWarn, message __VA_OPT__(, ) __VA_ARGS__)
#define TLOG_ERROR(target, message, ...) \
  TLOG_EVENT_(target, ::base::log::Level::kError, message __VA_OPT__(, ) __VA_ARGS__)

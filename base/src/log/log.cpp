/*
 * Holds the process-wide logger and sets up logging to daily files. write() drops an event early
 * by comparing its level with g_max_level, then hands it to the installed Logger, which filters by
 * target, formats the line and passes it to its output. init_file_logging connects that output to
 * an AsyncWriter whose sink appends to the file, or to standard output if any step of the setup
 * fails. The LogGuard it returns owns the installation: destroying it uninstalls the logger first
 * and stops the writer after that.
 */
#include "base/log/log.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "fmt/format.h"

namespace base::log {
namespace {

// Null while no logger is installed. Readers load their own shared_ptr, so a logger that is
// uninstalled during a call lives until that call ends.
std::atomic<std::shared_ptr<const Logger>> g_logger;
// The most verbose level the installed filter can pass; kOff without a logger. Checked first so a
// filtered-out event costs one relaxed load.
std::atomic<int> g_max_level{static_cast<int>(LevelFilter::kOff)};

std::optional<std::string> system_getenv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

void write_fd(int fd, std::string_view text) {
  // One mutex serves both descriptors, so lines for standard output and standard error also wait
  // for each other.
  static std::mutex mutex;  // keeps lines of different threads whole
  std::lock_guard lock(mutex);
  (void)base::fs::write_all(fd, text);
}

}  // namespace

// A missing clock falls back to the system clock; a missing output is kept empty, and log() then
// does nothing.
Logger::Logger(LoggerOptions options)
    : filter_(std::move(options.filter)),
      color_(options.color),
      clock_(options.clock ? std::move(options.clock) : Clock(std::chrono::system_clock::now)),
      output_(std::move(options.output)) {}

void Logger::log(std::string_view target, Level level, std::string_view message,
                 std::span<const Field> fields) const {
  if (!output_ || !filter_.enabled(target, level)) {
    return;
  }
  // The event only refers to the caller's text and fields, which is enough because the line is
  // formatted before this call returns. The clock is read only for events that pass the filter.
  output_(format_line(Event{clock_(), level, target, message, fields}, color_));
}

// Installs the logger only if none is present, and returns false for null or when another one is
// already there.
bool install_logger(std::shared_ptr<const Logger> logger) {
  if (!logger) {
    return false;
  }
  std::shared_ptr<const Logger> expected;
  // Read before the exchange, since moving the pointer into that call leaves logger empty.
  const int max_level = static_cast<int>(logger->filter().max_level());
  if (!g_logger.compare_exchange_strong(expected, std::move(logger))) {
    return false;
  }
  // Raised only after the exchange succeeds, so a rejected logger cannot change the level of the
  // installed one.
  g_max_level.store(max_level, std::memory_order_relaxed);
  return true;
}

// Removes the logger only if it is the installed one, so a guard cannot take away a logger that
// belongs to someone else.
void uninstall_logger(const Logger* logger) {
  auto current = g_logger.load();
  if (current && current.get() == logger) {
    if (g_logger.compare_exchange_strong(current, nullptr)) {
      g_max_level.store(static_cast<int>(LevelFilter::kOff), std::memory_order_relaxed);
    }
  }
}

bool enabled(std::string_view target, Level level) {
  // Levels grow with severity and kOff lies above them: with a limit of kWarn an info event stops
  // here, and with kOff each event does.
  if (static_cast<int>(level) < g_max_level.load(std::memory_order_relaxed)) {
    return false;
  }
  auto logger = g_logger.load();
  return logger && logger->enabled(target, level);
}

void write(std::string_view target, Level level, std::string_view message,
           std::initializer_list<Field> fields) {
  if (static_cast<int>(level) < g_max_level.load(std::memory_order_relaxed)) {
    return;
  }
  if (auto logger = g_logger.load()) {
    logger->log(target, level, message, std::span<const Field>(fields.begin(), fields.size()));
  }
}

// Owns what one initialization set up. Either pointer may be null: the standard-output fallback
// has no writer, and a failed install leaves no logger.
struct LogGuard::State {
  std::shared_ptr<const Logger> logger;
  std::shared_ptr<AsyncWriter> writer;

  ~State() {
    // Uninstalling comes first so that new events stop reaching the writer before it is stopped.
    if (logger) {
      uninstall_logger(logger.get());
    }
    if (writer) {
      writer->stop();
    }
  }
};

LogGuard::LogGuard(LogGuard&&) noexcept = default;
// Assigning over a guard that still holds a State destroys that State, which uninstalls its logger
// and stops its writer.
LogGuard& LogGuard::operator=(LogGuard&&) noexcept = default;
LogGuard::~LogGuard() = default;

// False in the standard-output fallback, where there is a logger but no writer.
bool LogGuard::writes_files() const {
  return state_ && state_->logger && state_->writer;
}

void LogGuard::flush() {
  if (state_ && state_->writer) {
    state_->writer->flush();
  }
}

std::uint64_t LogGuard::dropped_lines() const {
  return state_ && state_->writer ? state_->writer->dropped_total() : 0;
}

// Returns a guard in every case, so a failed setup shows only on standard error and through
// writes_files(). The guard must be kept for as long as logging is wanted.
LogGuard init_file_logging(FileLoggingOptions options) {
  auto getenv = options.getenv ? std::move(options.getenv) : system_getenv;
  auto stdout_write = options.stdout_write
                          ? std::move(options.stdout_write)
                          : std::function<void(std::string_view)>(
                                [](std::string_view text) { write_fd(STDOUT_FILENO, text); });
  auto stderr_write = options.stderr_write
                          ? std::move(options.stderr_write)
                          : std::function<void(std::string_view)>(
                                [](std::string_view text) { write_fd(STDERR_FILENO, text); });
  Clock clock = options.clock ? std::move(options.clock) : Clock(std::chrono::system_clock::now);
  DateSource today_source = options.today ? std::move(options.today) : DateSource(local_today);
  const Filter filter = Filter::from_env_value(getenv(kFilterEnvVar));
  // The same colour setting for the files and for the standard-output fallback.
  const bool color = color_enabled(getenv("NO_COLOR"));

  // Warnings of committed durable writes have nowhere else to go.
  base::fs::set_warning_handler([](const base::fs::FsError& warning) {
    warn(targets::kFs, "written file may not be durable yet", {{"error", warning.message}});
  });

  auto state = std::make_unique<LogGuard::State>();
  // Moves state into the returned guard, so it may run only once and its result must be returned
  // at once. A writer that was already started is stopped first, because the fallback logger
  // writes straight to standard output.
  auto fallback = [&](std::string_view error) {
    stderr_write(fmt::format("failed to initialize file logging: {}\n", error));
    if (state->writer) {
      state->writer->stop();
      state->writer.reset();
    }
    auto logger = std::make_shared<const Logger>(LoggerOptions{
        filter, color, clock, [stdout_write](std::string&& line) { stdout_write(line); }});
    // If another logger is installed already, this fails too and the guard comes back with neither
    // logger nor writer.
    if (install_logger(logger)) {
      state->logger = std::move(logger);
    }
    LogGuard guard;
    guard.state_ = std::move(state);
    return guard;
  };

  if (!options.directory) {
    return fallback(options.directory.error());
  }
  const std::filesystem::path directory = *options.directory;
  if (directory.empty()) {
    return fallback("the log folder is not known");
  }
  if (auto created = base::fs::create_private_dirs(directory); !created) {
    return fallback(created.error().message);
  }
  // Read once and used for both opening and cleanup, so that midnight passing in between cannot
  // make the two disagree about the day.
  const Date today = today_source();
  auto appender = DailyFileAppender::open(directory, today_source, today);
  if (!appender) {
    return fallback(appender.error().message);
  }
  appender->set_rotation_error_sink(stderr_write);

  // A line that cannot be written is lost; a failed rotation is tried again by the next line.
  auto sink = [appender = std::move(*appender)](std::string_view line) mutable {
    (void)appender.write(line);
  };
  // Lines dropped on a full queue are only counted (LogGuard::dropped_lines).
  auto writer = AsyncWriter::start(std::move(sink), {}, options.queue_capacity);
  if (!writer) {
    return fallback(writer.error());
  }
  state->writer = std::shared_ptr<AsyncWriter>(std::move(*writer));

  // The output shares ownership of the writer, so a thread still inside log() keeps the writer
  // alive after the guard is gone.
  auto logger = std::make_shared<const Logger>(LoggerOptions{
      filter, color, clock,
      [writer = state->writer](std::string&& line) { writer->try_push(std::move(line)); }});
  if (!install_logger(logger)) {
    return fallback("a process-wide logger is installed already");
  }
  state->logger = std::move(logger);

  // Cleanup runs after the install so that its warnings reach the new log. A failure here is
  // reported and does not undo the setup.
  std::size_t removed = 0;
  auto cleanup = remove_expired_log_files(directory, today);
  if (!cleanup) {
    warn(targets::kLog, "failed to scan desktop log directory",
         {{"directory", directory}, {"error", cleanup.error().error}});
  } else {
    removed = cleanup->removed;
    for (const auto& failure : cleanup->failures) {
      warn(targets::kLog, "desktop log cleanup failed",
           {{"operation", failure.operation}, {"path", failure.path}, {"error", failure.error}});
    }
  }
  info(targets::kLog, "file logging initialized",
       {{"directory", directory}, {"expired_files_removed", removed}});

  LogGuard guard;
  guard.state_ = std::move(state);
  return guard;
}

// Builds the log folder path without creating it. With app_id "demo", no usable XDG_STATE_HOME and
// HOME set to "/home/u", the result is "/home/u/.local/state/demo/logs".
std::expected<std::filesystem::path, std::string> default_log_dir(
    std::string_view app_id, const std::function<std::optional<std::string>(const char*)>& getenv) {
  auto read = [&](const char* name) { return getenv ? getenv(name) : system_getenv(name); };
  // The id must be exactly one path component; a separator or ".." would lead out of the state
  // folder.
  if (app_id.empty() || app_id == "." || app_id == ".." ||
      app_id.find_first_of("/\\") != std::string_view::npos ||
      app_id.find('\0') != std::string_view::npos) {
    return std::unexpected(fmt::format("invalid application id \"{}\"", app_id));
  }
  std::filesystem::path base;
  // A relative or empty value counts as unset, and HOME is tried next.
  if (auto state_home = read("XDG_STATE_HOME");
      state_home && !state_home->empty() && state_home->front() == '/') {
    base = *state_home;
  } else if (auto home = read("HOME"); home && !home->empty() && home->front() == '/') {
    base = std::filesystem::path(*home) / ".local" / "state";
  } else {
    return std::unexpected(
        std::string("resolve log folder: neither XDG_STATE_HOME nor HOME is set"));
  }
  return base / std::string(app_id) / "logs";
}

}  // namespace base::log

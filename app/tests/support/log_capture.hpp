#pragma once
// The lines the log facility writes while a test runs, for tests that check what was logged. The
// capture is the process's logger from construction to destruction.

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log/log.hpp"

namespace app::testing {

class LogCapture {
 public:
  LogCapture()
      : logger_(std::make_shared<base::log::Logger>(base::log::LoggerOptions{
            .filter = base::log::Filter::default_filter(),
            .color = false,
            .clock = {},
            .output =
                [this](std::string&& line) {
                  std::lock_guard lock(mutex_);
                  lines_.push_back(std::move(line));
                }})),
        installed_(base::log::install_logger(logger_)) {}
  ~LogCapture() { base::log::uninstall_logger(logger_.get()); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // False when another logger was installed already (nothing is captured then).
  bool installed() const { return installed_; }

  // Whether one line holds every one of `parts`.
  bool has(std::initializer_list<std::string_view> parts) const {
    std::lock_guard lock(mutex_);
    return std::ranges::any_of(lines_, [&](const std::string& line) {
      return std::ranges::all_of(parts, [&](std::string_view part) {
        return line.find(part) != std::string::npos;
      });
    });
  }

  // The lines that hold `part`.
  std::vector<std::string> lines_with(std::string_view part) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& line : lines_) {
      if (line.find(part) != std::string::npos) out.push_back(line);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::shared_ptr<base::log::Logger> logger_;
  bool installed_ = false;
};

}  // namespace app::testing

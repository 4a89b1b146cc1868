// Collects the log lines a test's code writes while it lives: installs the process-wide logger
// with the given filter (for example "off,matrix_core::ui_services=debug") and removes it again.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log/log.hpp"

namespace matrix_core::testing {

class LogCapture {
 public:
  explicit LogCapture(std::string_view filter) : state_(std::make_shared<State>()) {
    base::log::LoggerOptions options;
    options.filter = *base::log::Filter::parse(filter);
    options.color = false;
    options.output = [state = state_](std::string&& line) {
      std::lock_guard lock(state->mu);
      state->lines.push_back(std::move(line));
    };
    logger_ = std::make_shared<base::log::Logger>(options);
    base::log::install_logger(logger_);
  }
  ~LogCapture() { base::log::uninstall_logger(logger_.get()); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The lines holding `text`, in the order written.
  std::vector<std::string> lines_with(std::string_view text) const {
    std::lock_guard lock(state_->mu);
    std::vector<std::string> out;
    for (const auto& line : state_->lines) {
      if (line.find(text) != std::string::npos) out.push_back(line);
    }
    return out;
  }
  std::size_t count(std::string_view text) const { return lines_with(text).size(); }

 private:
  struct State {
    std::mutex mu;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_;
  std::shared_ptr<base::log::Logger> logger_;
};

}  // namespace matrix_core::testing

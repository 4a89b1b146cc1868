// Which log events pass: a list of directives, each a level for a target prefix or for everything.
//
// Directive text: a comma-separated list of `level` or `target=level`, blanks around items ignored,
// levels "trace", "debug", "info", "warn", "error", "off" in any case. A target directive covers
// the target itself and every target below it ("mxc" covers "mxc::client" but not "mxcx"); the most
// specific (longest) matching target wins; a bare level covers every target no directive names.
// A list without a bare level lets nothing else through.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log/level.hpp"

namespace base::log {

// The environment variable whose value replaces the whole default filter.
inline constexpr const char* kFilterEnvVar = "TOVRA_LOG";

// The default list: info for everything, debug for the application, info for the core, warn for the
// Matrix client library's client module, error for its noisiest parts.
inline constexpr std::string_view kDefaultFilter =
    "info,app=debug,matrix_core=info,mxc::client=warn,mxc::ui::timeline::event_handler=error,"
    "mxc::ui::timeline::state_transaction=error,mxc::crypto::backup=error";

struct Directive {
  std::string target;  // empty: the bare level
  LevelFilter level = LevelFilter::kOff;
  bool operator==(const Directive&) const = default;
};

struct FilterParseError {
  std::string message;  // e.g. "invalid log level \"verbose\" in directive \"app=verbose\""
};

class Filter {
 public:
  static std::expected<Filter, FilterParseError> parse(std::string_view text);
  static Filter default_filter();

  // The override when `env_value` is present, valid UTF-8 and parses; otherwise the default.
  static Filter from_env_value(const std::optional<std::string>& env_value);

  bool enabled(std::string_view target, Level level) const;
  LevelFilter level_for(std::string_view target) const;
  // The most verbose level any target can pass, for a cheap first check.
  LevelFilter max_level() const { return max_level_; }

  // Most specific first.
  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;
  LevelFilter fallback_ = LevelFilter::kOff;
  LevelFilter max_level_ = LevelFilter::kOff;
};

bool is_valid_utf8(std::string_view text);

}  // namespace base::log

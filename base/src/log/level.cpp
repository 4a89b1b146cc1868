/*
 * Maps levels to their printed names and parses the text of a filter level, without keeping state.
 */
#include "base/log/level.hpp"

#include <array>
#include <cctype>
#include <string>

namespace base::log {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::kTrace:
      return "TRACE";
    case Level::kDebug:
      return "DEBUG";
    case Level::kInfo:
      return "INFO";
    case Level::kWarn:
      return "WARN";
    case Level::kError:
      return "ERROR";
  }
  return "INFO";
}

// Ignores case but needs the whole word: "Warn" matches, while "warning" or " warn" gives nullopt.
std::optional<LevelFilter> parse_level_filter(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // The cast to unsigned char is required, as std::tolower is undefined for negative values
    // other than EOF.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  static constexpr std::array<std::pair<std::string_view, LevelFilter>, 6> kNames{{
      {"trace", LevelFilter::kTrace},
      {"debug", LevelFilter::kDebug},
      {"info", LevelFilter::kInfo},
      {"warn", LevelFilter::kWarn},
      {"error", LevelFilter::kError},
      {"off", LevelFilter::kOff},
  }};
  for (const auto& [name, filter] : kNames) {
    if (lower == name) {
      return filter;
    }
  }
  return std::nullopt;
}

}  // namespace base::log

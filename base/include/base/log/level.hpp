// Severity of a log event, from the most verbose to the most severe.
#pragma once

#include <optional>
#include <string_view>

namespace base::log {

enum class Level { kTrace = 0, kDebug = 1, kInfo = 2, kWarn = 3, kError = 4 };

// What a filter lets through: every level at or above it; kOff lets nothing through.
enum class LevelFilter { kTrace = 0, kDebug = 1, kInfo = 2, kWarn = 3, kError = 4, kOff = 5 };

constexpr bool passes(Level level, LevelFilter filter) {
  return static_cast<int>(level) >= static_cast<int>(filter);
}

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view level_name(Level level);

// "trace" ... "error" and "off", in any letter case; nothing for anything else.
std::optional<LevelFilter> parse_level_filter(std::string_view text);

}  // namespace base::log

// The text of a log line, and helpers that make outside text safe to log.
//
// Line layout (one line per event, "\n" at the end):
//   2026-03-05T10:11:12.123456Z  WARN matrix_core: sync failed error="timed out" attempt=3
// the UTC time with microseconds, the level right-aligned in five columns, the target and ":", the
// message as given, then the fields as key=value with texts in double quotes (backslash, quote and
// control characters escaped, so a field never breaks the line). With colour, the time and target
// are dimmed, the level coloured and field names set in italics (ANSI escape codes).
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/log/field.hpp"
#include "base/log/level.hpp"

namespace base::log {

struct Event {
  std::chrono::system_clock::time_point time;
  Level level = Level::kInfo;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
};

std::string format_line(const Event& event, bool color);

// A copy with every carriage return and line feed replaced by one blank (for text from outside,
// such as a crash report of the front end, that must stay on one line).
std::string single_line(std::string_view text);

// The URL without user info, query and fragment, for logging it without the secrets those may
// carry: "https://user:pw@host/p?token=x#f" gives "https://host/p". Textual, never fails.
std::string redact_url(std::string_view url);

// Colour is on unless NO_COLOR holds a non-empty, valid UTF-8 text.
bool color_enabled(const std::optional<std::string>& no_color_value);

}  // namespace base::log

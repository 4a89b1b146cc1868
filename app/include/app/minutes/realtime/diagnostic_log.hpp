#pragma once
// The audio diagnostic log of one realtime session: one compact JSON object a line in the
// archive's "audio-telemetry.jsonl", keys in ascending byte order, appended under one
// process-wide lock. A line that cannot be written is dropped: logging never fails a recording.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/runtime/clock.hpp"

namespace app::minutes::realtime {

// A payload value: null, an unsigned number, a floating-point number, a boolean or a text.
using DiagnosticValue = std::variant<std::monostate, std::uint64_t, double, bool, std::string>;
using DiagnosticFields = std::vector<std::pair<std::string, DiagnosticValue>>;

// RFC 3339 in UTC with "+00:00" and 0, 3, 6 or 9 fraction digits, the fewest that are exact.
std::string diagnostic_timestamp(base::Clock::WallTime when);

struct AudioDiagnosticLog {
  std::filesystem::path path;
  std::string meeting_id;
  std::string session_id;
  std::string source;
  // The time stamps' clock; the system's when none is given.
  base::Clock* clock = nullptr;

  // The line for an event at `when`, with its line feed.
  std::string line(std::string_view event, const DiagnosticFields& fields,
                   base::Clock::WallTime when) const;
  void record(std::string_view event, const DiagnosticFields& fields = {}) const;
};

}  // namespace app::minutes::realtime

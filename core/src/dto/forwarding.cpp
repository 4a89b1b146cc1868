/*
 * Rejects a list of forwarding targets that names the same destination twice, a destination being
 * a room together with an optional thread.
 */
#include "matrix_core/dto/forwarding.hpp"

#include <set>
#include <utility>

namespace matrix_core {

std::expected<void, std::string> check_forward_targets(const std::vector<ForwardTarget>& targets) {
  // The views borrow from targets, which outlives the set, so no strings are copied.
  std::set<std::pair<std::string_view, std::optional<std::string_view>>> seen;
  for (const ForwardTarget& target : targets) {
    std::optional<std::string_view> thread;
    if (target.thread_root_event_id) thread = *target.thread_root_event_id;
    // Room r without a thread and room r with thread t count as two targets; a second (r, t)
    // fails. An empty list passes.
    if (!seen.emplace(target.room_id, thread).second) {
      return std::unexpected("forwarding targets must be unique");
    }
  }
  return {};
}

}  // namespace matrix_core

// The codecs declared in forwarding.hpp, generated once, here.
template struct base::json::UnitEnum<matrix_core::ForwardMode>;
template struct base::json::Record<matrix_core::ForwardTarget>;
template struct base::json::Record<matrix_core::ForwardMessagesRequest>;

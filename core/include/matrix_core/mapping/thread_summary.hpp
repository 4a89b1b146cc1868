// Thread relations of raw events.
#pragma once

#include <optional>
#include <string>

#include "base/json/value.hpp"

namespace matrix_core::mapping::thread_summary {

// The thread root of an event whose content.m.relates_to (or, for an edit, its
// m.new_content.m.relates_to) is an m.thread relation; none otherwise.
std::optional<std::string> thread_relation_root_event_id(const base::json::Value& event);

}  // namespace matrix_core::mapping::thread_summary

// The thread an event lies in, read from its raw JSON.
#pragma once

#include <optional>
#include <string>

#include "base/json/value.hpp"

namespace matrix_core::sync_detail {

// The thread root of an event whose content.m.relates_to (or, for an edit, its
// m.new_content.m.relates_to) is an m.thread relation; none otherwise.
std::optional<std::string> thread_root_of_event(const base::json::Value& event);

}  // namespace matrix_core::sync_detail

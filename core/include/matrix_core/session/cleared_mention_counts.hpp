// The cleared unread-mention counts of the Matrix client library, per room: what the read model
// holds and the unread files (matrix_core/session/unread_state.hpp) keep.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace matrix_core::session {

using ClearedMentionCounts = std::map<std::string, std::uint64_t>;

}  // namespace matrix_core::session

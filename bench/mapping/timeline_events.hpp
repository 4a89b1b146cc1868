// The raw events of the mapping bench's room: mixed kinds, the way a busy room holds them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mxc/ui/timeline_state.hpp"

namespace bench_mapping {

inline constexpr std::size_t kEvents = 700;
inline constexpr const char* kRoom = "!bench:example.org";

std::vector<mxc::Event> generate();

}  // namespace bench_mapping

// How the core reads the JSON of its own service answers and custom contents: at most 127 arrays
// and objects open at once (one more fails with "recursion limit exceeded"), and a complete body
// holds one value with only white space around it.
#pragma once

#include <expected>
#include <string_view>

#include "base/json/codec.hpp"

namespace matrix_core {

inline constexpr base::json::ReadOptions kServiceReadOptions{.max_depth = 127};

// Reads a complete response body as one record; the error ends with its line and column.
template <class T>
std::expected<T, base::json::Error> read_service_body(std::string_view body) {
  return base::json::read<T>(body, kServiceReadOptions);
}

}  // namespace matrix_core

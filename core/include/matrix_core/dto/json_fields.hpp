// Single-key writers: several results carry a value under a key of their own inside an object that
// the caller has opened and closes. Each writer puts a comma first unless the key is the object's
// first, and clears `first`.
#pragma once

#include <string>
#include <string_view>

#include "base/json/codec.hpp"

namespace matrix_core {

// Writes the comma (unless first), the key and the colon.
inline void write_key(std::string& out, bool& first, std::string_view key) {
  if (!first) out.push_back(',');
  first = false;
  base::json::write_string(out, key);
  out.push_back(':');
}

// Writes the key and the value through the value's codec.
template <class T>
void write_field(std::string& out, bool& first, std::string_view key, const T& value) {
  write_key(out, first, key);
  base::json::write(value, out);
}

}  // namespace matrix_core

#include "app/ipc/error_object.hpp"

#include <string>

#include "base/json/write.hpp"

namespace app::ipc {

std::string_view error_code(const matrix_core::CoreError& error) {
  return matrix_core::CoreError::code_of(error.kind());
}

std::string error_object_json(const matrix_core::CoreError& error) {
  using Kind = matrix_core::CoreError::Kind;
  const bool shows_text = matrix_core::CoreError::carries_text(error.kind());
  std::string out = "{";
  if (shows_text) {
    out += "\"arg\":";
    base::json::write_string(out, error.text());
    out += ',';
  }
  out += "\"code\":";
  base::json::write_string(out, error_code(error));
  out += ",\"message\":";
  // The front end shows a homeserver's own text without the core's "matrix error: " prefix.
  base::json::write_string(out, error.kind() == Kind::Matrix ? error.text() : error.display());
  out += '}';
  return out;
}

}  // namespace app::ipc

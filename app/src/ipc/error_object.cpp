#include "app/ipc/error_object.hpp"

#include <string>

#include "app/ipc/args.hpp"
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
    base::json::write_string(out, cut_text(error.text(), kMaxErrorText));
    out += ',';
  }
  out += "\"code\":";
  base::json::write_string(out, error_code(error));
  // What the homeserver answered, when one did. The window decides on these what it tells the
  // user (a thread list too large to archive, a workspace path the bridge refused and why), and
  // neither can be read back reliably from the text, which is cut and worded by the library.
  const auto& source = error.source();
  if (source && !source->errcode.empty()) {
    out += ",\"errcode\":";
    base::json::write_string(out, cut_text(source->errcode, kMaxErrorText));
  }
  out += ",\"message\":";
  // The front end shows a homeserver's own text without the core's "matrix error: " prefix.
  base::json::write_string(
      out, cut_text(error.kind() == Kind::Matrix ? error.text() : error.display(), kMaxErrorText));
  if (source && source->status != 0) {
    out += ",\"status\":";
    out += std::to_string(source->status);
  }
  out += '}';
  return out;
}

}  // namespace app::ipc

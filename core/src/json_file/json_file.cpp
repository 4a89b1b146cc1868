/*
 * Lays out compact JSON for reading and wraps the file calls used to keep it on disk. The layout
 * works on characters, without parsing, and the file functions pass errors on as values.
 */
#include "matrix_core/json_file/json_file.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace matrix_core::json_file {
namespace {

// Depth must not be negative, since it is cast to an unsigned size.
void newline(std::string& out, int depth) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

}  // namespace

// Expects well-formed JSON, as brackets are only counted, not matched. {"a":[1,{}]} becomes an
// object with "a" indented by two spaces, 1 and {} by four.
std::string pretty(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() + compact.size() / 2);
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    char c = compact[i];
    if (in_string) {
      out.push_back(c);
      // The character after a backslash never ends the string, so \" stays inside it and in \\"
      // the quote closes it.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        out.push_back(c);
        break;
      case '{':
      case '[': {
        char close = c == '{' ? '}' : ']';
        out.push_back(c);
        // An empty pair stays on one line; the closing bracket is consumed here, so depth must not
        // change.
        if (i + 1 < compact.size() && compact[i + 1] == close) {
          out.push_back(close);
          ++i;
        } else {
          ++depth;
          newline(out, depth);
        }
        break;
      }
      case '}':
      case ']':
        --depth;
        newline(out, depth);
        out.push_back(c);
        break;
      case ',':
        out.push_back(',');
        newline(out, depth);
        break;
      case ':':
        out += ": ";
        break;
      case ' ':
      case '\n':
      case '\t':
      case '\r':
        break;  // the codec writes none; tolerate them anyway
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::expected<void, base::fs::FsError> write_private(const std::filesystem::path& path,
                                                     std::string_view bytes) {
  // Mode 0600 limits the file to its owner, and the parent directory is expected to exist already.
  return base::fs::write_atomic(path, bytes, {.mode = 0600, .create_parents = false});
}

std::expected<std::optional<std::string>, base::fs::FsError> read_if_exists(
    const std::filesystem::path& path) {
  return base::fs::read_file_if_exists(path);
}

std::string os_error_text(int error_code) {
  return std::error_code(error_code, std::generic_category()).message();
}

// Prefers the system's text for the code; code 0 means there is none, so the error's own message
// is used.
std::string cause_of(const base::fs::FsError& error) {
  if (error.error_code != 0) return os_error_text(error.error_code);
  return error.message;
}

}  // namespace matrix_core::json_file

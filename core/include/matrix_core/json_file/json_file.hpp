// Helpers shared by the core's small JSON state files: the pretty-printed layout they are written
// in (two spaces a level, ": " after a key, no line break at the end) and the durable, private
// write that replaces such a file (temporary file, fsync, rename, fsync of the folder, mode 0600).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/fs/fs.hpp"
#include "base/json/codec.hpp"

namespace matrix_core::json_file {

// Re-indents compact JSON text (as the codec writes it) into the pretty layout: members and
// elements one per line, indented by two spaces per level, "{}" and "[]" for empty containers.
std::string pretty(std::string_view compact);

// The pretty JSON text of a value with a codec.
template <class T>
std::string to_pretty_json(const T& value) {
  return pretty(base::json::to_json(value));
}

// Replaces `path` with `bytes` durably, as a file readable and writable by its owner only. The
// folder must exist. Until the rename the old file is untouched and no temporary file stays.
std::expected<void, base::fs::FsError> write_private(const std::filesystem::path& path,
                                                     std::string_view bytes);

// The text of an optional file: nothing when the file does not exist.
std::expected<std::optional<std::string>, base::fs::FsError> read_if_exists(
    const std::filesystem::path& path);

// The operating system's text for an errno value ("No such file or directory").
std::string os_error_text(int error_code);

// The cause part of a file-system error: the operating system's text when there is an errno,
// else the whole message.
std::string cause_of(const base::fs::FsError& error);

}  // namespace matrix_core::json_file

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

// The two halves of a replacement through a temporary file chosen by the caller, for writers that
// must do something in between (a backup) or report the two steps apart.
//
// Writes `bytes` into a new file `temp` with `mode` and flushes it to disk. With
// `replace_existing` an earlier file of that name is removed first; without it an existing file
// is an error. On failure the temporary file is removed again.
std::expected<void, base::fs::FsError> write_temp(const std::filesystem::path& temp,
                                                  std::string_view bytes, mode_t mode = 0600,
                                                  bool replace_existing = false);
// Renames `temp` over `target` and flushes the folder. A failed rename leaves `temp` in place
// for the caller to remove; a failed flush after the rename is only logged, since the new
// content is already in place.
std::expected<void, base::fs::FsError> commit_temp(const std::filesystem::path& temp,
                                                   const std::filesystem::path& target);

// The text of an optional file: nothing when the file does not exist.
std::expected<std::optional<std::string>, base::fs::FsError> read_if_exists(
    const std::filesystem::path& path);

// The operating system's text for an errno value ("No such file or directory").
std::string os_error_text(int error_code);

// The cause part of a file-system error: the operating system's text when there is an errno,
// else the whole message.
std::string cause_of(const base::fs::FsError& error);

}  // namespace matrix_core::json_file

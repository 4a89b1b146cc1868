// File-system helpers for data that must survive a crash and stay private to the user: atomic
// replacement of a file (temporary file, fsync, rename, fsync of the folder), folders created 0700,
// files created 0600, whole-file reads and moving a bad file aside without overwriting anything.
//
// Durability contract of `write_atomic`: until the rename has happened the target is untouched and
// no temporary file is left behind; once the rename succeeded the new content is in place and the
// call reports success. A failure to flush the folder after the rename (the rename might not yet be
// on disk after a power loss) is not an error of the write: it is reported to the `on_warning`
// callback given to the call, or without one to the process-wide handler set with
// `set_warning_handler` (the log facility installs one that logs a WARN event).
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/fs/unique_fd.hpp"

namespace base::fs {

struct FsError {
  std::string message;  // "what failed: cause", e.g. "rename /a/.x.tmp to /a/x: Permission denied"
  int error_code = 0;   // the errno value, 0 when there is none
};

using WarningHandler = std::function<void(const FsError&)>;

struct WriteOptions {
  mode_t mode = 0600;
  bool create_parents = true;  // missing parent folders are created 0700
};

// Replaces `path` with `bytes` atomically and durably; see the contract above.
std::expected<void, FsError> write_atomic(const std::filesystem::path& path, std::string_view bytes,
                                          WriteOptions options = {});

// The same, with the warnings of a committed write going to `on_warning` (when it is set).
std::expected<void, FsError> write_atomic(const std::filesystem::path& path, std::string_view bytes,
                                          WriteOptions options, const WarningHandler& on_warning);

// The two halves of `write_atomic`, for writers that must do something between writing the new
// content and putting it in place (keeping a backup of the old file), or whose temporary file has
// a name of its own.
//
// Writes `bytes` into a new file `temp` with exactly `mode` and flushes it to disk. With
// `replace_existing` an earlier file of that name is removed first; without it an existing file
// is an error. On failure the temporary file is removed again.
std::expected<void, FsError> write_temp_file(const std::filesystem::path& temp,
                                             std::string_view bytes, mode_t mode = 0600,
                                             bool replace_existing = false);
// The same, for writers whose failed write leaves what was written in place.
enum class TempOnFailure { kRemove, kKeep };
std::expected<void, FsError> write_temp_file(const std::filesystem::path& temp,
                                             std::string_view bytes, mode_t mode,
                                             bool replace_existing, TempOnFailure on_failure);
// Renames `temp` over `target` and flushes the folder. A failed rename leaves `temp` in place for
// the caller to remove; a failed flush after the rename is a warning (to `on_warning`, or the
// process-wide handler), since the new content is already in place.
std::expected<void, FsError> commit_temp_file(const std::filesystem::path& temp,
                                              const std::filesystem::path& target,
                                              const WarningHandler& on_warning = {});

// Creates `path` and every missing parent, each created level with mode 0700 (exactly, whatever
// the umask). Existing folders are left as they are. Fails when a component is not a folder.
std::expected<void, FsError> create_private_dirs(const std::filesystem::path& path);

// The whole content of a file.
std::expected<std::string, FsError> read_file(const std::filesystem::path& path);

// The whole content, or nothing when the file does not exist (ENOENT only; other errors fail).
std::expected<std::optional<std::string>, FsError> read_file_if_exists(
    const std::filesystem::path& path);

// Flushes a folder's entries (after a rename, create or remove inside it).
std::expected<void, FsError> fsync_dir(const std::filesystem::path& path);

// Renames `file` to "<file>.<suffix>-<UTC timestamp>" (e.g. "x.json.corrupt-20260305T101112Z"),
// adding "-1", "-2", ... when that name is taken; never overwrites an existing file.
std::expected<void, FsError> move_aside(const std::filesystem::path& file, std::string_view suffix);

// The same, returning the name the file was moved to (for logging it).
std::expected<std::filesystem::path, FsError> move_aside_named(const std::filesystem::path& file,
                                                               std::string_view suffix);

// Removes a file; true when it was removed, false when it did not exist.
std::expected<bool, FsError> remove_file_if_exists(const std::filesystem::path& path);

// Opens `path` for appending, creating it with `mode` (less what the umask takes away). An existing
// file whose mode allows more than `mode` is narrowed to it when this user owns it.
std::expected<UniqueFd, FsError> open_private_append(const std::filesystem::path& path,
                                                     mode_t mode = 0600);

// Writes every byte to `fd`, retrying short writes and EINTR.
std::expected<void, FsError> write_all(int fd, std::string_view bytes);

// Sets the process-wide handler for warnings of committed writes; returns the previous one.
WarningHandler set_warning_handler(WarningHandler handler);

}  // namespace base::fs

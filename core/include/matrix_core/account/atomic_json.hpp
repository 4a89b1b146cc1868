// The registry's write protocol, also used for the legacy migration marker and the migrated
// session: the document goes to "<name>.tmp-<uuid>" and is flushed, the old file is kept as
// "<name>.bak" while the new one is renamed into place, then the backup goes. At every moment the
// target holds the old or the new content; a backup left by an interrupted write is restored at
// the next start (restore_backup_if_needed).
#pragma once

#include <filesystem>
#include <string_view>

#include "matrix_core/error/core_error.hpp"

namespace matrix_core::account {

// Writes `text` (already serialised) to `target`; `label` names the file in error texts
// ("account registry"). Once the rename succeeded the write is committed and reported as success.
CoreResult<void> write_json_atomically(const std::filesystem::path& target, std::string_view label,
                                       std::string_view text);

// The backup path of a file written by write_json_atomically ("accounts.json" -> "accounts.bak").
std::filesystem::path backup_path_for(const std::filesystem::path& target);

// Unlinks a file; a missing file is success. Failure: Storage "remove {path}: {cause}".
CoreResult<void> remove_file_if_exists(const std::filesystem::path& path);
// Removes a folder tree (a symbolic link is removed, not followed); missing is success.
// Failure: Storage "{context}: {cause}".
CoreResult<void> remove_dir_if_exists(const std::filesystem::path& path, std::string_view context);

// When `path` is missing and its backup exists, moves the backup into place.
CoreResult<void> restore_backup_if_needed(const std::filesystem::path& path);

}  // namespace matrix_core::account

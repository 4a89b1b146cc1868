/*
 * Replaces small files so that the old text or the new text survives an interrupted write. A write
 * goes to a sibling temporary file, the old target is renamed to a sibling backup, and the
 * temporary file is then committed in its place. Between those last two steps the target does not
 * exist, so a loader calls restore_backup_if_needed before it reads, which puts the backup back
 * when the target is missing.
 */
#include "matrix_core/account/atomic_json.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/crypto/uuid.hpp"
#include "base/fs/fs.hpp"
#include "matrix_core/json_file/json_file.hpp"

namespace matrix_core::account {
namespace {

// lstat does not follow links, so a dangling symlink counts as present. An lstat that fails for
// another reason than a missing file also reads as absent.
bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Replaces the last extension instead of adding one: accounts.json gives accounts.bak. Targets in
// one folder must therefore differ in more than their extension, or they would share a backup.
std::filesystem::path with_extension(std::filesystem::path path, std::string_view extension) {
  path.replace_extension(std::string(extension));
  return path;
}

}  // namespace

std::filesystem::path backup_path_for(const std::filesystem::path& target) {
  return with_extension(target, "bak");
}

CoreResult<void> write_json_atomically(const std::filesystem::path& target, std::string_view label,
                                       std::string_view text) {
  auto uuid = base::crypto::Uuid::generate();
  if (!uuid) {
    return std::unexpected(CoreError::storage_fmt("write {}: {}", label, uuid.error().message));
  }
  auto temp = with_extension(target, "tmp-" + uuid->to_string());
  // A failed write or backup leaves the temporary file where it is; only a failed commit
  // takes it away.
  if (auto written =
          base::fs::write_temp_file(temp, text, 0600, false, base::fs::TempOnFailure::kKeep);
      !written) {
    return std::unexpected(
        CoreError::storage_fmt("write {}: {}", label, json_file::cause_of(written.error())));
  }
  auto backup = backup_path_for(target);
  const bool had_target = path_exists(target);
  // With no target, an existing backup stays untouched until the commit, since it may be the only
  // copy left.
  if (had_target) {
    if (auto removed = remove_file_if_exists(backup); !removed) {
      return std::unexpected(removed.error());
    }
    if (::rename(target.c_str(), backup.c_str()) != 0) {
      return std::unexpected(
          CoreError::storage_fmt("back up {}: {}", label, json_file::os_error_text(errno)));
    }
  }
  if (auto committed = base::fs::commit_temp_file(temp, target); !committed) {
    // Put the old contents back under the target's name, so a failed commit leaves the file as it
    // was before the call.
    if (had_target) ::rename(backup.c_str(), target.c_str());
    ::unlink(temp.c_str());
    return std::unexpected(
        CoreError::storage_fmt("commit {}: {}", label, json_file::cause_of(committed.error())));
  }
  // Committed: a backup that cannot be removed is harmless (the target exists, so it is never
  // restored) and is replaced by the next write.
  (void)remove_file_if_exists(backup);
  return {};
}

CoreResult<void> remove_file_if_exists(const std::filesystem::path& path) {
  // A file that is already gone counts as removed.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(
        CoreError::storage_fmt("remove {}: {}", path.string(), json_file::os_error_text(errno)));
  }
  return {};
}

CoreResult<void> remove_dir_if_exists(const std::filesystem::path& path, std::string_view context) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return std::unexpected(CoreError::storage_fmt("{}: {}", context, ec.message()));
  }
  return {};
}

CoreResult<void> restore_backup_if_needed(const std::filesystem::path& path) {
  if (path_exists(path)) return {};
  auto backup = backup_path_for(path);
  if (!path_exists(backup)) return {};
  if (::rename(backup.c_str(), path.c_str()) != 0) {
    return std::unexpected(CoreError::storage_fmt("restore {} backup: {}", path.string(),
                                                  json_file::os_error_text(errno)));
  }
  // Syncing the folder makes the rename itself durable. A bare file name has an empty parent path,
  // which stands for the current directory.
  auto folder = path.parent_path();
  (void)base::fs::fsync_dir(folder.empty() ? std::filesystem::path(".") : folder);
  return {};
}

}  // namespace matrix_core::account

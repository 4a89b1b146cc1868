/*
 * Replaces files atomically and offers the reads, moves, removals and folder creation that go with
 * it. An atomic write fills a temporary file in the target's own folder, flushes it, renames it
 * over the target and then flushes the folder, so a reader finds either the old content or the
 * new. Errors up to the rename are returned as an FsError with the errno value; a failed folder
 * flush after it only goes to a warning handler. Fault points along the way can make single steps
 * fail.
 */
#include "base/fs/fs.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

#include "base/fs/fault_injection.hpp"

namespace base::fs {
namespace {


using testing::armed_fault;
using testing::FaultPoint;

std::string describe(int error_code) {
  return std::generic_category().message(error_code);
}

// Keeps the number beside the text, so that callers can branch on error_code while users read the
// message.
FsError error_of(std::string what, int error_code) {
  return FsError{what + ": " + describe(error_code), error_code};
}

std::string quoted(const std::filesystem::path& path) {
  return path.string();
}

// Guards g_handler, which set_warning_handler() may swap while another thread is in warn().
std::mutex g_handler_mutex;
WarningHandler g_handler;

// A handler passed by the caller takes the place of the process-wide one. With neither set, the
// warning is dropped.
void warn(const WarningHandler& on_warning, const FsError& warning) {
  if (on_warning) {
    on_warning(warning);
    return;
  }
  WarningHandler handler;
  {
    std::lock_guard lock(g_handler_mutex);
    // The copy lets the handler run outside the lock; one that calls set_warning_handler() would
    // otherwise lock this mutex twice.
    handler = g_handler;
  }
  if (handler) {
    handler(warning);
  }
}

// A name no other writer picks: pid, a per-process counter and random bits.
std::string temp_name_for(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  unsigned long long random_bits = 0;
  // GRND_NONBLOCK makes the call fail rather than wait when the kernel has no random bytes ready.
  // The clock then stands in, and the pid and counter still set this name apart from those of
  // other processes and calls.
  if (::getrandom(&random_bits, sizeof random_bits, GRND_NONBLOCK) != sizeof random_bits) {
    random_bits = static_cast<unsigned long long>(::time(nullptr)) * 2654435761ULL;
  }
  char buffer[64];
  // The longest result is 5 + 11 + 1 + 10 + 1 + 16 = 44 characters, so 64 bytes hold it.
  std::snprintf(buffer, sizeof buffer, ".tmp-%d-%u-%016llx", static_cast<int>(::getpid()),
                counter.fetch_add(1, std::memory_order_relaxed), random_bits);
  // The leading dot keeps the file out of plain listings: for "a.txt" the name starts with
  // ".a.txt.tmp-".
  std::string name(1, '.');
  name += target.filename().string();
  name += buffer;
  return name;
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  auto parent = path.parent_path();
  // A bare name such as "a.txt" has an empty parent, which open() would reject, so the current
  // folder is named instead.
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// On success temp_path names the new file, which the caller must rename or unlink. O_EXCL refuses
// a name that exists, even as a symbolic link, so no other file is opened by mistake.
std::expected<UniqueFd, FsError> create_exclusive(const std::filesystem::path& folder,
                                                  const std::filesystem::path& target, mode_t mode,
                                                  std::filesystem::path& temp_path) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    temp_path = folder / temp_name_for(target);
    if (int injected = armed_fault(FaultPoint::kCreateTemp)) {
      return std::unexpected(error_of("create temporary file " + quoted(temp_path), injected));
    }
    int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      return UniqueFd(fd);
    }
    // Only a taken name is worth another try with a new one; other errors, such as a missing
    // folder, end the loop.
    if (errno != EEXIST) {
      return std::unexpected(error_of("create temporary file " + quoted(temp_path), errno));
    }
  }
  return std::unexpected(error_of("create temporary file in " + quoted(folder), EEXIST));
}

// Puts the fault point on the commit path only: folder creation and move_aside_named() call
// fsync_dir() directly.
std::expected<void, FsError> sync_dir_checked(const std::filesystem::path& path) {
  if (int injected = armed_fault(FaultPoint::kFsyncDir)) {
    return std::unexpected(error_of("fsync folder " + quoted(path), injected));
  }
  return fsync_dir(path);
}

// Compact UTC time for names of files moved aside.
std::string utc_stamp() {
  std::time_t now = ::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buffer[32];
  // Fixed-width fields from year to second make the names sort by time. Two calls within one
  // second give the same text, so move_aside_named() adds a number when a name is taken.
  std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
  return buffer;
}

// rename that fails with EEXIST instead of replacing; falls back to link+unlink on file systems
// without RENAME_NOREPLACE.
int rename_no_replace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
    return 0;
  }
  // These two codes can mean that the flag is not supported. Any other error, above all EEXIST, is
  // the final answer.
  if (errno != EINVAL && errno != ENOSYS) {
    return errno;
  }
  // link() also fails with EEXIST when the new name is taken, so nothing is replaced. Until the
  // unlink both names lead to the same file, so an interruption in between does not lose it.
  if (::link(from, to) != 0) {
    return errno;
  }
  if (::unlink(from) != 0) {
    // Saved first, because the unlink that takes back the new name may change errno.
    int err = errno;
    ::unlink(to);
    return err;
  }
  return 0;
}

// Sets the mode of an open temporary file, writes `bytes` and flushes them; on any failure the
// temporary file is taken away again.
std::expected<void, FsError> fill_temp(UniqueFd fd, const std::filesystem::path& temp_path,
                                       std::string_view bytes, mode_t mode,
                                       bool remove_on_failure = true) {
  // The error passed in is already built, so closing and unlinking here cannot change the errno it
  // reports.
  auto fail = [&](FsError error) -> std::expected<void, FsError> {
    fd.reset();
    if (remove_on_failure) ::unlink(temp_path.c_str());
    return std::unexpected(std::move(error));
  };
  // The umask only narrows the creation mode; set the mode asked for exactly.
  if (::fchmod(fd.get(), mode) != 0) {
    return fail(error_of("set mode of " + quoted(temp_path), errno));
  }
  if (int injected = armed_fault(FaultPoint::kWrite)) {
    return fail(error_of("write " + quoted(temp_path), injected));
  }
  if (auto written = write_all(fd.get(), bytes); !written) {
    return fail(FsError{"write " + quoted(temp_path) + ": " + describe(written.error().error_code),
                        written.error().error_code});
  }
  if (int injected = armed_fault(FaultPoint::kFsyncFile)) {
    return fail(error_of("fsync " + quoted(temp_path), injected));
  }
  // Must come before the caller's rename: after a crash the target's name could otherwise lead to
  // a file whose data never reached the disk.
  if (::fsync(fd.get()) != 0) {
    return fail(error_of("fsync " + quoted(temp_path), errno));
  }
  // Ownership is given up before close(), so the number is not closed twice; by then it could
  // belong to a file opened by another thread.
  int fd_number = fd.release();
  // On Linux the descriptor is gone even when close() reports EINTR, and the data is already
  // flushed, so this counts as success.
  if (::close(fd_number) != 0 && errno != EINTR) {
    return fail(error_of("close " + quoted(temp_path), errno));
  }
  return {};
}

}  // namespace

// After an error, bytes written by earlier rounds stay in the file; removing it is up to the
// caller, as fill_temp() does.
std::expected<void, FsError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(error_of("write", errno));
    }
    // write() may take less than it was offered: if 4 of 10 bytes went out, the next round offers
    // the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, FsError> write_atomic(const std::filesystem::path& path, std::string_view bytes,
                                          WriteOptions options) {
  return write_atomic(path, bytes, options, WarningHandler{});
}

std::expected<void, FsError> write_atomic(const std::filesystem::path& path, std::string_view bytes,
                                          WriteOptions options, const WarningHandler& on_warning) {
  // A path such as "dir/" has an empty filename() and is refused before anything is created.
  if (path.filename().empty()) {
    return std::unexpected(FsError{"write " + quoted(path) + ": not a file name", EINVAL});
  }
  const std::filesystem::path folder = folder_of(path);
  if (options.create_parents) {
    if (auto created = create_private_dirs(folder); !created) {
      return std::unexpected(created.error());
    }
  }

  std::filesystem::path temp_path;
  // The temporary file goes into the target's folder because rename() cannot cross file systems.
  auto fd = create_exclusive(folder, path, options.mode, temp_path);
  if (!fd) {
    return std::unexpected(fd.error());
  }
  // On failure fill_temp() has already removed the file, so only a failed commit needs the unlink
  // below.
  if (auto filled = fill_temp(std::move(*fd), temp_path, bytes, options.mode); !filled) {
    return filled;
  }
  if (auto committed = commit_temp_file(temp_path, path, on_warning); !committed) {
    ::unlink(temp_path.c_str());
    return committed;
  }
  return {};
}

std::expected<void, FsError> write_temp_file(const std::filesystem::path& temp,
                                             std::string_view bytes, mode_t mode,
                                             bool replace_existing) {
  return write_temp_file(temp, bytes, mode, replace_existing, TempOnFailure::kRemove);
}

std::expected<void, FsError> write_temp_file(const std::filesystem::path& temp,
                                             std::string_view bytes, mode_t mode,
                                             bool replace_existing, TempOnFailure on_failure) {
  // The old entry is unlinked, not truncated, so its other hard links and open descriptors keep
  // their content. Without replace_existing, a file already there makes the O_EXCL open below fail
  // with EEXIST.
  if (replace_existing && ::unlink(temp.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(error_of("remove " + quoted(temp), errno));
  }
  if (int injected = armed_fault(FaultPoint::kCreateTemp)) {
    return std::unexpected(error_of("create " + quoted(temp), injected));
  }
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    return std::unexpected(error_of("create " + quoted(temp), errno));
  }
  return fill_temp(UniqueFd(fd), temp, bytes, mode, on_failure == TempOnFailure::kRemove);
}

// Expects temp to be flushed already and on the target's file system. When this returns an error,
// temp is not removed here; that is left to the caller.
std::expected<void, FsError> commit_temp_file(const std::filesystem::path& temp,
                                              const std::filesystem::path& target,
                                              const WarningHandler& on_warning) {
  if (int injected = armed_fault(FaultPoint::kRename)) {
    return std::unexpected(error_of("rename " + quoted(temp) + " to " + quoted(target), injected));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return std::unexpected(error_of("rename " + quoted(temp) + " to " + quoted(target), errno));
  }
  // Committed: the new content is in place whatever happens next.
  if (auto synced = sync_dir_checked(folder_of(target)); !synced) {
    warn(on_warning, synced.error());
  }
  return {};
}

// Walks down from the top: for "a/b/c" it looks at a, a/b and a/b/c and creates those that are
// missing. Folders that exist keep their mode, and an empty path succeeds.
std::expected<void, FsError> create_private_dirs(const std::filesystem::path& path) {
  if (path.empty()) {
    return {};
  }
  std::filesystem::path current;
  for (const auto& part : path) {
    current /= part;
    struct stat st {};
    if (::stat(current.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        return std::unexpected(error_of("create folder " + quoted(current), ENOTDIR));
      }
      continue;
    }
    if (errno != ENOENT) {
      return std::unexpected(error_of("inspect folder " + quoted(current), errno));
    }
    if (::mkdir(current.c_str(), 0700) != 0) {
      if (errno == EEXIST && ::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        continue;  // created by someone else meanwhile
      }
      return std::unexpected(error_of("create folder " + quoted(current), errno));
    }
    // The umask narrows the mode given to mkdir(): under 0277, 0700 would become 0500.
    if (::chmod(current.c_str(), 0700) != 0) {
      return std::unexpected(error_of("set mode of folder " + quoted(current), errno));
    }
    // Make the new entry durable in its parent; a failure here loses nothing already written.
    (void)fsync_dir(folder_of(current));
  }
  return {};
}

// A missing file is a success with an empty optional, which sets it apart from an empty file,
// whose result is an empty string.
std::expected<std::optional<std::string>, FsError> read_file_if_exists(
    const std::filesystem::path& path) {
  int fd_number = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_number < 0) {
    if (errno == ENOENT) {
      return std::optional<std::string>{};
    }
    return std::unexpected(error_of("open " + quoted(path), errno));
  }
  UniqueFd fd(fd_number);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return std::unexpected(error_of("inspect " + quoted(path), errno));
  }
  // open() accepts a folder for reading, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) {
    return std::unexpected(error_of("read " + quoted(path), EISDIR));
  }
  std::string content;
  // The size only saves reallocations. The loop reads to the end of the file, so one that grows
  // meanwhile or reports size 0, as many in /proc do, is still read.
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    content.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::unexpected(error_of("read " + quoted(path), errno));
    }
    if (got == 0) {
      break;
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return std::optional<std::string>(std::move(content));
}

std::expected<std::string, FsError> read_file(const std::filesystem::path& path) {
  auto content = read_file_if_exists(path);
  if (!content) {
    return std::unexpected(content.error());
  }
  // The outer check was for failure, this one for absence, which becomes an ENOENT error here.
  if (!*content) {
    return std::unexpected(error_of("open " + quoted(path), ENOENT));
  }
  return std::move(**content);
}

// Flushing a file does not cover its name: a new, renamed or linked entry is durable once the
// folder that holds it is flushed.
std::expected<void, FsError> fsync_dir(const std::filesystem::path& path) {
  int fd_number = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_number < 0) {
    return std::unexpected(error_of("open folder " + quoted(path), errno));
  }
  UniqueFd fd(fd_number);
  if (::fsync(fd.get()) != 0 && errno != EINVAL) {  // EINVAL: the file system cannot sync folders
    return std::unexpected(error_of("fsync folder " + quoted(path), errno));
  }
  return {};
}

// Tries the stamped name, then the same with "-1" up to "-999" while names are taken, so an older
// copy is never replaced. Returns the name that was used.
std::expected<std::filesystem::path, FsError> move_aside_named(const std::filesystem::path& file,
                                                               std::string_view suffix) {
  const std::string base_name = file.string() + "." + std::string(suffix) + "-" + utc_stamp();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::filesystem::path candidate =
        attempt == 0 ? base_name : base_name + "-" + std::to_string(attempt);
    int err = rename_no_replace(file.c_str(), candidate.c_str());
    if (err == 0) {
      (void)fsync_dir(folder_of(file));
      return candidate;
    }
    if (err != EEXIST) {
      return std::unexpected(error_of("move " + quoted(file) + " aside", err));
    }
  }
  return std::unexpected(error_of("move " + quoted(file) + " aside", EEXIST));
}

std::expected<void, FsError> move_aside(const std::filesystem::path& file,
                                        std::string_view suffix) {
  auto moved = move_aside_named(file, suffix);
  if (!moved) {
    return std::unexpected(moved.error());
  }
  return {};
}

// Returns true when a file was removed and false when there was none. A symbolic link is removed
// itself, not what it points to.
std::expected<bool, FsError> remove_file_if_exists(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0) {
    return true;
  }
  if (errno == ENOENT) {
    return false;
  }
  return std::unexpected(error_of("remove " + quoted(path), errno));
}

// open() applies mode only to a file it creates, so one that already exists is narrowed
// afterwards.
std::expected<UniqueFd, FsError> open_private_append(const std::filesystem::path& path,
                                                     mode_t mode) {
  int fd_number = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode);
  if (fd_number < 0) {
    return std::unexpected(error_of("open " + quoted(path) + " for appending", errno));
  }
  UniqueFd fd(fd_number);
  struct stat st {};
  // Rights are only taken away, never added: with mode 0600, a file at 0644 becomes 0600 and one
  // at 0400 is left alone. This step is best effort, and the descriptor is returned even when it
  // fails.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777 & ~mode) != 0 &&
      st.st_uid == ::geteuid()) {
    (void)::fchmod(fd.get(), st.st_mode & 07777 & mode);
  }
  return fd;
}

// Returns the handler used so far, so that a caller can put it back later. An empty one turns
// process-wide warnings off.
WarningHandler set_warning_handler(WarningHandler handler) {
  std::lock_guard lock(g_handler_mutex);
  return std::exchange(g_handler, std::move(handler));
}

}  // namespace base::fs

/*
 * Replaces a file's content in one step: the bytes go to a temporary file in the target's folder,
 * are flushed to disk, and a rename then puts it in the target's place. On an error the temporary
 * file is unlinked and the old target stays as it was.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "shell/api/settings_store.hpp"

namespace shell {
namespace {

// Call it before any other system call, which could overwrite errno.
std::string errno_text() {
  return std::strerror(errno);
}

}  // namespace

Result<void> write_file_atomic(const std::filesystem::path& file, std::string_view data,
                               unsigned mode) {
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("create folder " + folder.string() + ": " + ec.message());
    // Just a folder created here becomes owner-only; one that existed keeps its permissions.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  }
  std::string tmpl = (folder / ("." + file.filename().string() + ".tmp-XXXXXX")).string();
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return fail("create temporary file in " + folder.string() + ": " + errno_text());
  auto cleanup = [&](std::string message) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return fail(std::move(message));
  };
  // fchmod ignores the umask, so the file gets `mode` exactly, before it holds any data.
  if (fchmod(fd, static_cast<mode_t>(mode)) != 0) return cleanup("chmod: " + errno_text());
  std::size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return cleanup("write " + tmpl + ": " + errno_text());
    }
    // A write may take fewer bytes than asked, so the loop goes on from there.
    written += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) return cleanup("fsync " + tmpl + ": " + errno_text());
  if (::close(fd) != 0) {
    ::unlink(tmpl.c_str());
    return fail("close " + tmpl + ": " + errno_text());
  }
  if (std::rename(tmpl.c_str(), file.c_str()) != 0) {
    // Built before the unlink, which may change errno.
    std::string message = "rename to " + file.string() + ": " + errno_text();
    ::unlink(tmpl.c_str());
    return fail(std::move(message));
  }
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    // The rename is only durable once the folder entry is on disk.
    fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace shell

#include "matrix_core/json_file/json_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/fs/fault_injection.hpp"
#include "base/fs/unique_fd.hpp"
#include "base/log/log.hpp"

namespace matrix_core::json_file {
namespace {

std::string fmt_error(const std::string& what, const std::filesystem::path& path, int error_code) {
  return what + " " + path.string() + ": " +
         std::error_code(error_code, std::generic_category()).message();
}

void newline(std::string& out, int depth) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

}  // namespace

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
  return base::fs::write_atomic(path, bytes, {.mode = 0600, .create_parents = false});
}

namespace {

using base::fs::FsError;
using base::fs::testing::armed_fault;
using base::fs::testing::FaultPoint;

FsError fs_error(std::string what, const std::filesystem::path& path, int error_code) {
  return FsError{fmt_error(what, path, error_code), error_code};
}

}  // namespace

std::expected<void, base::fs::FsError> write_temp(const std::filesystem::path& temp,
                                                  std::string_view bytes, mode_t mode,
                                                  bool replace_existing) {
  if (replace_existing && ::unlink(temp.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(fs_error("remove", temp, errno));
  }
  int fd_number = -1;
  if (int injected = armed_fault(FaultPoint::kCreateTemp)) {
    return std::unexpected(fs_error("create", temp, injected));
  }
  fd_number = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd_number < 0) return std::unexpected(fs_error("create", temp, errno));
  base::fs::UniqueFd fd(fd_number);
  auto fail = [&](std::string what, int error_code) {
    fd = base::fs::UniqueFd();
    ::unlink(temp.c_str());
    return std::unexpected(fs_error(std::move(what), temp, error_code));
  };
  // The mode given to open() is narrowed by the umask; a private file must be exactly `mode`.
  if (::fchmod(fd.get(), mode) != 0) return fail("chmod", errno);
  if (int injected = armed_fault(FaultPoint::kWrite)) return fail("write", injected);
  if (auto written = base::fs::write_all(fd.get(), bytes); !written) {
    return fail("write", written.error().error_code);
  }
  if (int injected = armed_fault(FaultPoint::kFsyncFile)) return fail("fsync", injected);
  if (::fsync(fd.get()) != 0) return fail("fsync", errno);
  return {};
}

std::expected<void, base::fs::FsError> commit_temp(const std::filesystem::path& temp,
                                                   const std::filesystem::path& target) {
  if (int injected = armed_fault(FaultPoint::kRename)) {
    return std::unexpected(fs_error("rename", temp, injected));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return std::unexpected(fs_error("rename", temp, errno));
  }
  auto folder = target.parent_path();
  if (folder.empty()) folder = ".";
  if (int injected = armed_fault(FaultPoint::kFsyncDir)) {
    base::log::warn(base::log::targets::kCore, "failed to flush folder after commit",
                    {{"error", os_error_text(injected)}, {"path", target}});
  } else if (auto flushed = base::fs::fsync_dir(folder); !flushed) {
    base::log::warn(base::log::targets::kCore, "failed to flush folder after commit",
                    {{"error", flushed.error().message}, {"path", target}});
  }
  return {};
}

std::expected<std::optional<std::string>, base::fs::FsError> read_if_exists(
    const std::filesystem::path& path) {
  return base::fs::read_file_if_exists(path);
}

std::string os_error_text(int error_code) {
  return std::error_code(error_code, std::generic_category()).message();
}

std::string cause_of(const base::fs::FsError& error) {
  if (error.error_code != 0) return os_error_text(error.error_code);
  return error.message;
}

}  // namespace matrix_core::json_file

#pragma once
// Small POSIX helpers shared by the download and the WAV conversion.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <expected>
#include <string>
#include <system_error>

namespace minutes::recorder_sync::io {

inline std::string errno_text(int error) { return std::system_category().message(error); }

// Writes every byte, going on after interruptions; the errno of a failed write.
inline std::expected<void, int> write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace minutes::recorder_sync::io

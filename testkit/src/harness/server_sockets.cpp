#include "testkit/server_sockets.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <vector>

namespace testkit {
namespace {

int port_of(int fd, bool peer) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return -1;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return -1;
}

// httplib hands out neither the accepted sockets nor the listening one, so they are found among
// the process's descriptors by their local port; a peer port tells an accepted one (`fn` gets it)
// from the listening one (`fn` gets -1).
template <class Fn>
void for_each_socket(std::uint16_t port, Fn&& fn) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  std::vector<int> fds;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && fd != dirfd(dir)) fds.push_back(int(fd));
  }
  closedir(dir);
  for (int fd : fds) {
    if (port_of(fd, false) != port) continue;
    int peer = port_of(fd, true);
    fn(fd, peer > 0 ? peer : -1);
  }
}

}  // namespace

void shutdown_connections(std::uint16_t port) {
  for_each_socket(port, [](int fd, int peer) {
    if (peer > 0) ::shutdown(fd, SHUT_RDWR);
  });
}

void shutdown_connection(std::uint16_t port, int peer_port) {
  for_each_socket(port, [&](int fd, int peer) {
    if (peer > 0 && peer == peer_port) ::shutdown(fd, SHUT_RDWR);
  });
}

void stop_listening(std::uint16_t port) {
  // A listening socket that is shut down leaves the listening state: connection attempts
  // are answered with a reset, and the server's accept loop ends.
  for_each_socket(port, [](int fd, int peer) {
    if (peer < 0) ::shutdown(fd, SHUT_RDWR);
  });
}

void set_listen_backlog(std::uint16_t port, int backlog) {
  for_each_socket(port, [&](int fd, int peer) {
    if (peer < 0) ::listen(fd, backlog);
  });
}

std::error_code listen_refusal(std::uint16_t port) {
  // The servers' own way: 127.0.0.1, SO_REUSEADDR, a listening socket.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {errno, std::generic_category()};
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::error_code refusal;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 1) != 0) {
    refusal = std::error_code(errno, std::generic_category());
  }
  ::close(fd);
  return refusal;
}

std::string bind_failure(std::uint16_t port) {
  std::string text = port == 0 ? std::string("binding a port on 127.0.0.1 failed")
                               : "binding 127.0.0.1:" + std::to_string(port) + " failed";
  // Asked again: the server library does not hand out the reason of its own attempt.
  if (std::error_code why = listen_refusal(port)) text += ": " + why.message();
  return text;
}

}  // namespace testkit

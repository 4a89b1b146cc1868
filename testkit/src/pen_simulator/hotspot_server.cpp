/*
 * Serves the pen's files over TCP on the loopback address, with faults that a test can set for
 * each path. Control frames do not come over the socket: handle_frame receives them, records them
 * and starts one sender thread for each start or resume command. The accept thread only queues
 * connections, and a sender takes the newest live one and streams the file from the requested
 * offset, usually closing with a text marker. mutex_ guards the shared tables and changed_ wakes
 * the waiting threads. The threads are joined in the destructor.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fmt/format.h>
#include <stdexcept>

#include "testkit/pen_hotspot.hpp"

namespace testkit {

namespace {

constexpr std::uint8_t kStart = 0x43;
constexpr std::uint8_t kResume = 0x46;
constexpr std::string_view kFinish = "sendfile finish!";
constexpr std::string_view kFailure = "sendfile failure!";

bool send_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the whole test process.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool peer_closed(int fd) {
  char byte = 0;
  // Peeking leaves the byte in the stream. A result of 0 means the peer has shut down, while
  // EAGAIN means it is connected but has sent nothing.
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace

PenHotspotServer::PenHotspotServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0) {
    throw std::runtime_error("pen hotspot server cannot listen on 127.0.0.1");
  }
  // The port was left at 0, so the kernel picked a free one, which is read back here.
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

PenHotspotServer::~PenHotspotServer() {
  {
    // Set under the mutex, so that a waiter between its check and its wait cannot miss the
    // notification.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  stop_listening();
  if (acceptor_.joinable()) acceptor_.join();
  // Joined without holding mutex_, since the senders need it to finish. The acceptor has ended by
  // now, so no connection can be added while the rest are closed.
  for (auto& sender : senders_) sender.join();
  for (int fd : connections_) ::close(fd);
}

void PenHotspotServer::stop_listening() {
  std::lock_guard lock(mutex_);
  // Shuts the socket down to wake the blocked accept but leaves closing to accept_loop, so the
  // descriptor number cannot be reused while that thread still works with it.
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
}

std::string PenHotspotServer::endpoint() const { return fmt::format("127.0.0.1:{}", port_); }

void PenHotspotServer::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // A client that gave up before being accepted does not end the listening.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    std::lock_guard lock(mutex_);
    connections_.push_back(fd);
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  ::close(listener_);
  listener_ = -1;
}

void PenHotspotServer::add_file(const std::string& device_path, std::vector<std::uint8_t> bytes,
                                std::uint64_t duration_ms) {
  std::lock_guard lock(mutex_);
  // Adding a path again replaces its bytes and duration but keeps its place in the listing, its
  // fault and its transfer count.
  if (!files_.contains(device_path)) order_.push_back(device_path);
  auto& file = files_[device_path];
  file.bytes = std::move(bytes);
  file.duration_ms = duration_ms;
}

void PenHotspotServer::set_fault(const std::string& device_path, HotspotFault fault) {
  std::lock_guard lock(mutex_);
  // Call this after add_file: the lookup creates a missing entry, and add_file puts a path into
  // the listing order only when no entry exists yet.
  files_[device_path].fault = fault;
}

std::string PenHotspotServer::listing_text() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& path : order_) {
    const auto& file = files_.at(path);
    // A duration of 61,005 ms is printed as 61.005s.
    out += fmt::format("{} - {}B - {}.{:03}s\n", path, file.bytes.size(), file.duration_ms / 1000,
                       file.duration_ms % 1000);
  }
  return out;
}

std::vector<HotspotRequest> PenHotspotServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::uint64_t PenHotspotServer::bytes_sent() const {
  std::lock_guard lock(mutex_);
  return bytes_sent_;
}

void PenHotspotServer::handle_frame(std::span<const std::uint8_t> frame) {
  // A frame is FF 55 AA, a payload length, a command and the payload. Incomplete or foreign frames
  // are dropped without a record.
  if (frame.size() < 5 || frame[0] != 0xFF || frame[1] != 0x55 || frame[2] != 0xAA) return;
  const std::size_t length = frame[3];
  if (frame.size() < 5 + length) return;
  const auto payload = frame.subspan(5, length);
  HotspotRequest request;
  request.command = frame[4];
  if (request.command == kStart) {
    request.path.assign(payload.begin(), payload.end());
  } else if (request.command == kResume && payload.size() >= 4) {
    // A resume payload is the path followed by a 4-byte little-endian offset: 00 10 00 00 means
    // 4096.
    request.path.assign(payload.begin(), payload.end() - 4);
    for (int i = 0; i < 4; ++i) {
      request.offset |= std::uint64_t{payload[payload.size() - 4 + static_cast<std::size_t>(i)]} << (8 * i);
    }
  }
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  if (request.command == kStart || request.command == kResume) {
    // Path and offset are copied into the thread, which outlives this request.
    senders_.emplace_back([this, path = request.path, offset = request.offset] { serve(path, offset); });
  }
}

void PenHotspotServer::resume_transfers() {
  std::lock_guard lock(mutex_);
  // The flag stays set, so a paused transfer that starts later does not wait either.
  resumed_ = true;
  changed_.notify_all();
}

int PenHotspotServer::take_connection() {
  std::unique_lock lock(mutex_);
  // One deadline for the whole call, so repeated wake-ups do not extend the ten seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    while (!connections_.empty()) {
      // The newest connection is tried first. Dead ones are closed on the way, and once a live one
      // is found the older ones are closed as well.
      const int fd = connections_.back();
      connections_.pop_back();
      if (!peer_closed(fd)) {
        for (int older : connections_) ::close(older);
        connections_.clear();
        return fd;
      }
      ::close(fd);
    }
    if (stopping_ || changed_.wait_until(lock, deadline) == std::cv_status::timeout) return -1;
  }
}

void PenHotspotServer::serve(std::string path, std::uint64_t offset) {
  const int fd = take_connection();
  if (fd < 0) return;
  std::vector<std::uint8_t> bytes;
  HotspotFault fault;
  int transfer = 0;
  {
    std::lock_guard lock(mutex_);
    auto found = files_.find(path);
    if (found == files_.end()) {
      ::close(fd);
      return;
    }
    // A copy lets the transfer run without the lock, even if add_file replaces the file meanwhile.
    bytes = found->second.bytes;
    fault = found->second.fault;
    // The first transfer of a path sees 0; the cut and pause faults below depend on this number.
    transfer = found->second.transfers++;
  }
  const auto hold_open = [&] {
    pollfd pfd{fd, POLLIN, 0};
    // The poll returns 0 every 100 ms without client activity, which gives the loop a chance to
    // see stopping_. Data, a close or an error from the client ends the wait.
    while (::poll(&pfd, 1, 100) == 0) {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    ::close(fd);
  };
  if (fault.hold_after) {
    // With offset 1000, hold_after 500 and a 1200-byte file, bytes 1000 to 1199 are sent. The
    // connection then stays open without a marker.
    const std::uint64_t end = std::min<std::uint64_t>(bytes.size(), offset + *fault.hold_after);
    if (offset < end && send_all(fd, bytes.data() + offset, static_cast<std::size_t>(end - offset))) {
      std::lock_guard lock(mutex_);
      bytes_sent_ += end - offset;
    }
    hold_open();
    return;
  }
  if (fault.silent) {
    // Hold the connection open until the client gives up.
    pollfd pfd{fd, POLLIN, 0};
    while (::poll(&pfd, 1, 100) == 0) {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    ::close(fd);
    return;
  }
  std::uint64_t end = bytes.size();
  bool cut = false;
  // short_at is a position in the file, while cut_after counts from the requested offset. A
  // shortened transfer still sends its marker; a cut one does not.
  if (fault.short_at) end = std::min<std::uint64_t>(end, *fault.short_at);
  if (fault.cut_after && transfer < fault.cut_times) {
    end = std::min<std::uint64_t>(end, offset + *fault.cut_after);
    cut = true;
  }
  // An offset past the end skips the loop, so just the marker can follow.
  std::uint64_t at = std::min<std::uint64_t>(offset, end);
  std::optional<std::uint64_t> pause_at;
  if (fault.pause_after && transfer == 0) pause_at = std::min<std::uint64_t>(end, offset + *fault.pause_after);
  while (at < end) {
    if (pause_at && at == *pause_at) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return resumed_ || stopping_; });
      if (stopping_) break;
      pause_at.reset();
    }
    // Steps stop exactly at the pause point: with a pause at 100,000 from offset 0 they are 65,536
    // and 34,464 bytes, then the wait.
    const std::uint64_t stop = pause_at && at < *pause_at ? *pause_at : end;
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(65'536, stop - at));
    if (!send_all(fd, bytes.data() + at, step)) break;
    at += step;
    std::lock_guard lock(mutex_);
    bytes_sent_ += step;
  }
  if (!cut) {
    const auto marker = fault.failure_marker ? kFailure : kFinish;
    send_all(fd, reinterpret_cast<const std::uint8_t*>(marker.data()), marker.size());
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace testkit

// A relay on loopback between a client and the test homeserver. It passes every request and
// answer through unchanged, one exchange after the other on each connection, and notes when the
// whole of each /sync answer has arrived, by the answer's next_batch: the moment its events
// reach the client, before the client reads, decrypts or stores any of them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace bench_streams {

// One thread accepts connections and each accepted client gets a thread of its own running serve,
// which pairs it with a fresh upstream connection. mu_ guards what these threads share with the
// owner: stopping_, open_ and arrivals_. Destruction wakes the blocked threads by shutting their
// sockets down and then joins them, so a relay may be destroyed while clients are still connected.
class SyncRelay {
 public:
  using Clock = std::chrono::steady_clock;

  // Returns null when the listening socket cannot be set up. The port stays zero in addr, so the
  // kernel picks a free one, and getsockname reads it back for port().
  static std::unique_ptr<SyncRelay> start(std::uint16_t upstream_port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(fd);
      return nullptr;
    }
    auto relay = std::unique_ptr<SyncRelay>(new SyncRelay(fd, ntohs(addr.sin_port), upstream_port));
    // The thread keeps the raw pointer, which stays valid when the unique_ptr is moved, since the
    // object itself does not move.
    relay->acceptor_ = std::thread([r = relay.get()] { r->accept_loop(); });
    return relay;
  }

  SyncRelay(const SyncRelay&) = delete;
  SyncRelay& operator=(const SyncRelay&) = delete;

  ~SyncRelay() {
    {
      // Setting the flag and shutting down the open sockets under one lock leaves no gap: a socket
      // is either in open_ by now or refused by track later.
      std::lock_guard lock(mu_);
      stopping_ = true;
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(listen_fd_, SHUT_RDWR);
    // Once the acceptor has ended, connections_ can no longer grow, so it is walked below without
    // the lock. The listening descriptor is closed only after this join, so its number cannot be
    // reused while accept4 may still be using it.
    acceptor_.join();
    ::close(listen_fd_);
    for (auto& t : connections_) t.join();
  }

  std::uint16_t port() const { return port_; }

  // When the answer with this next_batch had wholly arrived.
  std::optional<Clock::time_point> arrival(const std::string& next_batch) const {
    std::lock_guard lock(mu_);
    auto it = arrivals_.find(next_batch);
    if (it == arrivals_.end()) return std::nullopt;
    return it->second;
  }

 private:
  SyncRelay(int fd, std::uint16_t port, std::uint16_t upstream)
      : listen_fd_(fd), port_(port), upstream_port_(upstream) {}

  void accept_loop() {
    for (;;) {
      int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      // Held across the check and the emplace, so no connection thread is started after stopping_
      // is set.
      std::lock_guard lock(mu_);
      if (stopping_) {
        ::close(client);
        return;
      }
      connections_.emplace_back([this, client] { serve(client); });
    }
  }

  int connect_upstream() const {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(upstream_port_);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // Registers a socket for the destructor to shut down; false means the relay is already stopping
  // and the caller keeps the duty to close it.
  bool track(int fd) {
    std::lock_guard lock(mu_);
    if (stopping_) return false;
    open_.insert(fd);
    return true;
  }
  // Erases before closing: once closed, the number may be given to another socket, which the
  // destructor would then shut down by mistake.
  void untrack_and_close(int fd) {
    {
      std::lock_guard lock(mu_);
      open_.erase(fd);
    }
    ::close(fd);
  }

  // One side of a connection: what was read and not yet taken.
  struct Reader {
    int fd;
    std::string buffer;
    // Appends whatever one recv delivers; false on end of stream as well as on error.
    bool fill() {
      char chunk[65536];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    // Up to and including the first "\r\n\r\n" (or "\r\n" for a line).
    std::optional<std::string> take_until(std::string_view end) {
      std::size_t at;
      while ((at = buffer.find(end)) == std::string::npos) {
        if (!fill()) return std::nullopt;
      }
      // Bytes past the delimiter stay in the buffer, so the start of a body that arrived together
      // with its head is there for the next take.
      std::string out = buffer.substr(0, at + end.size());
      buffer.erase(0, at + end.size());
      return out;
    }
    std::optional<std::string> take(std::size_t n) {
      while (buffer.size() < n) {
        if (!fill()) return std::nullopt;
      }
      std::string out = buffer.substr(0, n);
      buffer.erase(0, n);
      return out;
    }
  };

  static std::string lower(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
  }
  static std::optional<std::string> header(const std::string& head, std::string_view name) {
    std::string low = lower(head);
    // The leading line break ties the match to the start of a header line, so "length" does not
    // match inside "Content-Length". The search runs on the lowered copy, while the value is cut
    // from the original at the same offsets.
    std::string key = "\r\n" + lower(name) + ":";
    auto at = low.find(key);
    if (at == std::string::npos) return std::nullopt;
    auto from = at + key.size();
    auto to = head.find("\r\n", from);
    std::string value = head.substr(from, to - from);
    value.erase(0, value.find_first_not_of(" \t"));
    // For a blank value find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
    // empty string.
    value.erase(value.find_last_not_of(" \t") + 1);
    return value;
  }

  // A message's body after its head: by Content-Length, chunked, or (answers only) to the end.
  static std::optional<std::string> body(Reader& from, const std::string& head, bool answer,
                                         bool& closes) {
    if (auto te = header(head, "transfer-encoding"); te && lower(*te).contains("chunked")) {
      std::string out;
      for (;;) {
        auto size_line = from.take_until("\r\n");
        if (!size_line) return std::nullopt;
        out += *size_line;
        // Parsing stops at the first character that is no hex digit, so the line end or a chunk
        // extension is ignored: "1a\r\n" gives 26.
        std::size_t size = std::stoul(*size_line, nullptr, 16);
        if (size == 0) {
          for (;;) {  // trailers, up to the empty line
            auto line = from.take_until("\r\n");
            if (!line) return std::nullopt;
            out += *line;
            if (*line == "\r\n") return out;
          }
        }
        // The two extra bytes are the line break after the chunk's data. Size lines and breaks are
        // kept in the output, since the body is forwarded in its chunked form.
        auto data = from.take(size + 2);
        if (!data) return std::nullopt;
        out += *data;
      }
    }
    if (auto cl = header(head, "content-length")) return from.take(std::stoul(*cl));
    if (!answer) return std::string();
    // The status follows the first space: "HTTP/1.1 204 No Content" gives 204, which has no body
    // to wait for.
    int status = std::atoi(head.c_str() + head.find(' ') + 1);
    if (status / 100 == 1 || status == 204 || status == 304) return std::string();
    // Only the end of the stream marks the end of this body, so the connection cannot carry
    // another exchange.
    closes = true;
    std::string out = std::move(from.buffer);
    from.buffer.clear();
    while (from.fill()) {
      out += from.buffer;
      from.buffer.clear();
    }
    return out;
  }

  static bool send_all(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
      // would end the process. A short send is continued from where it stopped.
      ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Finds the token by text search, without parsing the JSON: {"next_batch":"s12"} gives s12. A
  // missing colon or quote gives nullopt, as find carries npos through.
  static std::optional<std::string> next_batch_of(const std::string& body) {
    constexpr std::string_view key = "\"next_batch\"";
    auto at = body.find(key);
    if (at == std::string::npos) return std::nullopt;
    auto open = body.find('"', body.find(':', at + key.size()));
    if (open == std::string::npos) return std::nullopt;
    auto close = body.find('"', open + 1);
    if (close == std::string::npos) return std::nullopt;
    return body.substr(open + 1, close - open - 1);
  }

  // The body as sent, inflated when the server compressed it (gzip or deflate).
  static std::string decoded(const std::string& head, const std::string& body) {
    auto encoding = header(head, "content-encoding");
    if (!encoding || lower(*encoding) == "identity") return body;
    z_stream z{};
    // Adding 32 to the window bits makes zlib detect a gzip or zlib header by itself.
    if (inflateInit2(&z, 15 + 32) != Z_OK) return {};
    std::string out;
    char chunk[65536];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(chunk);
      z.avail_out = sizeof chunk;
      rc = inflate(&z, Z_NO_FLUSH);
      out.append(chunk, sizeof chunk - z.avail_out);
    }
    inflateEnd(&z);
    // Input that is cut short or corrupt ends the loop with another code and gives an empty
    // string, in which no token is found.
    return rc == Z_STREAM_END ? out : std::string();
  }

  void serve(int client) {
    int upstream = connect_upstream();
    if (upstream < 0 || !track(client) || !track(upstream)) {
      // Closed without untracking: if client was tracked and upstream refused, the destructor has
      // already made its pass over open_, so the leftover entry is not used again.
      if (upstream >= 0) ::close(upstream);
      ::close(client);
      return;
    }
    Reader from_client{client, {}}, from_server{upstream, {}};
    for (;;) {
      bool closes = false;
      auto request_head = from_client.take_until("\r\n\r\n");
      if (!request_head) break;
      auto request_body = body(from_client, *request_head, false, closes);
      if (!request_body || !send_all(upstream, *request_head + *request_body)) break;
      auto space = request_head->find(' ');
      std::string target = request_head->substr(space + 1, request_head->find(' ', space + 1) - space - 1);
      auto answer_head = from_server.take_until("\r\n\r\n");
      if (!answer_head) break;
      auto answer_body = body(from_server, *answer_head, true, closes);
      if (!answer_body) break;
      // Taken before the answer is inflated and searched, so that work does not shift the arrival
      // time.
      auto now = Clock::now();
      if (auto c = header(*answer_head, "connection"); c && lower(*c) == "close") closes = true;
      if (target.starts_with("/_matrix/client/v3/sync")) {
        if (auto token = next_batch_of(decoded(*answer_head, *answer_body))) {
          std::lock_guard lock(mu_);
          // Stored before the answer is forwarded, so a client that holds the token can already
          // look it up with arrival. A repeated token keeps its first time.
          arrivals_.emplace(std::move(*token), now);
        }
      }
      if (!send_all(client, *answer_head + *answer_body) || closes) break;
    }
    untrack_and_close(upstream);
    untrack_and_close(client);
  }

  int listen_fd_;
  std::uint16_t port_;
  std::uint16_t upstream_port_;
  std::thread acceptor_;
  mutable std::mutex mu_;
  bool stopping_ = false;
  std::set<int> open_;
  std::vector<std::thread> connections_;
  std::unordered_map<std::string, Clock::time_point> arrivals_;
};

}  // namespace bench_streams

// Built without the precompiled header: Boost.Asio must not meet the standalone Asio here.
#include <boost/beast/websocket/stream.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "realtime/websocket_connection.hpp"

namespace minutes::realtime::transport {
namespace {

struct Target {
  bool secure = false;
  std::string host;  // without brackets
  std::string port;
  std::string host_header;
  std::string path;  // path and query, at least "/"
};

// "ws://" or "wss://", an authority without user information, then the rest as the request
// target (a fragment is not sent).
std::optional<Target> parse_target(std::string_view url) {
  Target t;
  if (url.starts_with("ws://")) {
    url.remove_prefix(5);
  } else if (url.starts_with("wss://")) {
    t.secure = true;
    url.remove_prefix(6);
  } else {
    return std::nullopt;
  }
  const std::size_t end = url.find_first_of("/?#");
  std::string_view authority = url.substr(0, end);
  // With no path, query or fragment, end is npos, and substr would throw on it, so the rest is set
  // to empty here.
  std::string_view rest = end == std::string_view::npos ? std::string_view{} : url.substr(end);
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  std::string_view port;
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets of an IPv6 literal are cut off for connecting, while host_header keeps the
    // authority as it was written.
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // The length is tested first so that std::stoul gets at most five digits, and an empty port, on
  // which it would throw, is skipped: 65535 passes and 65536 is refused.
  if (port.size() > 5 || (!port.empty() && std::stoul(std::string(port)) > 65535)) return std::nullopt;
  t.host = std::string(host);
  t.port = port.empty() ? (t.secure ? "443" : "80") : std::string(port);
  t.host_header = std::string(authority);
  // A request target must begin with a slash, so an empty rest becomes / and ?a=1 becomes /?a=1.
  t.path = rest.empty() || rest.front() != '/' ? "/" + std::string(rest) : std::string(rest);
  return t;
}

}  // namespace

// Runs on the connection's thread and chains the connection below the socket with the WebSocket
// handshake. A failure at either step goes to fail_open, which empties opened and so reports once.
void Connection::Impl::start(std::string url) {
  auto target = parse_target(url);
  if (!target) return fail_open("invalid realtime WebSocket URL");
  Peer peer{target->secure, target->host, target->port, limits.extra_root_pem, limits.handshake_limit};
  ws.next_layer().open(std::move(peer), [this, host = std::move(target->host_header),
                                         path = std::move(target->path)](std::optional<std::string> error) {
    if (error) return fail_open(std::move(*error));
    ws.async_handshake(host, path, [this](boost::system::error_code ec) {
      if (ec) return fail_open(ec.message());
      // Set before the calls below, since read and write_next return at once while it is false.
      // read fetches the first message unasked, and write_next sends what was queued during the
      // opening.
      open = true;
      if (auto done = std::exchange(opened, nullptr)) done(std::nullopt);
      read();
      write_next();
    });
  });
}

}  // namespace minutes::realtime::transport

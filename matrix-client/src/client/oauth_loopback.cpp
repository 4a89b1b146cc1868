/*
 * Receives the redirect that ends a browser sign-in, over a small HTTP listener bound to the
 * loopback interface. listen() checks the path and opens a port, redirect_uri() names both, and
 * wait() serves one connection after another until a GET for that path arrives. That request is
 * answered with a short page, and its whole URL, query included, goes back to the caller unparsed.
 * Requests for other paths get a 404 and the wait goes on.
 */
#include "mxc/client/oauth_loopback.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <chrono>

#include "base/runtime/time.hpp"

namespace mxc::oauth {
namespace {

using asio::ip::tcp;

// A browser's request head is small; more is not a browser.
constexpr std::size_t kMaxHead = 16 * 1024;
// Connections are served one at a time, so a silent one holds up the next for this long at most.
constexpr auto kReadLimit = std::chrono::seconds(10);

constexpr std::string_view kDone =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Signed in</title></head>"
    "<body><p>You can close this window and go back to the app.</p></body></html>\n";

// The request head, up to the empty line; empty when the peer sent no complete head.
base::Task<std::string> read_head(tcp::socket& socket) {
  std::string head;
  char buf[2048];
  // The whole head is searched each time because the empty line may be split between two reads.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(buf),
                                                   asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) co_return std::string();
    head.append(buf, n);
  }
  if (head.find("\r\n\r\n") == std::string::npos) co_return std::string();
  co_return head;
}

base::Task<void> answer(tcp::socket& socket, std::string_view status, std::string_view body) {
  std::string out = "HTTP/1.1 ";
  out += status;
  out += "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
         "Connection: close\r\nContent-Length: ";
  out += std::to_string(body.size());
  out += "\r\n\r\n";
  out += body;
  // as_tuple turns a write error into a value that is dropped here, so a browser that hangs up
  // early does not cost wait() its result.
  co_await asio::async_write(socket, asio::buffer(out), asio::experimental::as_tuple(asio::use_awaitable));
  std::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace

LoopbackRedirect::LoopbackRedirect(tcp::acceptor acceptor, std::string path)
    : acceptor_(std::move(acceptor)), path_(std::move(path)) {
  // The port is known only once the acceptor is bound; keeping it lets redirect_uri() work after
  // close() too.
  port_ = acceptor_.local_endpoint().port();
}

std::expected<std::unique_ptr<LoopbackRedirect>, Error> LoopbackRedirect::listen(
    asio::any_io_executor executor, std::string path) {
  // wait() compares the path with the request target up to its '?', so "/callback" can match while
  // "/callback?x=1" never could.
  if (!path.starts_with("/") || path.find_first_of("?#% ") != std::string::npos) {
    return std::unexpected(
        Error::make(ErrorKind::InvalidInput, "the loopback redirect path must be a plain path"));
  }
  tcp::acceptor acceptor(executor);
  std::error_code ec;
  // Port 0 lets the system pick a free port.
  tcp::endpoint at(asio::ip::address_v4::loopback(), 0);
  acceptor.open(at.protocol(), ec);
  if (!ec) acceptor.bind(at, ec);
  if (!ec) acceptor.listen(8, ec);
  if (!ec) {
    return std::unique_ptr<LoopbackRedirect>(
        new LoopbackRedirect(std::move(acceptor), std::move(path)));
  }
  Error e = Error::make(ErrorKind::Transport, "listening for the sign-in redirect failed: " +
                                                  ec.message());
  e.transport = TransportKind::Other;
  return std::unexpected(std::move(e));
}

std::string LoopbackRedirect::redirect_uri() const {
  return "http://127.0.0.1:" + std::to_string(port_) + path_;
}

std::string LoopbackRedirect::registered_uri() const {
  return "http://127.0.0.1" + path_;
}

// Closing aborts a pending accept, which wait() then reports as Cancelled.
void LoopbackRedirect::close() {
  std::error_code ignored;
  acceptor_.close(ignored);
}

base::Task<std::expected<std::string, Error>> LoopbackRedirect::wait() {
  for (;;) {
    auto [ec, socket] = co_await acceptor_.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
    if (ec) {
      Error e = Error::make(ErrorKind::Transport, "the sign-in redirect was not received");
      e.transport = ec == asio::error::operation_aborted ? TransportKind::Cancelled
                                                         : TransportKind::Other;
      co_return std::unexpected(std::move(e));
    }
    auto head = co_await base::timeout(kReadLimit, read_head(socket));
    // After a timeout or an incomplete head the socket is dropped unanswered and the next
    // connection is taken.
    if (!head || head->empty()) continue;
    // "GET /callback?code=... HTTP/1.1"
    std::string_view line(*head);
    line = line.substr(0, line.find("\r\n"));
    auto sp1 = line.find(' ');
    auto sp2 = line.rfind(' ');
    // For "GET /callback?code=x HTTP/1.1" the spaces are at 3 and 20, so the target is the 16
    // characters from 4. A line with fewer than two spaces gives an empty target, which matches no
    // path.
    std::string_view target =
        sp1 == std::string_view::npos || sp2 <= sp1 ? "" : line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view path = target.substr(0, target.find('?'));
    bool ours = line.starts_with("GET ") && path == path_ &&
                target.find_first_of(" \t#") == std::string_view::npos;
    if (!ours) {
      co_await answer(socket, "404 Not Found", "");
      continue;
    }
    co_await answer(socket, "200 OK", kDone);
    co_return "http://127.0.0.1:" + std::to_string(port_) + std::string(target);
  }
}

}  // namespace mxc::oauth

// Built without the precompiled header: Boost.Asio must not meet the standalone Asio here.
#include "realtime_socket_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <mutex>
#include <optional>
#include <thread>

#include "realtime_socket_session.hpp"

namespace testkit::realtime_ws {

namespace net = boost::asio;
using tcp = boost::asio::ip::tcp;

// State shared by the accept thread, the connection threads and the caller. mu guards logs,
// open_fds and threads; the two flags are atomic and read without it. ioc stands before acceptor
// because members are initialised in declaration order.
struct Server::Impl {
  Hooks hooks;
  net::io_context ioc;
  std::optional<net::ssl::context> tls;
  tcp::acceptor acceptor{ioc};
  std::atomic<bool> stopping{false};
  std::atomic<bool> upstream_stalled{false};
  mutable std::mutex mu;
  std::vector<ConnectionLog> logs;
  std::vector<int> open_fds;
  std::vector<std::thread> threads;
  std::thread accept_thread;

  void accept_loop() {
    while (!stopping) {
      boost::system::error_code ec;
      tcp::socket socket(ioc);
      acceptor.accept(socket, ec);
      // An accept error ends the loop for good. The second look at stopping drops a socket
      // accepted while the server is closing.
      if (ec || stopping) return;
      std::size_t index = 0;
      {
        std::lock_guard lock(mu);
        // A connection is known by its index, since a later emplace_back may move the log entries
        // in memory.
        index = logs.size();
        logs.emplace_back();
        open_fds.push_back(socket.native_handle());
        threads.emplace_back([this, index, s = std::move(socket)]() mutable { serve(index, std::move(s)); });
      }
    }
  }

  void serve(std::size_t index, tcp::socket socket) {
    // Read before the move, which leaves this socket without its descriptor.
    const int fd = socket.native_handle();
    // A failed TLS handshake or a broken connection throws; an exception leaving the thread's
    // function would end the whole process. The log entry is marked ended either way.
    try {
      serve_connection(index, std::move(socket));
    } catch (const std::exception&) {
    }
    std::lock_guard lock(mu);
    logs[index].ended = true;
    std::erase(open_fds, fd);
  }

  void serve_connection(std::size_t index, tcp::socket socket) {
    // The session's stream makes the TLS handshake while it is constructed, so a slow client holds
    // up its own thread and not the accept loop.
    Session session(std::move(socket), tls ? &*tls : nullptr, mu, logs, index, upstream_stalled);
    if (session.open(hooks)) session.converse();
  }
};

Server::Server(Hooks hooks) : impl_(std::make_unique<Impl>()) {
  impl_->hooks = std::move(hooks);
  if (!impl_->hooks.tls_cert_file.empty()) {
    impl_->tls.emplace(net::ssl::context::tls_server);
    impl_->tls->use_certificate_chain_file(impl_->hooks.tls_cert_file);
    impl_->tls->use_private_key_file(impl_->hooks.tls_key_file, net::ssl::context::pem);
  }
  // Port 0 lets the system choose a free port, which port() reads back from the acceptor.
  tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(net::socket_base::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // Started last, once hooks, TLS and the listener are ready for the loop to use.
  impl_->accept_thread = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

Server::~Server() {
  const std::uint16_t port = this->port();
  // Set before the shutdown, which wakes the blocked accept. Once the accept thread is joined, no
  // connection can be added to the lists read below.
  impl_->stopping = true;
  ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
  impl_->accept_thread.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->mu);
    // A listed descriptor may have been closed by its connection meanwhile and reused: only
    // sockets on the server's own port are shut down.
    for (int fd : impl_->open_fds) {
      sockaddr_storage local{};
      socklen_t length = sizeof(local);
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
      if (local.ss_family != AF_INET) continue;
      if (ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) != port) continue;
      ::shutdown(fd, SHUT_RDWR);
    }
    threads = std::move(impl_->threads);
  }
  // Joined without mu, because each connection thread takes it to mark its log ended before it
  // finishes.
  for (auto& t : threads) t.join();
}

std::uint16_t Server::port() const { return impl_->acceptor.local_endpoint().port(); }

// Sessions hold a reference to this flag, so connections already running see the change too.
void Server::set_upstream_stalled(bool stalled) { impl_->upstream_stalled = stalled; }

std::vector<ConnectionLog> Server::connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->logs;
}

}  // namespace testkit::realtime_ws

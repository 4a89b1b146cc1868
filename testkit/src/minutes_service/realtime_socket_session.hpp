#pragma once
// One connection of the realtime WebSocket server, from its opening request to its end, on the
// connection's own thread. Its opening handshake (realtime_socket_handshake.cpp) and the
// conversation after it (realtime_socket_conversation.cpp) are compiled apart: Beast's
// WebSocket is heavy to compile. Boost.Asio only: built without the precompiled header.
#include <atomic>
#include <boost/beast/websocket/stream.hpp>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "realtime_socket_server.hpp"
#include "realtime_socket_stream.hpp"

namespace testkit::realtime_ws {

struct Session {
  Session(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context* tls, std::mutex& mu,
          std::vector<ConnectionLog>& logs, std::size_t index, const std::atomic<bool>& upstream_stalled)
      : ws(std::move(socket), tls), mu_(mu), logs_(logs), index_(index), upstream_stalled_(upstream_stalled) {}

  // Reads the opening request and logs it, then completes the handshake or refuses it as the
  // plan says; false once refused.
  bool open(const Hooks& hooks);
  // Serves the plan until the client or the plan ends the connection.
  void converse();

  boost::beast::websocket::stream<ServerStream> ws;
  ConnectionPlan plan;

 private:
  template <class F>
  void log(F&& f) {
    std::lock_guard lock(mu_);
    f(logs_[index_]);
  }
  void send_text(const std::string& text);

  std::mutex& mu_;
  std::vector<ConnectionLog>& logs_;
  std::size_t index_;
  // The server's: whether the upstream recogniser behind every connection is stalled.
  const std::atomic<bool>& upstream_stalled_;
};

}  // namespace testkit::realtime_ws

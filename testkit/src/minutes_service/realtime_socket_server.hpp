#pragma once
// The server of the minutes service's realtime WebSocket, on Boost.Beast, with a thread for each
// connection. Boost.Asio may not meet the standalone Asio of the rest of the testkit, so this
// header is free of both; MinutesService owns one and answers its questions through the hooks.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testkit/minutes_service.hpp"

namespace testkit::realtime_ws {

struct Hooks {
  // Whether the opening request's target (path and query) names a valid, unspent token; called
  // once per connection, under no lock of the server.
  std::function<bool(const std::string& target)> accept_target;
  // The plan of the next connection.
  std::function<ConnectionPlan()> next_plan;
  // Serves wss with this certificate chain and key (PEM files) when set.
  std::string tls_cert_file;
  std::string tls_key_file;
};

class Server {
 public:
  explicit Server(Hooks hooks);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  std::vector<ConnectionLog> connections() const;
  // See MinutesService::stall_realtime_upstream.
  void set_upstream_stalled(bool stalled);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testkit::realtime_ws

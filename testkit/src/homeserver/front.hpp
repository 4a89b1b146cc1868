#pragma once
// The homeserver's HTTP front: a cpp-httplib server on 127.0.0.1 that can listen again on the
// same port after a stop, routes requests by method and raw path (so that percent-encoded
// slashes in path parameters stay parameters), records them, and applies scripted faults.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testkit/http_server.hpp"

namespace testkit::hs {

// The path parameters, percent-decoded.
using Args = std::vector<std::string>;
using Handler = std::function<void(const httplib::Request&, httplib::Response&, const Args&)>;

class Front {
 public:
  ~Front();

  void route(std::string method, const std::string& pattern, Handler handler);
  // Answers requests that have no route (with `allowed` false when the path is known under
  // another method).
  void set_fallback(std::function<void(httplib::Response&, bool known_path)> fallback);

  // Returns once the server answers requests on the port.
  std::expected<void, std::string> listen(std::uint16_t port, const TestCa* tls,
                                          std::size_t threads);
  // Cuts open connections and held requests, and joins the server's threads.
  void stop();
  bool running() const;
  // Shuts down every open connection, so that requests in flight end without an answer.
  void cut_connections() { shutdown_connections(-1); }
  std::uint16_t port() const { return port_; }
  bool tls() const { return tls_; }

  void fail_next(Fault fault, std::size_t count);
  void fail_route(std::string method, const std::string& pattern, Fault fault, std::size_t count);
  void clear_faults();

  std::vector<RecordedRequest> requests() const;
  void clear_requests();
  bool wait_for(const std::function<bool(const std::vector<RecordedRequest>&)>& done,
                std::chrono::milliseconds timeout) const;

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };
  struct RouteFault {
    std::string method;
    std::regex pattern;
    Fault fault;
    std::size_t remaining;
  };
  void dispatch(const httplib::Request& req, httplib::Response& res);
  void shutdown_connections(int peer_port);
  bool answers_probe() const;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  bool tls_ = false;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<Route> routes_;
  std::function<void(httplib::Response&, bool)> fallback_;
  std::deque<Fault> next_faults_;
  std::vector<RouteFault> route_faults_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace testkit::hs

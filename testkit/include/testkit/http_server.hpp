#pragma once
// A loopback HTTP(S) server for tests: routes registered by the test, a record of every request,
// and scripted faults (a canned answer, a held answer, a dropped connection). The protocol doubles
// (homeserver, platform services) are built on it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testkit/fault_plan.hpp"
#include "testkit/request_log.hpp"

namespace httplib {
struct Request;
struct Response;
class Server;
}  // namespace httplib

namespace testkit {

class TestCa;

class HttpServer {
 public:
  struct Options {
    // Serve HTTPS with the CA's server certificate; plain HTTP when null.
    const TestCa* tls = nullptr;
    // Connections are served one per thread, so this bounds concurrent connections.
    std::size_t threads = 64;
  };
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Listens on 127.0.0.1 on a free port and serves on its own thread.
  static std::expected<std::unique_ptr<HttpServer>, std::string> start(Options options);
  static std::expected<std::unique_ptr<HttpServer>, std::string> start() { return start({}); }

  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  ~HttpServer();

  // Stops listening, cuts held requests and open connections short, and joins the threads.
  void stop();

  std::uint16_t port() const { return port_; }
  bool tls() const { return tls_; }
  // "http://127.0.0.1:<port>" (or https).
  std::string base_url() const;
  // base_url() + path_and_query.
  std::string url(std::string_view path_and_query) const;

  // Registers a handler for `method` and paths fully matching the ECMAScript regex `pattern`;
  // `req.matches` holds the groups. A later route takes precedence over an earlier one that also
  // matches. A request without a route gets 404. Safe to call while the server runs.
  void route(std::string method, const std::string& pattern, Handler handler);
  void get(const std::string& pattern, Handler h) { route("GET", pattern, std::move(h)); }
  void post(const std::string& pattern, Handler h) { route("POST", pattern, std::move(h)); }
  void put(const std::string& pattern, Handler h) { route("PUT", pattern, std::move(h)); }
  void del(const std::string& pattern, Handler h) { route("DELETE", pattern, std::move(h)); }

  // The next `count` requests, whatever their route, meet `fault`.
  void fail_next(Fault fault, std::size_t count = 1) { faults_.fail_next(std::move(fault), count); }
  // Requests for `method` and `pattern` meet `fault`, `count` times (every time by default).
  void fail_route(std::string method, const std::string& pattern, Fault fault,
                  std::size_t count = SIZE_MAX) {
    faults_.fail_route(std::move(method), pattern, std::move(fault), count);
  }
  void clear_faults() { faults_.clear(); }

  std::vector<RecordedRequest> requests() const { return log_.all(); }
  std::size_t request_count() const { return log_.size(); }
  void clear_requests() { log_.clear(); }
  // Blocks until at least `n` requests were recorded; false when `timeout` passed first.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const;

  // Connections accepted and not yet closed. A client killed after sending a whole request
  // leaves its connection open until the server has answered it; waiting for none open then
  // means no request of that client can still reach a handler.
  std::size_t open_connections() const;
  // Blocks until no connection is open; false when `timeout` passed first.
  bool wait_for_no_connections(std::chrono::milliseconds timeout) const;

  // The count behind open_connections(), kept by the server's pool (defined in http_server.cpp).
  struct Connections;

 private:
  // Defined in http_server.cpp, so that the regex header reaches only that file.
  struct Route;
  HttpServer();
  void dispatch(const httplib::Request& req, httplib::Response& res);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  // Set by a fault that made the server vanish: its accept loop closed the listening socket
  // itself, which a stop must not close a second time.
  std::atomic<bool> listener_gone_{false};
  std::uint16_t port_ = 0;
  bool tls_ = false;

  std::shared_ptr<Connections> connections_;
  FaultPlan faults_;
  RequestLog log_;
  StopSignal stopping_;

  std::mutex mutex_;
  std::vector<Route> routes_;
};

}  // namespace testkit

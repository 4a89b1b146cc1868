#pragma once
// The homeserver's HTTP front: a cpp-httplib server on 127.0.0.1 that can listen again on the
// same port after a stop, routes requests by method and raw path (so that percent-encoded
// slashes in path parameters stay parameters), records them, and applies scripted faults.

#include <httplib.h>

#include <atomic>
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

// Decodes %XX escapes; a "%" without two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view s);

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
  // Listening, or ended by a fault without a stop yet.
  bool started() const { return server_ != nullptr; }
  // Shuts down every open connection, so that requests in flight end without an answer.
  void cut_connections();
  std::uint16_t port() const { return port_; }
  bool tls() const { return tls_; }

  // Kept across stops and listens, as the homeserver's state is.
  FaultPlan& faults() { return faults_; }
  RequestLog& log() { return log_; }
  const RequestLog& log() const { return log_; }

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };
  void dispatch(const httplib::Request& req, httplib::Response& res);
  bool answers_probe() const;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  bool tls_ = false;
  // The claim on a port the front picked itself, held across stops until the front goes.
  int port_claim_ = -1;
  // Set by a fault that made the server vanish: its accept loop closed the listening socket
  // itself, which a stop must not close a second time.
  std::atomic<bool> listener_gone_{false};

  // Faults for GET meet only GET: HEAD requests find no route here either.
  FaultPlan faults_{FaultPlan::Head::OwnMethod};
  RequestLog log_;
  StopSignal stopping_;

  std::mutex mutex_;
  std::vector<Route> routes_;
  std::function<void(httplib::Response&, bool)> fallback_;
};

}  // namespace testkit::hs

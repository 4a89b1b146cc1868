#include "testkit/http_server.hpp"

#include <httplib.h>

#include <signal.h>
#include <sys/socket.h>

#include <condition_variable>
#include <regex>

#include "testkit/server_sockets.hpp"
#include "testkit/test_ca.hpp"

namespace testkit {

// The connections being served: each one is a task of the server's pool from its accept to its
// close.
struct HttpServer::Connections {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::size_t open = 0;

  void opened() {
    std::lock_guard lock(mutex);
    ++open;
  }
  void closed() {
    {
      std::lock_guard lock(mutex);
      --open;
    }
    changed.notify_all();
  }
};

namespace {

class CountingTaskQueue : public httplib::TaskQueue {
 public:
  CountingTaskQueue(std::size_t threads, std::shared_ptr<HttpServer::Connections> connections)
      : pool_(threads), connections_(std::move(connections)) {}

  void enqueue(std::function<void()> fn) override {
    connections_->opened();
    pool_.enqueue([fn = std::move(fn), connections = connections_] {
      fn();
      connections->closed();
    });
  }
  void shutdown() override { pool_.shutdown(); }
  void on_idle() override { pool_.on_idle(); }

 private:
  httplib::ThreadPool pool_;
  std::shared_ptr<HttpServer::Connections> connections_;
};

}  // namespace

std::expected<std::unique_ptr<HttpServer>, std::string> HttpServer::start(Options options) {
  // A dropped connection makes the server's pending write fail; that must not kill the test
  // process with SIGPIPE (OpenSSL writes with write(2), not send with MSG_NOSIGNAL).
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<HttpServer> self(new HttpServer());
  if (options.tls != nullptr) {
    auto tls = std::make_unique<httplib::SSLServer>(options.tls->server_cert_file().c_str(),
                                                    options.tls->server_key_file().c_str());
    if (!tls->is_valid()) return std::unexpected("the TLS server certificate could not be loaded");
    self->server_ = std::move(tls);
    self->tls_ = true;
  } else {
    self->server_ = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *self->server_;
  std::size_t threads = options.threads == 0 ? 1 : options.threads;
  self->connections_ = std::make_shared<Connections>();
  server.new_task_queue = [threads, connections = self->connections_] {
    return new CountingTaskQueue(threads, connections);
  };

  HttpServer* raw = self.get();
  auto handler = [raw](const httplib::Request& req, httplib::Response& res) {
    raw->dispatch(req, res);
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);

  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return std::unexpected(bind_failure(0));
  self->port_ = static_cast<std::uint16_t>(port);
  // httplib listens with a backlog of 5; a burst of concurrent connections would see dropped
  // SYNs and a one-second retry.
  set_listen_backlog(self->port_, SOMAXCONN);
  self->thread_ = std::thread([raw] { raw->server_->listen_after_bind(); });
  // stop() is a no-op until the accept loop runs; waiting here keeps stop() from hanging.
  while (!server.is_running()) std::this_thread::yield();
  return self;
}

struct HttpServer::Route {
  std::string method;
  std::regex pattern;
  Handler handler;
};

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() {
  stop();
}

void HttpServer::stop() {
  if (!stopping_.raise()) return;
  if (server_ && !listener_gone_) server_->stop();
  // Idle keep-alive connections would otherwise keep their threads for the keep-alive time-out.
  shutdown_connections(port_);
  if (thread_.joinable()) thread_.join();
}

std::string HttpServer::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string HttpServer::url(std::string_view path_and_query) const {
  return base_url() + std::string(path_and_query);
}

void HttpServer::route(std::string method, const std::string& pattern, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_.push_back({std::move(method), std::regex(pattern), std::move(handler)});
}

bool HttpServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  return log_.wait_for([n](const std::vector<RecordedRequest>& all) { return all.size() >= n; },
                       timeout);
}

std::size_t HttpServer::open_connections() const {
  std::lock_guard lock(connections_->mutex);
  return connections_->open;
}

bool HttpServer::wait_for_no_connections(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(connections_->mutex);
  return connections_->changed.wait_for(lock, timeout, [&] { return connections_->open == 0; });
}

void HttpServer::dispatch(const httplib::Request& req, httplib::Response& res) {
  // The fault is taken before the request shows in the log, so that a test that saw the
  // request and then scripts a fault cannot have it meet this request.
  std::optional<Fault> fault = faults_.take(req.method, req.path);
  log_.record(req);
  Handler handler;
  std::smatch matches;
  {
    std::lock_guard lock(mutex_);
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      bool method_matches =
          it->method == req.method || (it->method == "GET" && req.method == "HEAD");
      if (method_matches && std::regex_match(req.path, matches, it->pattern)) {
        handler = it->handler;
        break;
      }
    }
  }

  if (fault && !play(*fault, req, res, port_, stopping_)) return;
  if (!handler) {
    res.status = 404;
    res.set_content(R"({"error":"no route"})", "application/json");
    return;
  }
  // The request object is ours (httplib hands it out as const); the groups refer to its path.
  const_cast<httplib::Request&>(req).matches = std::move(matches);
  handler(req, res);
  if (fault) finish(*fault, res);
  if (fault) {
    if (fault->kind == Fault::Kind::Vanish) listener_gone_ = true;
    play_after(*fault, req, port_);
  }
}

}  // namespace testkit

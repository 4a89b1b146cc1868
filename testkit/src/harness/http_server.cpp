#include "testkit/http_server.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "testkit/test_ca.hpp"

namespace testkit {
namespace {

int local_port_of(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return -1;
}

int peer_port_of(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return -1;
}

// httplib does not hand the connection's socket to a handler, so the server finds its accepted
// sockets among the process's descriptors by their local and peer ports.
// With `listening`, visits the listening socket instead of the accepted ones.
template <class Fn>
void for_each_connection(int local_port, Fn&& fn, bool listening = false) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  std::vector<int> fds;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && fd != dirfd(dir)) fds.push_back(int(fd));
  }
  closedir(dir);
  for (int fd : fds) {
    if (local_port_of(fd) != local_port) continue;
    int peer = peer_port_of(fd);
    if ((peer > 0) != listening) fn(fd, peer);
  }
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

Fault Fault::respond(int status, std::string body, std::string content_type) {
  Fault f;
  f.kind = Kind::Respond;
  f.status = status;
  f.body = std::move(body);
  f.content_type = std::move(content_type);
  return f;
}

Fault Fault::delay(std::chrono::milliseconds hold) {
  Fault f;
  f.kind = Kind::Delay;
  f.hold = hold;
  return f;
}

Fault Fault::drop() {
  Fault f;
  f.kind = Kind::Drop;
  return f;
}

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
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };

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
  if (port <= 0) return std::unexpected("binding a port on 127.0.0.1 failed");
  self->port_ = static_cast<std::uint16_t>(port);
  // httplib listens with a backlog of 5; a burst of concurrent connections would see dropped
  // SYNs and a one-second retry.
  for_each_connection(
      port, [](int fd, int) { ::listen(fd, SOMAXCONN); }, true);
  self->thread_ = std::thread([raw] { raw->server_->listen_after_bind(); });
  // stop() is a no-op until the accept loop runs; waiting here keeps stop() from hanging.
  while (!server.is_running()) std::this_thread::yield();
  return self;
}

HttpServer::~HttpServer() {
  stop();
}

void HttpServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  changed_.notify_all();
  if (server_) server_->stop();
  // Idle keep-alive connections would otherwise keep their threads for the keep-alive time-out.
  shutdown_connections();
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

void HttpServer::fail_next(Fault fault, std::size_t count) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < count; ++i) next_faults_.push_back(fault);
}

void HttpServer::fail_route(std::string method, const std::string& pattern, Fault fault,
                            std::size_t count) {
  std::lock_guard lock(mutex_);
  route_faults_.push_back({std::move(method), std::regex(pattern), std::move(fault), count});
}

void HttpServer::clear_faults() {
  std::lock_guard lock(mutex_);
  next_faults_.clear();
  route_faults_.clear();
}

std::vector<RecordedRequest> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t HttpServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void HttpServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool HttpServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

std::optional<Fault> HttpServer::take_fault(const httplib::Request& req) {
  // Called with mutex_ held.
  if (!next_faults_.empty()) {
    Fault f = std::move(next_faults_.front());
    next_faults_.pop_front();
    return f;
  }
  for (auto it = route_faults_.rbegin(); it != route_faults_.rend(); ++it) {
    bool method_matches = it->method == req.method || (it->method == "GET" && req.method == "HEAD");
    if (it->remaining == 0 || !method_matches || !std::regex_match(req.path, it->pattern)) {
      continue;
    }
    if (it->remaining != SIZE_MAX) --it->remaining;
    return it->fault;
  }
  return std::nullopt;
}

void HttpServer::drop_connection(const httplib::Request& req) {
  for_each_connection(port_, [&](int fd, int peer) {
    if (peer == req.remote_port) ::shutdown(fd, SHUT_RDWR);
  });
}

void HttpServer::shutdown_connections() {
  for_each_connection(port_, [](int fd, int) { ::shutdown(fd, SHUT_RDWR); });
}

void HttpServer::dispatch(const httplib::Request& req, httplib::Response& res) {
  std::optional<Fault> fault;
  Handler handler;
  std::smatch matches;
  {
    std::lock_guard lock(mutex_);
    RecordedRequest record{req.method, req.path, {}, req.params, req.headers, req.body};
    if (auto q = req.target.find('?'); q != std::string::npos)
      record.query = req.target.substr(q + 1);
    requests_.push_back(std::move(record));
    fault = take_fault(req);
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      bool method_matches =
          it->method == req.method || (it->method == "GET" && req.method == "HEAD");
      if (method_matches && std::regex_match(req.path, matches, it->pattern)) {
        handler = it->handler;
        break;
      }
    }
  }
  changed_.notify_all();

  if (fault) {
    switch (fault->kind) {
      case Fault::Kind::Respond:
        res.status = fault->status;
        res.set_content(fault->body, fault->content_type.c_str());
        return;
      case Fault::Kind::Drop:
        drop_connection(req);
        return;
      case Fault::Kind::Delay: {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, fault->hold, [&] { return stopping_; })) {
          res.status = 503;
          return;
        }
        break;
      }
    }
  }
  if (!handler) {
    res.status = 404;
    res.set_content(R"({"error":"no route"})", "application/json");
    return;
  }
  // The request object is ours (httplib hands it out as const); the groups refer to its path.
  const_cast<httplib::Request&>(req).matches = std::move(matches);
  handler(req, res);
}

}  // namespace testkit

#include "front.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdlib>

#include "testkit/test_ca.hpp"

namespace testkit::hs {
namespace {

int port_of(int fd, bool peer) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return -1;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return -1;
}

std::string percent_decode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex(s[i + 1]);
      int lo = hex(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Answered by the front itself, never recorded or faulted: the readiness check of `listen`.
constexpr std::string_view kProbePath = "/_testkit/ready";

}  // namespace

Front::~Front() {
  stop();
}

void Front::route(std::string method, const std::string& pattern, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_.push_back({std::move(method), std::regex(pattern), std::move(handler)});
}

void Front::set_fallback(std::function<void(httplib::Response&, bool)> fallback) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(fallback);
}

std::expected<void, std::string> Front::listen(std::uint16_t port, const TestCa* tls,
                                               std::size_t threads) {
  // A cut connection makes a pending write fail; that must not end the process with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  if (tls != nullptr) {
    auto s = std::make_unique<httplib::SSLServer>(tls->server_cert_file().c_str(),
                                                  tls->server_key_file().c_str());
    if (!s->is_valid()) return std::unexpected("the TLS server certificate could not be loaded");
    server_ = std::move(s);
    tls_ = true;
  } else {
    server_ = std::make_unique<httplib::Server>();
    tls_ = false;
  }
  std::size_t n = threads == 0 ? 1 : threads;
  server_->new_task_queue = [n] { return new httplib::ThreadPool(n); };
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    dispatch(req, res);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);
  server_->Patch(".*", handler);
  int bound = -1;
  if (port == 0) {
    bound = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    bound = port;
  }
  if (bound <= 0) {
    server_.reset();
    return std::unexpected(port == 0 ? std::string("binding a port on 127.0.0.1 failed")
                                     : "binding 127.0.0.1:" + std::to_string(port) + " failed");
  }
  port_ = static_cast<std::uint16_t>(bound);
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A bound socket queues connections, but only a running accept loop answers them: wait for a
  // request of our own to come back, so that whoever started the server can use it at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!answers_probe()) {
    if (std::chrono::steady_clock::now() > deadline) {
      stop();
      return std::unexpected("the server on 127.0.0.1:" + std::to_string(port_) +
                             " does not answer");
    }
    std::this_thread::yield();
  }
  return {};
}

bool Front::answers_probe() const {
  if (!server_->is_running()) return false;
  httplib::Client probe(std::string(tls_ ? "https" : "http") +
                        "://127.0.0.1:" + std::to_string(port_));
  probe.enable_server_certificate_verification(false);
  probe.set_connection_timeout(std::chrono::seconds(1));
  probe.set_read_timeout(std::chrono::seconds(1));
  auto r = probe.Get(std::string(kProbePath));
  return r && r->status == 204;
}

bool Front::running() const {
  return server_ != nullptr && server_->is_running();
}

void Front::stop() {
  if (!server_) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  // Requests in flight (long polls, held answers) and idle keep-alive connections are cut, as a
  // server going away cuts them.
  shutdown_connections(-1);
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

void Front::shutdown_connections(int peer_port) {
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
    if (port_of(fd, false) != port_) continue;
    int peer = port_of(fd, true);
    if (peer > 0 && (peer_port < 0 || peer == peer_port)) ::shutdown(fd, SHUT_RDWR);
  }
}

void Front::fail_next(Fault fault, std::size_t count) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < count; ++i) next_faults_.push_back(fault);
}

void Front::fail_route(std::string method, const std::string& pattern, Fault fault,
                       std::size_t count) {
  std::lock_guard lock(mutex_);
  route_faults_.push_back({std::move(method), std::regex(pattern), std::move(fault), count});
}

void Front::clear_faults() {
  std::lock_guard lock(mutex_);
  next_faults_.clear();
  route_faults_.clear();
}

std::vector<RecordedRequest> Front::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void Front::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool Front::wait_for(const std::function<bool(const std::vector<RecordedRequest>&)>& done,
                     std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return done(requests_); });
}

void Front::dispatch(const httplib::Request& req, httplib::Response& res) {
  if (req.path == kProbePath) {
    res.status = 204;
    return;
  }
  std::optional<Fault> fault;
  Handler handler;
  Args args;
  bool known_path = false;
  std::function<void(httplib::Response&, bool)> fallback;
  {
    std::lock_guard lock(mutex_);
    RecordedRequest record{req.method, req.path, {}, req.params, req.headers, req.body};
    std::string raw_path = req.target;
    if (auto q = raw_path.find('?'); q != std::string::npos) {
      record.query = raw_path.substr(q + 1);
      raw_path.resize(q);
    }
    requests_.push_back(std::move(record));
    if (!next_faults_.empty()) {
      fault = std::move(next_faults_.front());
      next_faults_.pop_front();
    } else {
      for (auto it = route_faults_.rbegin(); it != route_faults_.rend(); ++it) {
        if (it->remaining == 0 || it->method != req.method ||
            !std::regex_match(req.path, it->pattern)) {
          continue;
        }
        if (it->remaining != SIZE_MAX) --it->remaining;
        fault = it->fault;
        break;
      }
    }
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      std::smatch m;
      if (!std::regex_match(raw_path, m, it->pattern)) continue;
      if (it->method != req.method) {
        // Every path answers OPTIONS; that alone does not make it known.
        known_path = known_path || it->method != "OPTIONS";
        continue;
      }
      handler = it->handler;
      for (std::size_t i = 1; i < m.size(); ++i) args.push_back(percent_decode(m[i].str()));
      break;
    }
    fallback = fallback_;
  }
  changed_.notify_all();

  if (fault) {
    switch (fault->kind) {
      case Fault::Kind::Respond:
        res.status = fault->status;
        res.set_content(fault->body, fault->content_type.c_str());
        return;
      case Fault::Kind::Drop:
        shutdown_connections(req.remote_port);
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
    if (fallback) fallback(res, known_path);
    return;
  }
  handler(req, res, args);
}

}  // namespace testkit::hs

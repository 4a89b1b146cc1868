#include "front.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "testkit/server_sockets.hpp"
#include "testkit/test_ca.hpp"

namespace testkit::hs {

// Ports for a server that did not ask for one come from below the range the kernel hands out to
// outgoing connections and to port 0: a stopped server's port then stays free for its restart
// while other processes connect and listen.
std::uint16_t first_ephemeral_port() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned low = 0;
  if (range >> low && low > 1024 && low <= 65535) return static_cast<std::uint16_t>(low);
  return 32768;
}

namespace {

// The test servers of one user, in every process, claim the ports they pick in a folder of lock
// files, each held for its server's life: a stopped server's port waits for its restart, whatever
// other servers start meanwhile. -1: the port is claimed by another server; -2: there is no folder
// to claim in (ports are then picked as they come).
int claim_port(unsigned port) {
  static const std::string dir = "/tmp/tovra-testkit-ports-" + std::to_string(::getuid());
  static const bool usable = [] {
    ::mkdir(dir.c_str(), 0700);
    struct stat st{};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
  }();
  if (!usable) return -2;
  const std::string path = dir + "/" + std::to_string(port);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -2;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int bind_below_ephemeral_range(httplib::Server& server, int& claim) {
  const unsigned high = first_ephemeral_port();
  if (high <= 11024) return -1;
  std::mt19937 pick(std::random_device{}());
  std::uniform_int_distribution<unsigned> port(high - 10000, high - 1);
  for (int attempt = 0; attempt < 64; ++attempt) {
    const unsigned p = port(pick);
    const int fd = claim_port(p);
    if (fd == -1) continue;
    if (server.bind_to_port("127.0.0.1", static_cast<int>(p))) {
      claim = fd;
      return static_cast<int>(p);
    }
    if (fd >= 0) ::close(fd);
  }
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

namespace {

// A query is name=value pairs joined by single '&'s: an empty pair ("?&a=1", "a=1&&b=2", "a=1&")
// is a client's bug that lenient parsers hide.
bool well_formed_query(std::string_view target) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return true;
  std::string_view query = target.substr(q + 1);
  if (query.empty()) return true;
  return query.front() != '&' && query.back() != '&' && query.find("&&") == std::string_view::npos;
}

// Answered by the front itself, never recorded or faulted: the readiness check of `listen`.
constexpr std::string_view kProbePath = "/_testkit/ready";

}  // namespace

Front::~Front() {
  stop();
  if (port_claim_ >= 0) ::close(port_claim_);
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
  // A server that vanished by a fault has ended without a stop.
  stop();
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
  // An exclusive port: without SO_REUSEPORT (which the library sets by default) a second server
  // of any process cannot bind it too and take half of its connections.
  server_->set_socket_options([](auto sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  int bound = -1;
  if (port == 0) {
    bound = bind_below_ephemeral_range(*server_, port_claim_);
    if (bound <= 0) bound = server_->bind_to_any_port("127.0.0.1");
  } else if (server_->bind_to_port("127.0.0.1", port)) {
    bound = port;
  }
  if (bound <= 0) {
    server_.reset();
    return std::unexpected(bind_failure(port));
  }
  port_ = static_cast<std::uint16_t>(bound);
  stopping_.reset();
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
  stopping_.raise();
  if (!listener_gone_) server_->stop();
  // Requests in flight (long polls, held answers) and idle keep-alive connections are cut, as a
  // server going away cuts them.
  shutdown_connections(port_);
  if (thread_.joinable()) thread_.join();
  server_.reset();
  listener_gone_ = false;
}

void Front::cut_connections() {
  shutdown_connections(port_);
}

namespace {

// The server library answers a client that accepts "br" with brotli at its slowest quality, which
// costs far more than everything else this server does for a sync; such clients are answered with
// gzip (or not compressed at all) instead. The request object is the library's own mutable one,
// handed to handlers as const.
void drop_brotli(const httplib::Request& req) {
  auto range = req.headers.equal_range("Accept-Encoding");
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second.find("br") == std::string::npos) continue;
    std::string kept;
    std::string_view rest = it->second;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string_view coding = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      std::string_view name = coding.substr(0, coding.find(';'));
      while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
      while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
      if (name == "br" || name.empty()) continue;
      while (!coding.empty() && coding.front() == ' ') coding.remove_prefix(1);
      if (!kept.empty()) kept += ", ";
      kept += coding;
    }
    const_cast<std::string&>(it->second) = kept;
  }
}

}  // namespace

void Front::dispatch(const httplib::Request& req, httplib::Response& res) {
  drop_brotli(req);
  if (req.path == kProbePath) {
    res.status = 204;
    return;
  }
  // The fault is taken before the request shows in the log, so that a test that saw the
  // request and then scripts a fault cannot have it meet this request.
  std::optional<Fault> fault = faults_.take(req.method, req.path);
  log_.record(req);
  std::string raw_path = req.target.substr(0, req.target.find('?'));
  Handler handler;
  Args args;
  bool known_path = false;
  std::function<void(httplib::Response&, bool)> fallback;
  {
    std::lock_guard lock(mutex_);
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

  if (fault && !play(*fault, req, res, port_, stopping_)) return;
  if (!well_formed_query(req.target)) {
    res.status = 400;
    res.set_content(R"({"errcode":"M_INVALID_PARAM","error":"Malformed query string"})",
                    "application/json");
    return;
  }
  if (!handler) {
    if (fallback) fallback(res, known_path);
    return;
  }
  handler(req, res, args);
  if (fault) finish(*fault, res);
  if (fault) {
    if (fault->kind == Fault::Kind::Vanish) listener_gone_ = true;
    play_after(*fault, req, port_);
  }
}

}  // namespace testkit::hs

/*
 * Tests the HTTP client over loopback against two kinds of server: the testkit server, which takes
 * routes and injected faults, and small socket servers for a connect that hangs, a server that
 * vanishes or a connection cut at one exact moment. Most tests drive one coroutine to its end on
 * the fixture's io_context from the test thread, while the servers work on threads of their own. A
 * test then compares what the client returned with what the server saw arrive, which is how a
 * request sent twice or not at all is told apart. Faults and process-wide trust settings have to
 * be in place before the request they are meant for, and be taken away again after it.
 */
#include "base/http/client.hpp"
#include "base/http/test_trust.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "base/fs/fs.hpp"
#include "base/runtime/time.hpp"
#include "testkit/http_server.hpp"
#include "testkit/test_ca.hpp"

namespace base::http {
namespace {

using namespace std::chrono_literals;
using testkit::Fault;

// googletest builds a new fixture object for each test, so no route, fault or recorded request
// carries over from one test to the next. Clients are locals of the test bodies and are gone
// before the context whose executor they were given.
class HttpClientTest : public ::testing::Test {
 protected:
  // The clients of these tests start from these options; a test that needs a CA file, a cookie jar
  // or a size cap changes its own copy.
  static ClientOptions options() {
    ClientOptions o;
    o.proxy = "";  // never let a proxy from the environment see loopback traffic
    return o;
  }

  // Runs `task` on the io_context until it finishes; the context is left stopped, so a client
  // destroyed afterwards closes at once.
  template <class T>
  T run(Task<T> task, asio::cancellation_slot slot = {}) {
    // The result comes back through this local, so T needs no default constructor. The dereference
    // below requires that the task ran to its end and stored a value.
    std::optional<T> out;
    run_void(base::detail::keep_value(std::move(task), out), slot);
    return std::move(*out);
  }
  // The run itself, one definition for every task type.
  void run_void(Task<void> task, asio::cancellation_slot slot) {
    // Lives on this frame and is written by finish() through a reference, on the thread that runs
    // the loop below, so a plain bool is enough.
    bool done = false;
    // Binding the slot to the completion handler is how co_spawn learns where a cancellation comes
    // from: an emit on the signal then reaches the operation the task is waiting in. A
    // default-constructed slot is not connected to a signal and changes nothing.
    asio::co_spawn(io, finish(std::move(task), done),
                   asio::bind_cancellation_slot(slot, asio::detached));
    // The run before this one left the context stopped, and a stopped context returns 0 from
    // run_one() at once. Without the restart only the first request of a test would run.
    io.restart();
    // Handlers are run one by one, not with run(), so that the loop ends with the task even if
    // other work is still pending on the context. A 0 means that the context has been stopped or
    // has nothing left to do.
    while (!done && io.run_one() != 0) {
    }
    io.stop();
  }
  // Takes the task by value, so that it lives in this coroutine's frame for as long as it runs.
  // The flag is set only after the await, so it can't be seen before the task has completed.
  static Task<void> finish(Task<void> task, bool& done) {
    co_await std::move(task);
    done = true;
  }

  std::string url(std::string_view path) const { return server->url(path); }

  // Declared before the server, so it is destroyed after it.
  asio::io_context io;
  std::unique_ptr<testkit::HttpServer> server = testkit::HttpServer::start().value();
};

// Hands the request back so that a test can check from the answer what reached the handler.
// httplib's set_header adds to a multimap and does not replace, so the answer carries X-Multi
// twice.
void echo(const httplib::Request& req, httplib::Response& res) {
  res.set_header("X-Method", req.method);
  res.set_header("X-Multi", "one");
  res.set_header("X-Multi", "two");
  res.set_content(req.body, "text/plain");
}

TEST_F(HttpClientTest, SendsMethodHeadersAndBody) {
  server->route("GET", "/echo", echo);
  server->route("POST", "/echo", echo);
  server->route("DELETE", "/echo", echo);
  Client client(io.get_executor(), options());

  Request post = Request::post(url("/echo?a=1"), R"({"x":1})", "application/json");
  post.headers.add("Authorization", "Bearer abc");
  // libcurl takes "Name:" with nothing after it as an order to leave that header out, so a header
  // with an empty value can't be handed to it in the usual form.
  post.headers.add("X-Empty", "");
  auto posted = run(client.send(std::move(post)));
  ASSERT_TRUE(posted) << posted.error().message();
  EXPECT_EQ(posted->status, 200);
  EXPECT_EQ(posted->body, R"({"x":1})");
  EXPECT_EQ(posted->headers.get("x-method"), "POST");
  // Looking a name up ignores its case, and a repeated header is kept as separate values in the
  // order they came, not joined or overwritten.
  EXPECT_EQ(posted->headers.get_all("X-MULTI"), (std::vector<std::string_view>{"one", "two"}));
  EXPECT_EQ(posted->effective_url, url("/echo?a=1"));

  auto got = run(client.send(Request::get(url("/echo"))));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->headers.get("X-Method"), "GET");
  Request del;
  del.method = "DELETE";
  del.url = url("/echo");
  auto deleted = run(client.send(std::move(del)));
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->headers.get("X-Method"), "DELETE");

  auto seen = server->requests();
  // Three requests were made and three arrived: none was repeated and none was preceded by a
  // probe.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].query, "a=1");
  EXPECT_EQ(seen[0].body, R"({"x":1})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer abc");
  // libcurl can add "Expect: 100-continue" to a request with a body on its own and then hold the
  // body back for the server's go-ahead. The client has to keep that header out.
  EXPECT_FALSE(seen[0].has_header("Expect"));
  // Neither the request nor the options name an agent here, so this value is the client's own
  // default.
  EXPECT_EQ(seen[0].header("User-Agent"), "tovra");
  EXPECT_EQ(seen[2].method, "DELETE");
}

TEST_F(HttpClientTest, ErrorStatusIsAResponseUntilAskedForAnError) {
  // No route is registered for the path; the queued fault gives the answer.
  server->fail_next(Fault::respond(404, R"({"errcode":"M_NOT_FOUND"})"));
  Client client(io.get_executor(), options());
  auto response = run(client.send(Request::get(url("/missing?access_token=sekrit123"))));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 404);
  EXPECT_FALSE(response->is_success());

  // The answer is moved from, so the error has to carry whatever a caller may still want: the
  // status, the body and the headers are each checked on it below.
  auto error = std::move(*response).error_for_status();
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().kind, HttpErrorKind::Status);
  EXPECT_EQ(error.error().status, 404);
  EXPECT_EQ(error.error().body, R"({"errcode":"M_NOT_FOUND"})");
  EXPECT_EQ(error.error().headers.get("Content-Type"), "application/json");
  // The query is left out of the text: a request for /missing?access_token=... reads as "GET
  // .../missing", so a token does not end up in a log with the message.
  EXPECT_EQ(error.error().message(), "GET " + url("/missing") + ": HTTP status 404");

  server->fail_next(Fault::respond(204));
  auto fine = run(client.send(Request::get(url("/x"))));
  ASSERT_TRUE(fine);
  // A status of success gives a value and not an error, even with no body as for 204.
  EXPECT_TRUE(std::move(*fine).error_for_status());
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyWhenAsked) {
  server->get("/old", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/new", 302);
    // The redirect has a body of its own. If the bodies of the hops were collected together, the
    // followed request would read "movedhere" and not "here".
    res.set_content("moved", "text/plain");
  });
  server->get("/new", [](const httplib::Request&, httplib::Response& res) { res.body = "here"; });
  server->get("/loop", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/loop", 302);
  });
  Client client(io.get_executor(), options());

  // With follow_redirects left at its default the 302 is the result itself, with its Location
  // header untouched for the caller to act on.
  auto plain = run(client.send(Request::get(url("/old"))));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 302);
  EXPECT_EQ(plain->headers.get("Location"), "/new");

  Request follow = Request::get(url("/old"));
  follow.follow_redirects = true;
  auto followed = run(client.send(std::move(follow)));
  ASSERT_TRUE(followed) << followed.error().message();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "here");
  // effective_url names the address that gave the final answer, not the one that was asked for.
  EXPECT_EQ(followed->effective_url, url("/new"));
  EXPECT_FALSE(followed->headers.contains("Location")) << "headers are the final answer's";

  Request loop = Request::get(url("/loop"));
  loop.follow_redirects = true;
  // /loop redirects to itself for ever, so this limit is what ends the request. Going over it is
  // an error of kind Transport, not a 302 handed back as a response.
  loop.max_redirects = 3;
  auto looped = run(client.send(std::move(loop)));
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().kind, HttpErrorKind::Transport);
  EXPECT_EQ(looped.error().causes.front(), "too many redirects");
}

// A pinned host connects to the addresses given, without asking the resolver: a name that
// resolves nowhere reaches the loopback server, and the Host header still names the name.
TEST_F(HttpClientTest, APinnedHostGoesToTheGivenAddress) {
  server->get("/pinned", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Host"), "text/plain");
  });
  Client client(io.get_executor(), options());
  const std::string port = std::to_string(server->port());
  Request pinned = Request::get("http://avatar.invalid:" + port + "/pinned");
  // The entry has libcurl's form host:port:address. It is matched by host and port together, so
  // the port must be the one in the URL.
  pinned.resolve.push_back("avatar.invalid:" + port + ":127.0.0.1");
  auto answered = run(client.send(std::move(pinned)));
  ASSERT_TRUE(answered) << answered.error().message();
  EXPECT_EQ(answered->body, "avatar.invalid:" + port);

  // A second client is used because the first may still hold the pinned address in its cache, or a
  // connection open to it, and would then get through without a lookup. Names under .invalid are
  // reserved and do not resolve.
  Client other(io.get_executor(), options());
  auto unpinned = run(other.send(Request::get("http://avatar.invalid:" + port + "/pinned")));
  EXPECT_FALSE(unpinned);
}

TEST_F(HttpClientTest, TotalTimeout) {
  server->get("/slow", echo);
  // The delay is a hundred times the limit set below, so a slow machine can't let the answer in
  // before the limit does its work.
  server->fail_route("GET", "/slow", Fault::delay(20s));
  Client client(io.get_executor(), options());
  Request request = Request::get(url("/slow"));
  request.timeout = 200ms;
  auto result = run(client.send(std::move(request)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpErrorKind::Timeout);
  EXPECT_EQ(result.error().causes.front(), "no complete answer within 200 ms");
  // The request went out before the answer was waited for: it may have been acted on.
  EXPECT_TRUE(result.error().request_sent);
}

// A listening socket whose accept queue is full: the kernel drops further connection attempts, so
// a connect hangs without any non-loopback address.
class FullListener {
 public:
  // A backlog of 0 still lets Linux queue one connection, since the queue counts as full only when
  // its length goes past the backlog. The first of the three fillers takes that place and the
  // others make sure that it is taken.
  FullListener() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener_, 0);
    // The address was bound with port 0, which lets the kernel choose a free port; getsockname is
    // how the number is learnt.
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    for (int i = 0; i < 3; ++i) {
      // Non-blocking, because connect on a filler that the kernel does not answer would otherwise
      // hang the constructor itself.
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      // The fillers stay open as long as the listener does and are closed in the destructor.
      fillers_.push_back(fd);
    }
  }
  ~FullListener() {
    for (int fd : fillers_) close(fd);
    close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// Binds a port that the kernel picks, notes its number and closes the socket, without ever
// listening. A connect to it is then refused. The number is not reserved once the socket is
// closed, so it should be used right away.
int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

TEST_F(HttpClientTest, ConnectTimeout) {
  FullListener listener;
  Client client(io.get_executor(), options());
  Request request = Request::get("http://127.0.0.1:" + std::to_string(listener.port()) + "/");
  request.connect_timeout = 200ms;
  auto result = run(client.send(std::move(request)));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpErrorKind::Timeout) << result.error().message();
  EXPECT_EQ(result.error().causes.front(), "no connection within 200 ms");
  // Unlike the total time-out above, nothing had left the client here, so a caller may repeat the
  // request without the risk of doing something twice.
  EXPECT_FALSE(result.error().request_sent);
}

TEST_F(HttpClientTest, RefusedConnectionKeepsSecretsOutOfTheText) {
  Client client(io.get_executor(), options());
  // The host and port are kept apart from the rest because the expected text below is built from
  // them: user info, query and fragment have to vanish, while scheme, host, port and path stay.
  std::string base = "127.0.0.1:" + std::to_string(closed_port());
  auto result = run(client.send(
      Request::get("http://alice:hunter22@" + base + "/sync?access_token=tok_secret#frag_ment")));
  ASSERT_FALSE(result);
  const HttpError& error = result.error();
  EXPECT_EQ(error.kind, HttpErrorKind::Connect);
  EXPECT_EQ(error.what, "GET http://" + base + "/sync");
  EXPECT_GE(error.causes.size(), 2u) << "libcurl's own text is kept as a cause";
  // The search covers the whole message and not only `what`, so a secret carried in by the text of
  // a cause would be found as well.
  for (const char* secret : {"alice", "hunter22", "tok_secret", "frag_ment"}) {
    EXPECT_EQ(error.message().find(secret), std::string::npos) << error.message();
  }
}

TEST_F(HttpClientTest, DroppedConnectionIsATransportError) {
  server->fail_next(Fault::drop());
  Client client(io.get_executor(), options());
  // The connection is new. libcurl repeats a request by itself only when a reused connection dies,
  // so the drop is told at once.
  auto result = run(client.send(Request::get(url("/anything"))));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpErrorKind::Transport) << result.error().message();
}

// A reused connection that dies after the server read the request whole: the server may have
// acted on it. Only a request that may go twice is sent again, on a new connection.
TEST_F(HttpClientTest, ARequestThatMayHaveActedIsNotSentAgainWhenItsConnectionDies) {
  struct Case {
    const char* name;
    std::string method;
    // Left empty, the method decides: PUT may go twice and POST may not. A value overrules the
    // method either way, so a POST with true is sent again and a PUT with false is not.
    std::optional<bool> idempotent;
    bool sent_again;
  } cases[] = {
      {"POST", "POST", std::nullopt, false},
      {"PATCH", "PATCH", std::nullopt, false},
      {"POST marked as safe to repeat", "POST", true, true},
      {"GET", "GET", std::nullopt, true},
      {"PUT", "PUT", std::nullopt, true},
      {"DELETE", "DELETE", std::nullopt, true},
      {"PUT marked as acting each time", "PUT", false, false},
  };
  // Raised on the server's threads and read on the test's thread, hence atomic.
  std::atomic<int> arrived = 0;
  server->get("/warm", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    server->route(method, "/act", [&arrived](const httplib::Request&, httplib::Response& res) {
      ++arrived;
      res.set_content(R"({"done":true})", "application/json");
    });
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    arrived = 0;
    // A new client for each case, so that the only connection it can reuse is the one it opened
    // for /warm.
    Client client(io.get_executor(), options());
    // The first answer leaves the connection open for the next request.
    ASSERT_TRUE(run(client.send(Request::get(url("/warm")))));
    // The handler still runs and counts the request; only its answer is lost. The fault holds for
    // one request, so a second attempt is answered: arrived ends at 2 when the request was sent
    // again and at 1 when it was not.
    server->fail_route(c.method, "/act", Fault::drop_answer(), 1);
    Request request;
    request.method = c.method;
    request.url = url("/act");
    request.body = std::string(R"({"room":"name"})");
    request.headers.set("Content-Type", "application/json");
    request.idempotent = c.idempotent;
    auto result = run(client.send(std::move(request)));
    if (c.sent_again) {
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(result->body, R"({"done":true})");
      EXPECT_EQ(arrived, 2);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, HttpErrorKind::Transport);
      EXPECT_NE(result.error().message().find("not sent again"), std::string::npos)
          << result.error().message();
      EXPECT_EQ(arrived, 1);
      // The client goes on: the next request takes a connection that works.
      auto after = run(client.send(Request::get(url("/warm"))));
      EXPECT_TRUE(after) << after.error().message();
    }
    // Takes away what a case may have left unused, so that it can't hit the next one.
    server->clear_faults();
  }
}

// Reads one request, head and body (by its Content-Length), from `connection`.
bool read_request(int connection, std::string& buffer) {
  // recv returns 0 for a connection closed in good order and a negative number for an error. Both
  // mean that no whole request will come, so they are treated alike.
  auto fill = [&] {
    char chunk[4096];
    ssize_t n = recv(connection, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  std::size_t head_end;
  // The blank line that ends the head may be split between two reads, so the whole buffer is
  // searched again after each one.
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return false;
  }
  std::size_t length = 0;
  std::string head = buffer.substr(0, head_end);
  // Header names may come in any case. Only this copy of the head is lowered; the buffer keeps its
  // bytes as they came.
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (std::size_t at = head.find("\r\ncontent-length:"); at != std::string::npos) {
    // 17 is the length of the text searched for, line break and colon included. stoul skips the
    // space after it and stops at the end of the line: for "Content-Length: 16" it gets " 16" and
    // gives 16. A request without the header, such as a GET, keeps a length of 0.
    length = std::stoul(head.substr(at + 17));
  }
  // The 4 is the blank line between head and body. With the head ending at 100 and a length of 16,
  // the request is whole at 120 bytes.
  while (buffer.size() < head_end + 4 + length) {
    if (!fill()) return false;
  }
  // Only this request is removed. Bytes of the next one that have already been read stay in the
  // buffer, which is why the caller has to pass the same buffer for the whole connection.
  buffer.erase(0, head_end + 4 + length);
  return true;
}

// A server on one connection that answers the first request, reads the second whole and then
// goes away, and only then drops the connection, unanswered. Gone, it either stops listening, so
// that a connect to its port is refused, or stops taking connections: its queue of connections
// not yet taken is full, so that a connect to its port waits for an answer that never comes.
class VanishingServer {
 public:
  enum class Gone { Refuses, Unanswered };
  explicit VanishingServer(Gone gone = Gone::Refuses) : how_(gone) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // With no room in the queue, one connection waits in it and the next are not answered.
    listen(listener_, how_ == Gone::Unanswered ? 0 : 4);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // If the pipe can't be made, both ends are -1. finish() then writes nothing, and poll ignores
    // a negative descriptor, so the server thread waits out its full time and goes on.
    if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    // Started last, because serve() uses the listener, the port and the pipe from its first
    // moments on.
    thread_ = std::thread([this] { serve(); });
  }
  // finish() has to come before the join, or the join could last as long as the server thread's
  // own wait. The pipe is closed after the join, when the thread can no longer be polling it.
  ~VanishingServer() {
    finish();
    thread_.join();
    close(wake_[0]);
    close(wake_[1]);
  }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // The requests read whole, after the first.
  int arrived() const { return arrived_; }
  bool gone() const { return gone_; }

 private:
  void serve() {
    // Waits a while for the client, and gives up.
    pollfd ready{listener_, POLLIN, 0};
    // The wait has an end so that a test which fails before it connects does not leave the
    // destructor joining a thread stuck in accept.
    int connection = poll(&ready, 1, 10000) == 1 ? accept(listener_, nullptr, nullptr) : -1;
    if (connection < 0) {
      close(listener_);
      return;
    }
    std::string buffer;
    if (read_request(connection, buffer)) {
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
      // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would
      // end the whole test program. The second request is read only if the first answer went out
      // whole.
      if (send(connection, answer.data(), answer.size(), MSG_NOSIGNAL) ==
              static_cast<ssize_t>(answer.size()) &&
          read_request(connection, buffer)) {
        ++arrived_;
        // The port is put out of use while the client is still waiting on the open connection.
        // With the connection closed first, the client's second attempt could arrive in time to be
        // taken in.
        if (how_ == Gone::Unanswered) fill_queue();
        if (how_ == Gone::Refuses) close(listener_);
        gone_ = true;
      }
    }
    close(connection);
    if (how_ == Gone::Unanswered && gone_) {
      // The client's attempt to connect again waits until the test has its answer.
      pollfd done{wake_[0], POLLIN, 0};
      poll(&done, 1, 10000);
      for (int filler : fillers_) close(filler);
    }
    // A refusing server that got as far as gone_ has closed its listener above. Closing the number
    // again could hit a descriptor that another thread has opened since.
    if (!gone_ || how_ == Gone::Unanswered) close(listener_);
  }

  // Connections of the server's own wait in its queue, never taken, until it is full.
  void fill_queue() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    // The client's own connection was accepted long ago, so the queue is empty here. With a
    // backlog of 0 the first filler takes its one place and the second goes unanswered.
    for (int i = 0; i < 2; ++i) {
      int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers_.push_back(filler);
    }
    // The first is taken into the queue at once; the queue is full once it is.
    pollfd connected{fillers_.front(), POLLOUT, 0};
    // A non-blocking socket turns writable when its connect has completed, so this waits until the
    // first filler is really in the queue.
    poll(&connected, 1, 2000);
  }

 public:
  // Ends the wait of an unanswered server.
  void finish() {
    // May be called more than once, and before the server waits at all: the byte is never read
    // out, so the pipe stays readable and a later poll returns at once. The result of the write is
    // dropped because there is nothing to do about a failure.
    if (wake_[1] >= 0) {
      char byte = 1;
      (void)!write(wake_[1], &byte, 1);
    }
  }

 private:
  Gone how_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::vector<int> fillers_;
  std::thread thread_;
  // This and gone_ are set by the server thread while the test reads them through the accessors.
  std::atomic<int> arrived_ = 0;
  std::atomic<bool> gone_ = false;
};

// A room created with `method` on the vanishing server.
Request create_room(const VanishingServer& server, std::string method) {
  Request request;
  request.method = std::move(method);
  request.url = server.url("/createRoom");
  request.body = std::string(R"({"name":"Plans"})");
  request.headers.set("Content-Type", "application/json");
  return request;
}

// The server read the request on a reused connection and went away before answering. libcurl's
// attempt to send it again finds nothing listening; the request had gone out all the same, so one
// that may not go twice is told as one that may have reached the server, not as a failure to
// connect (after which a person would try again). One that may go twice was tried again, and
// that failed to connect.
TEST_F(HttpClientTest, ARequestCutByAServerThatWentAwayMayHaveReachedIt) {
  struct Case {
    const char* name;
    std::string method;
    std::optional<bool> idempotent;
    HttpErrorKind kind;
  } cases[] = {
      {"POST", "POST", std::nullopt, HttpErrorKind::Transport},
      {"PATCH", "PATCH", std::nullopt, HttpErrorKind::Transport},
      {"PUT marked as acting each time", "PUT", false, HttpErrorKind::Transport},
      {"POST marked as safe to repeat", "POST", true, HttpErrorKind::Connect},
      {"PUT", "PUT", std::nullopt, HttpErrorKind::Connect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One server for each case, since it takes a single connection and is gone after it.
    VanishingServer vanishing;
    Client client(io.get_executor(), options());
    // The first answer leaves the connection open for the next request.
    ASSERT_TRUE(run(client.send(Request::get(vanishing.url("/warm")))));
    Request request = create_room(vanishing, c.method);
    request.idempotent = c.idempotent;
    auto result = run(client.send(std::move(request)));
    ASSERT_FALSE(result);
    EXPECT_TRUE(vanishing.gone());
    // Holds for the cases that were tried again too: the second attempt found no listener, so it
    // never became a request.
    EXPECT_EQ(vanishing.arrived(), 1);
    const HttpError& error = result.error();
    EXPECT_EQ(error.kind, c.kind) << error.message();
    if (c.kind == HttpErrorKind::Transport) {
      // The URL has no query or user info, so it stands whole in the text.
      EXPECT_EQ(error.what, c.method + " " + vanishing.url("/createRoom"));
      EXPECT_NE(error.message().find("may have reached the server"), std::string::npos)
          << error.message();
      EXPECT_EQ(error.message().find("could not connect"), std::string::npos) << error.message();
    }
  }
}

// The same with a server that stops answering connects: the attempt to send the request again
// times out connecting. It is told as a connection that did not come within the connect limit,
// not as an answer that did not come; and a request that may not go twice may have reached the
// server all the same.
TEST_F(HttpClientTest, ARequestCutByAServerThatStoppedAnsweringIsToldByWhatDidNotCome) {
  struct Case {
    const char* name;
    std::string method;
    HttpErrorKind kind;
  } cases[] = {
      {"POST", "POST", HttpErrorKind::Transport},
      {"PUT", "PUT", HttpErrorKind::Timeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VanishingServer vanishing(VanishingServer::Gone::Unanswered);
    Client client(io.get_executor(), options());
    ASSERT_TRUE(run(client.send(Request::get(vanishing.url("/warm")))));
    Request request = create_room(vanishing, c.method);
    // The two limits are far apart, 0.4 s against 20 s, so it is clear which one ended the
    // attempt. The text below names the 400 ms.
    request.connect_timeout = std::chrono::milliseconds(400);
    request.timeout = std::chrono::milliseconds(20'000);
    auto result = run(client.send(std::move(request)));
    // Only after the run: finish() lets the server thread close its listener, and a connect still
    // waiting would then be refused and not time out.
    vanishing.finish();
    ASSERT_FALSE(result);
    EXPECT_EQ(vanishing.arrived(), 1);
    const HttpError& error = result.error();
    EXPECT_EQ(error.kind, c.kind) << error.message();
    if (c.kind == HttpErrorKind::Transport) {
      EXPECT_NE(error.message().find("may have reached the server"), std::string::npos)
          << error.message();
    } else {
      EXPECT_NE(error.message().find("no connection within 400 ms"), std::string::npos)
          << error.message();
    }
    EXPECT_EQ(error.message().find("no complete answer"), std::string::npos) << error.message();
  }
}

// A server whose keep-alive time-out ends the first connection just as the next request comes
// on it: that request is read and the connection closed, unanswered. Every other connection is
// answered.
class IdleCuttingServer {
 public:
  IdleCuttingServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener_, 8);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket is already listening and the port is known.
    accepting_ = std::thread([this] { accept_loop(); });
  }
  // The shutdown makes the blocked accept fail, which ends the accept loop. That thread is joined
  // first because it is the one that adds to serving_. The serving threads end when their
  // connections do, so a client has to be destroyed before this server; declared after it, it is.
  ~IdleCuttingServer() {
    ::shutdown(listener_, SHUT_RDWR);
    accepting_.join();
    for (auto& t : serving_) t.join();
    close(listener_);
  }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  // Requests left unanswered by a cut connection.
  int cut() const { return cut_; }
  int answered() const { return answered_; }

 private:
  void accept_loop() {
    for (int index = 0;; ++index) {
      int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      // Each connection gets a thread of its own, so that the first one, left open and idle by the
      // client, does not hold up a second. Only index 0 is ever cut.
      serving_.emplace_back([this, connection, index] { serve(connection, index == 0); });
    }
  }
  void serve(int connection, bool first) {
    std::string buffer;
    // n counts the requests on this connection. On the first connection n = 0 is the warm-up and
    // is answered, while n = 1 is read whole and cut.
    for (int n = 0; read_request(connection, buffer); ++n) {
      if (first && n > 0) {
        // Counted before the connection is closed, so the number is already right when the client
        // learns of the cut.
        ++cut_;
        break;
      }
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
      // Counted before the answer goes out, for the same reason: the test may look as soon as it
      // has the answer.
      ++answered_;
      if (send(connection, answer.data(), answer.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(answer.size())) {
        break;
      }
    }
    close(connection);
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread accepting_;
  std::vector<std::thread> serving_;
  std::atomic<int> cut_ = 0;
  std::atomic<int> answered_ = 0;
};

// A request that may not go twice takes a new connection rather than one idle past the client's
// limit, which the server may be closing as it goes out; within the limit the connection is
// reused, and the server's cut is told as it is.
TEST_F(HttpClientTest, ARequestThatMayNotGoTwiceTakesNoConnectionIdlePastTheLimit) {
  struct Case {
    const char* name;
    std::chrono::seconds limit;
    bool answered;
  } cases[] = {
      {"idle past the limit", 0s, true},
      {"idle within the limit", 3600s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdleCuttingServer server;
    ClientOptions o = options();
    // After the sleep below the connection counts as idle for 1 s. That is past a limit of 0 s, so
    // the POST opens a second connection and is answered; it is well within 3600 s, so the POST
    // goes out on the first and is cut.
    o.once_only_max_idle = c.limit;
    Client client(io.get_executor(), o);
    ASSERT_TRUE(run(client.send(Request::get(server.url("/warm")))));
    // The connection's idle time is counted in whole seconds.
    std::this_thread::sleep_for(1100ms);
    Request request;
    request.method = "POST";
    request.url = server.url("/login");
    request.body = std::string(R"({"type":"m.login.password"})");
    request.headers.set("Content-Type", "application/json");
    auto result = run(client.send(std::move(request)));
    if (c.answered) {
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(server.cut(), 0);
      // The warm-up on the first connection and the login on the second.
      EXPECT_EQ(server.answered(), 2);
    } else {
      ASSERT_FALSE(result);
      EXPECT_NE(result.error().message().find("not sent again"), std::string::npos)
          << result.error().message();
      EXPECT_EQ(server.cut(), 1);
    }
  }
}

TEST_F(HttpClientTest, RejectsRequestsItCannotSendSafely) {
  Client client(io.get_executor(), options());
  // Each row has one bad part and is otherwise in order, so the part at fault is what gets it
  // refused. A line break in a value or a method would let one field add lines of its own to the
  // request. The last two rows are a scheme that is not HTTP and a text that is not a URL.
  struct Case {
    std::string method;
    std::string url;
    std::string header_name;
    std::string header_value;
  } cases[] = {
      {"GET", url("/"), "X-Inject", "a\r\nHost: evil"},
      {"GET", url("/"), "X-Control", "a\x01b"},
      {"GET", url("/"), "X-Control", "a\x08"},
      {"GET", url("/"), "X-Control", "\x1f"},
      {"GET", url("/"), "X-Control", "a\x7f"},
      {"GET", url("/"), "Bad Name", "v"},
      {"GET\r\n", url("/"), "X", "v"},
      {"GET", "file:///etc/passwd", "X", "v"},
      {"GET", "not a url", "X", "v"},
  };
  for (const Case& c : cases) {
    Request request;
    request.method = c.method;
    request.url = c.url;
    request.headers.add(c.header_name, c.header_value);
    auto result = run(client.send(std::move(request)));
    ASSERT_FALSE(result) << c.url;
    EXPECT_EQ(result.error().kind, HttpErrorKind::InvalidRequest) << result.error().message();
  }
  // The refusals came from the client itself, before anything was sent.
  EXPECT_EQ(server->request_count(), 0u);
  // A tab and bytes from 128 up are fine in a value.
  Request request;
  request.method = "GET";
  request.url = url("/");
  request.headers.add("X-Text", "caf\xc3\xa9\tand \x80");
  // There is no route for this path, but an answer of any status counts as a result; only the
  // sending is being tested.
  auto sent = run(client.send(std::move(request)));
  EXPECT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(server->request_count(), 1u);
}

TEST_F(HttpClientTest, TlsWithTheTestCaAndWithoutIt) {
  auto ca = testkit::TestCa::create();
  ASSERT_TRUE(ca) << ca.error();
  // The authority is declared before the server that gets a pointer to it, and so outlives it.
  auto tls_server = testkit::HttpServer::start({.tls = &*ca}).value();
  tls_server->get("/secure",
                  [](const httplib::Request&, httplib::Response& res) { res.body = "secret"; });

  ClientOptions trusting = options();
  trusting.ca_file = ca->ca_cert_file();
  Client client(io.get_executor(), trusting);
  // The same server is asked by address and by name, so its certificate has to hold for both: the
  // host in the URL is what the certificate is checked against.
  for (std::string host : {"127.0.0.1", "localhost"}) {
    auto ok = run(client.send(
        Request::get("https://" + host + ":" + std::to_string(tls_server->port()) + "/secure")));
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(ok->body, "secret");
  }

  // The server is the same and only the CA file is missing, so the refusal can come from nothing
  // but the trust in its authority.
  Client untrusting(io.get_executor(), options());
  auto refused = run(untrusting.send(Request::get(tls_server->url("/secure"))));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpErrorKind::Tls) << refused.error().message();
}

TEST_F(HttpClientTest, TheTestCaIsTrustedByClientsMadeWhileItIsSet) {
  auto ca = testkit::TestCa::create();
  ASSERT_TRUE(ca) << ca.error();
  auto tls_server = testkit::HttpServer::start({.tls = &*ca}).value();
  tls_server->get("/secure",
                  [](const httplib::Request&, httplib::Response& res) { res.body = "secret"; });
  auto other = testkit::TestCa::create();
  ASSERT_TRUE(other) << other.error();

  // The setting is read when a client is made, not when it sends. All requests below go out after
  // it has been taken back, and still the client made in between trusts the authority.
  set_test_ca_file(ca->ca_cert_file());
  Client made_while_set(io.get_executor(), options());
  ClientOptions own_ca = options();
  // A CA file in the options wins over the test setting: this client trusts only an authority that
  // did not sign the server's certificate.
  own_ca.ca_file = other->ca_cert_file();
  Client with_its_own_ca(io.get_executor(), own_ca);
  // The setting outlives the test if it is not taken back. No ASSERT stands between setting and
  // clearing it, since a failing one would return and leave it on for later tests.
  set_test_ca_file(std::nullopt);
  Client made_after(io.get_executor(), options());

  auto ok = run(made_while_set.send(Request::get(tls_server->url("/secure"))));
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->body, "secret");
  for (Client* refusing : {&with_its_own_ca, &made_after}) {
    auto refused = run(refusing->send(Request::get(tls_server->url("/secure"))));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpErrorKind::Tls) << refused.error().message();
  }
}

TEST_F(HttpClientTest, TheLoopbackTrustFileIsTrustedForLoopbackHostsOnly) {
  auto ca = testkit::TestCa::create();
  ASSERT_TRUE(ca) << ca.error();
  auto tls_server = testkit::HttpServer::start({.tls = &*ca}).value();
  tls_server->get("/secure",
                  [](const httplib::Request&, httplib::Response& res) { res.body = "secret"; });
  // The developer set-up names the server's certificate followed by its authority's.
  const auto bundle = ca->folder() / "bundle.pem";
  ASSERT_TRUE(base::fs::write_atomic(bundle, *base::fs::read_file(ca->server_cert_file()) +
                                                 *base::fs::read_file(ca->ca_cert_file())));
  Client client(io.get_executor(), options());
  const std::string url = "https://localhost:" + std::to_string(tls_server->port()) + "/secure";
  // Set after the client was made, and still trusted by it: unlike the test CA above, this file is
  // looked at no earlier than the request.
  set_loopback_trust_file(bundle);
  auto ok = run(client.send(Request::get(url)));
  // Cleared before the result is asserted, so that a failure can't leave it set for the tests that
  // follow.
  set_loopback_trust_file(std::nullopt);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->body, "secret");
  // A new client, because the first may still have its connection open, and a reused connection
  // has no handshake in which the certificate would be checked again.
  Client made_after(io.get_executor(), options());
  auto refused = run(made_after.send(Request::get(url)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpErrorKind::Tls) << refused.error().message();

  for (const char* host : {"localhost", "127.0.0.1", "127.1.2.3", "::1", "[::1]"}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  // A loopback name or address as the mere beginning of a longer name does not count, nor does an
  // address with three parts, one with a part over 255, or an empty host.
  for (const char* host : {"example.org", "127.0.0.1.example.org", "localhost.example.org",
                           "128.0.0.1", "127.0.0", "127.0.0.256", "10.0.0.1", ""}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
}

TEST_F(HttpClientTest, BodySizeCap) {
  std::string big(1000, 'x');
  server->get("/sized", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "text/plain");
  });
  server->get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    // A chunked answer does not announce its length, so here the cap has to act on the bytes as
    // they come in. The four writes of 250 make the same 1000 bytes as the sized answer.
    res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      sink.write(big.data(), 250);
      sink.write(big.data(), 250);
      sink.write(big.data(), 250);
      sink.write(big.data(), 250);
      sink.done();
      return true;
    });
  });
  Client client(io.get_executor(), options());
  struct Case {
    const char* path;
    // The cap is the largest size still accepted: 1000 bytes fit a cap of 1000 and fail a cap of
    // 999.
    std::uint64_t cap;
    bool fits;
  } cases[] = {{"/sized", 100, false},
               {"/chunked", 100, false},
               {"/sized", 1000, true},
               {"/chunked", 1000, true},
               {"/chunked", 999, false}};
  for (const Case& c : cases) {
    Request request = Request::get(url(c.path));
    request.max_body_size = c.cap;
    auto result = run(client.send(std::move(request)));
    if (c.fits) {
      ASSERT_TRUE(result) << c.path << ": " << result.error().message();
      EXPECT_EQ(result->body, big);
    } else {
      ASSERT_FALSE(result) << c.path << " with cap " << c.cap;
      EXPECT_EQ(result.error().kind, HttpErrorKind::BodyTooLarge) << result.error().message();
    }
  }

  ClientOptions small = options();
  small.max_body_size = 10;
  Client capped(io.get_executor(), small);
  auto result = run(capped.send(Request::get(url("/sized"))));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpErrorKind::BodyTooLarge) << "the client's default applies";
}

// Joins the chunks of a response until its end. next_chunk() has three outcomes: an error, which
// is passed on and drops what was read so far; an empty optional, which is the end of the body; or
// bytes. The response is held by reference and has to outlive the returned task.
Task<std::expected<std::string, HttpError>> read_all(StreamingResponse& response,
                                                     std::vector<std::size_t>* sizes = nullptr) {
  std::string all;
  for (;;) {
    auto chunk = co_await response.next_chunk();
    if (!chunk) co_return std::unexpected(chunk.error());
    if (!*chunk) co_return all;
    if (sizes) sizes->push_back((*chunk)->size());
    all += **chunk;
  }
}

TEST_F(HttpClientTest, StreamingHandsOutChunksAsTheyArrive) {
  server->get("/events", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Stream", "yes");
    // httplib calls the provider again and again after the handler has returned, so the counter
    // can't be a local of the handler. The shared pointer keeps it alive and the same for any copy
    // of the provider.
    auto count = std::make_shared<int>(0);
    res.set_chunked_content_provider("text/event-stream", [count](size_t, httplib::DataSink& sink) {
      std::string event = "data: " + std::to_string(*count) + "\n\n";
      sink.write(event.data(), event.size());
      // The event is written before the count goes up, so events 0 to 4 are sent and the fifth
      // write is the last.
      if (++*count == 5) sink.done();
      return true;
    });
  });
  Client client(io.get_executor(), options());
  // The coroutine uses the captures of the lambda it was made from. That temporary lives until the
  // end of the full expression, which is after run() has returned, so the captures stay valid for
  // as long as the coroutine runs.
  auto body = run([&]() -> Task<std::expected<std::string, HttpError>> {
    auto response = co_await client.send_streaming(Request::get(url("/events")));
    if (!response) co_return std::unexpected(response.error());
    // Status and headers are there as soon as send_streaming returns, before any of the body has
    // been read.
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->headers().get("x-stream"), "yes");
    co_return co_await read_all(*response);
  }());
  ASSERT_TRUE(body) << body.error().message();
  EXPECT_EQ(body.value(), "data: 0\n\ndata: 1\n\ndata: 2\n\ndata: 3\n\ndata: 4\n\n");
}

TEST_F(HttpClientTest, StreamingALargeBodyToASlowReaderLosesNothing) {
  std::string big;
  // Counting numbers up to a little over 4 MiB, and not one repeated letter, so that a block that
  // is lost, doubled or out of place changes the text.
  for (int i = 0; big.size() < (4u << 20); ++i) big += std::to_string(i) + ",";
  server->get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");
  });
  Client client(io.get_executor(), options());
  auto body = run([&]() -> Task<std::expected<std::string, HttpError>> {
    auto response = co_await client.send_streaming(Request::get(url("/big")));
    if (!response) co_return std::unexpected(response.error());
    std::string all;
    for (;;) {
      // A reader slower than the network: the transfer has to pause and resume.
      asio::steady_timer pause(co_await asio::this_coro::executor, 100us);
      co_await pause.async_wait(asio::use_awaitable);
      auto chunk = co_await response->next_chunk();
      if (!chunk) co_return std::unexpected(chunk.error());
      if (!*chunk) co_return all;
      all += **chunk;
    }
  }());
  ASSERT_TRUE(body) << body.error().message();
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both strings of 4 MiB on a failure.
  EXPECT_TRUE(body.value() == big) << "got " << body->size() << " of " << big.size() << " bytes";
}

TEST_F(HttpClientTest, StreamingCapAndEmptyBody) {
  server->get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [](size_t, httplib::DataSink& sink) {
                                       sink.write("0123456789", 10);
                                       return true;  // never ends
                                     });
  });
  server->fail_route("GET", "/empty", Fault::respond(204));
  Client client(io.get_executor(), options());
  auto capped = run([&]() -> Task<std::expected<std::string, HttpError>> {
    Request request = Request::get(url("/big"));
    // A hundred writes of ten bytes fill the cap and the next one goes over it. Without a cap this
    // body would have no end, so the test finishes only if the transfer is cut.
    request.max_body_size = 1000;
    auto response = co_await client.send_streaming(std::move(request));
    if (!response) co_return std::unexpected(response.error());
    co_return co_await read_all(*response);
  }());
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().kind, HttpErrorKind::BodyTooLarge);

  // A body that is empty from the start is an end at the first next_chunk(), not an error.
  auto empty = run([&]() -> Task<std::expected<std::string, HttpError>> {
    auto response = co_await client.send_streaming(Request::get(url("/empty")));
    if (!response) co_return std::unexpected(response.error());
    EXPECT_EQ(response->status(), 204);
    co_return co_await read_all(*response);
  }());
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(empty.value(), "");
}

TEST_F(HttpClientTest, DroppingAStreamStopsItsTransfer) {
  server->get("/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [](size_t, httplib::DataSink& sink) {
                                       std::string block(4096, 'z');
                                       // write gives false once the client has closed the
                                       // connection, which is what ends this provider on the
                                       // server's side.
                                       return sink.write(block.data(), block.size());
                                     });
  });
  server->get("/after", echo);
  Client client(io.get_executor(), options());
  auto result = run([&]() -> Task<std::expected<Response, HttpError>> {
    {
      // The response is destroyed at the end of this block, after one chunk and with the transfer
      // still running.
      auto response = co_await client.send_streaming(Request::get(url("/endless")));
      EXPECT_TRUE(response);
      if (response) {
        auto chunk = co_await response->next_chunk();
        EXPECT_TRUE(chunk && *chunk);
      }
    }
    // Sent by the same client, to show that the abandoned transfer does not block the next one.
    co_return co_await client.send(Request::get(url("/after")));
  }());
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->status, 200);
}

TEST_F(HttpClientTest, UploadsReportProgressAndStreamFromAPullFunction) {
  server->post("/upload", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::to_string(req.body.size()), "text/plain");
  });
  Client client(io.get_executor(), options());

  std::string payload(1 << 20, 'p');
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  Request upload = Request::post(url("/upload"), payload, "application/octet-stream");
  upload.upload_progress = [&](std::uint64_t sent, std::uint64_t total) {
    progress.emplace_back(sent, total);
  };
  auto uploaded = run(client.send(std::move(upload)));
  ASSERT_TRUE(uploaded) << uploaded.error().message();
  EXPECT_EQ(uploaded->body, std::to_string(payload.size()));
  ASSERT_FALSE(progress.empty());
  // The last report has to be the complete one, sent equal to total.
  EXPECT_EQ(progress.back(),
            std::make_pair(std::uint64_t(payload.size()), std::uint64_t(payload.size())));
  // The count may stand still between two reports but must not go back.
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_LE(progress[i - 1].first, progress[i].first);
  }

  // With a size given the length can be announced; without one the body has to go out chunked. The
  // server has to see the same 300,000 bytes either way.
  for (bool known_size : {true, false}) {
    std::size_t remaining = 300'000;
    Request streamed;
    streamed.method = "POST";
    streamed.url = url("/upload");
    streamed.body =
        BodyStream{known_size ? std::optional<std::uint64_t>(remaining) : std::nullopt,
                   [&](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
                     // Fills as much of the buffer as there is left to send. When `remaining` has
                     // come down to 0 this returns 0, which tells the client that the body is
                     // complete.
                     std::size_t n = std::min(buffer.size(), remaining);
                     std::fill_n(buffer.data(), n, 's');
                     remaining -= n;
                     return n;
                   }};
    auto result = run(client.send(std::move(streamed)));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->body, "300000") << "known size: " << known_size;
  }
  auto seen = server->requests();
  // The last request seen is from the second turn of the loop, the one without a size.
  EXPECT_EQ(seen.back().header("Transfer-Encoding"), "chunked");
  EXPECT_FALSE(seen.back().has_header("Content-Type")) << "no type is made up for the body";

  Request failing;
  failing.method = "PUT";
  failing.url = url("/upload");
  failing.body =
      BodyStream{std::nullopt, [](std::span<char>) -> std::expected<std::size_t, std::string> {
                   // A source that fails must end the request, not shorten it. Its own text has to
                   // come through in the message, since the client can't know the reason
                   // otherwise.
                   return std::unexpected("disk read failed");
                 }};
  auto failed = run(client.send(std::move(failing)));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, HttpErrorKind::Transport);
  EXPECT_NE(failed.error().message().find("disk read failed"), std::string::npos);
}

TEST_F(HttpClientTest, CookiesAreKeptPerClientWhenEnabled) {
  server->get("/login", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "session=s1; Path=/");
  });
  server->get("/me", echo);
  ClientOptions with_jar = options();
  with_jar.cookies = true;
  struct Case {
    bool jar;
    bool same_client;
    // The jar belongs to one client: a cookie comes back only if that client has a jar and makes
    // both requests. In the last case both clients have one, but the second never saw the login.
    bool cookie_sent;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const Case& c : cases) {
    // Starts the record afresh for each case, so that entry 0 is the login and entry 1 the request
    // after it.
    server->clear_requests();
    Client first(io.get_executor(), c.jar ? with_jar : options());
    Client second(io.get_executor(), with_jar);
    ASSERT_TRUE(run(first.send(Request::get(url("/login")))));
    Client& next = c.same_client ? first : second;
    ASSERT_TRUE(run(next.send(Request::get(url("/me")))));
    auto seen = server->requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].header("Cookie"), c.cookie_sent ? "session=s1" : "")
        << "jar " << c.jar << ", same client " << c.same_client;
  }
}

TEST_F(HttpClientTest, AbortingTheTaskCancelsTheTransfer) {
  server->get("/hold", echo);
  server->fail_route("GET", "/hold", Fault::delay(20s));
  Client client(io.get_executor(), options());
  asio::cancellation_signal abort;
  // A thread of its own does the waiting, because the test's thread is busy running the context
  // inside run().
  std::thread watcher([&] {
    server->wait_for_requests(1, 10s);
    // A cancellation_signal may not be used from two threads at once, so the emit is posted to the
    // context and runs on the thread that runs the request.
    asio::post(io, [&] { abort.emit(asio::cancellation_type::terminal); });
  });
  auto result = run(client.send(Request::get(url("/hold"))), abort.slot());
  // Joined before the signal it refers to goes out of scope.
  watcher.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpErrorKind::Cancelled) << result.error().message();

  // The client is still usable afterwards.
  server->clear_faults();
  // With the fault cleared the same path answers at once, on the client that had a transfer
  // cancelled.
  auto after = run(client.send(Request::get(url("/hold"))));
  ASSERT_TRUE(after) << after.error().message();
}

TEST_F(HttpClientTest, AbortingAStreamReaderCancelsTheTransfer) {
  server->get("/trickle", [](const httplib::Request&, httplib::Response& res) {
    // The harness compresses text types, which would hold the first chunk back.
    res.set_chunked_content_provider(
        "application/octet-stream", [sent = false](size_t, httplib::DataSink& sink) mutable {
          if (!sent) {
            sent = true;
            return sink.write("first", 5);
          }
          std::this_thread::sleep_for(10ms);  // the server side idles; the client waits on it
          // Gives false when the client has gone, which ends the provider; until then it sends
          // nothing more, so the second read has nothing to return.
          return sink.is_writable();
        });
  });
  Client client(io.get_executor(), options());
  asio::cancellation_signal abort;
  auto result = run(
      [&]() -> Task<std::expected<std::string, HttpError>> {
        auto response = co_await client.send_streaming(Request::get(url("/trickle")));
        if (!response) co_return std::unexpected(response.error());
        auto first = co_await response->next_chunk();
        EXPECT_TRUE(first && *first && **first == "first");
        // The context runs on this one thread, so the posted emit can't run before the coroutine
        // is suspended. That happens in the second next_chunk(), and it is there that the abort
        // strikes.
        asio::post(io, [&] { abort.emit(asio::cancellation_type::terminal); });
        // Nothing but the abort can end this wait. It comes back as an error value and not as an
        // exception, so the coroutine can pass it on.
        auto second = co_await response->next_chunk();
        if (!second) co_return std::unexpected(second.error());
        co_return std::string("not cancelled");
      }(),
      abort.slot());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpErrorKind::Cancelled);
}

TEST_F(HttpClientTest, ClosingTheClientCancelsItsTransfers) {
  server->get("/hold", echo);
  server->fail_route("GET", "/hold", Fault::delay(20s));
  // Held by pointer so that it can be destroyed in the middle of its own request.
  auto client = std::make_unique<Client>(io.get_executor(), options());
  auto result = run([&]() -> Task<std::expected<Response, HttpError>> {
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(
        ex,
        [&]() -> Task<void> {
          // Waits until the request has reached the server, so that the client is closed during
          // the transfer and not before it. The short timer gives the thread back to the context,
          // which has to run the request too.
          while (server->request_count() == 0) {
            asio::steady_timer tick(ex, 1ms);
            co_await tick.async_wait(asio::use_awaitable);
          }
          // Runs while the outer coroutine is suspended in send(), on the same thread. That send()
          // has to complete with Cancelled although its client no longer exists.
          client.reset();
        },
        asio::detached);
    co_return co_await client->send(Request::get(url("/hold")));
  }());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HttpErrorKind::Cancelled);
}

// The coroutines the concurrency tests spawn, one per request; they take what they use as
// parameters, so that every spawn is of a plain Task<void>.
Task<void> fetch(Client& client, std::string url,
                 std::optional<std::expected<Response, HttpError>>& out) {
  // An error is stored as well, so an `out` that is still empty means that the request never came
  // to an end.
  out = co_await client.send(Request::get(std::move(url)));
}

// Gets the body whole or chunk by chunk, as asked, so that both ways can be mixed in one test. A
// failure leaves `body` empty, which shows when the test compares it.
Task<void> fetch_body(Client& client, std::string url, bool streaming, std::string& body) {
  if (!streaming) {
    auto r = co_await client.send(Request::get(std::move(url)));
    if (r) body = r->body;
  } else {
    auto r = co_await client.send_streaming(Request::get(std::move(url)));
    if (r) {
      auto all = co_await read_all(*r);
      if (all) body = *all;
    }
  }
}

TEST_F(HttpClientTest, ManyConcurrentRequestsOnOneClient) {
  server->get(R"(/item/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.body = "item " + req.matches[1].str();
  });
  Client client(io.get_executor(), options());
  constexpr int kCount = 48;
  // Sized before the first spawn, because each coroutine holds a reference to its own element and
  // growing the vector would move them.
  std::vector<std::optional<std::expected<Response, HttpError>>> results(kCount);
  for (int i = 0; i < kCount; ++i) {
    // This only queues the coroutines; none runs before the context does, so the requests are all
    // under way together.
    asio::co_spawn(io, fetch(client, url("/item/" + std::to_string(i)), results[i]),
                   asio::detached);
  }
  io.restart();
  // Unlike the loop in run_void(), this returns only when the context has no work left. The client
  // still exists at that point, so its idle state must not keep the context busy.
  io.run();
  for (int i = 0; i < kCount; ++i) {
    // The outer check is that the request finished, the inner one that it succeeded.
    ASSERT_TRUE(results[i] && *results[i]) << i;
    EXPECT_EQ((*results[i])->body, "item " + std::to_string(i));
  }
}

}  // namespace
}  // namespace base::http

namespace base::http {
namespace {

// The runtime runs its io_context on several threads: the client must keep every curl call on its
// strand while awaiters resume anywhere.
TEST_F(HttpClientTest, ConcurrentRequestsFromSeveralRuntimeThreads) {
  server->get(R"(/item/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(20'000, 'a') + req.matches[1].str(), "application/octet-stream");
  });
  // Held by pointer so that it can be destroyed at a chosen point, after the threads have ended
  // and before the bodies are compared.
  auto client = std::make_unique<Client>(io.get_executor(), options());
  constexpr int kCount = 32;
  // Each coroutine writes to its own element and the threads are joined before any is read, so no
  // lock is needed.
  std::vector<std::string> bodies(kCount);
  for (int i = 0; i < kCount; ++i) {
    asio::co_spawn(io,
                   fetch_body(*client, url("/item/" + std::to_string(i)), i % 2 == 1, bodies[i]),
                   asio::detached);
  }
  std::vector<std::thread> threads;
  // Four threads run the same context, so a coroutine may resume on a different thread after each
  // await.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { io.run(); });
  for (auto& t : threads) t.join();
  client.reset();
  for (int i = 0; i < kCount; ++i) {
    // The number at the end differs for each request, so a body mixed up with another one is
    // noticed as well as one that is short.
    EXPECT_EQ(bodies[i], std::string(20'000, 'a') + std::to_string(i)) << i;
  }
}

}  // namespace
}  // namespace base::http

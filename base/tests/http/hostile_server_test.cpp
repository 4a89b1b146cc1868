// The HTTP client against servers that misbehave: answers nobody asked for, answers that come
// too slowly on a connection already open, bodies that decode to far more than they weigh.
#include <gtest/gtest.h>
#include <httplib.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "base/http/client.hpp"
#include "testkit/http_server.hpp"

namespace base::http {
namespace {

using namespace std::chrono_literals;
using testkit::Fault;

class HostileServerTest : public ::testing::Test {
 protected:
  static ClientOptions options() {
    ClientOptions o;
    o.proxy = "";
    return o;
  }
  template <class T>
  T run(Task<T> task) {
    std::optional<T> out;
    asio::co_spawn(
        io, [&]() -> Task<void> { out.emplace(co_await std::move(task)); }, asio::detached);
    io.restart();
    while (!out && io.run_one() != 0) {
    }
    io.stop();
    return std::move(*out);
  }
  std::string url(std::string_view path) const { return server->url(path); }

  void SetUp() override {
    for (const char* name : {"/a", "/b", "/c"}) {
      std::string body = std::string(R"({"path":")") + name + R"("})";
      server->get(name, [body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/json");
      });
    }
  }

  asio::io_context io;
  std::unique_ptr<testkit::HttpServer> server = testkit::HttpServer::start().value();
};

TEST_F(HostileServerTest, AnAnswerNobodyAskedForIsNeverTakenForTheNextOne) {
  const std::string stale =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 15\r\n\r\n"
      R"({"stale":true})"
      "\n";
  Client client(io.get_executor(), options());
  Fault trailing = Fault::trailing(stale);
  server->fail_route("GET", "/a", trailing, 1);
  auto a = run(client.send(Request::get(url("/a"))));
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->body, R"({"path":"/a"})");
  // The stale answer arrives after the client has read the real one, before the next request.
  trailing.release->raise();
  ASSERT_TRUE(trailing.sent->wait_for(10s));
  // Every later answer belongs to its own request.
  for (const char* next : {"/b", "/c", "/a"}) {
    auto r = run(client.send(Request::get(url(next))));
    ASSERT_TRUE(r) << next << ": " << r.error().message();
    EXPECT_EQ(r->body, std::string(R"({"path":")") + next + R"("})");
  }
}

TEST_F(HostileServerTest, ASlowAnswerOnAnOpenConnectionIsReportedAsTheTimeOutThatPassed) {
  Client client(io.get_executor(), options());
  auto warm = run(client.send(Request::get(url("/a"))));
  ASSERT_TRUE(warm) << warm.error().message();
  server->fail_route("GET", "/b", Fault::delay(20s), 1);
  Request slow = Request::get(url("/b"));
  slow.timeout = 300ms;
  auto r = run(client.send(std::move(slow)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, HttpErrorKind::Timeout) << r.error().message();
  EXPECT_EQ(r.error().causes.front(), "no complete answer within 300 ms");
}

TEST_F(HostileServerTest, ARedirectNotFollowedIsAnErrorStatus) {
  Client client(io.get_executor(), options());
  for (int status : {301, 302, 303, 307, 308}) {
    server->fail_route("GET", "/a", Fault::redirect(status, url("/b")), 1);
    auto r = run(client.send(Request::get(url("/a"))));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status, status);
    auto error = std::move(*r).error_for_status();
    ASSERT_FALSE(error) << status;
    EXPECT_EQ(error.error().kind, HttpErrorKind::Status);
    EXPECT_EQ(error.error().status, status);
    EXPECT_EQ(error.error().headers.get("Location"), url("/b"));
  }
  EXPECT_TRUE(server->requests().size() == 5u) << "nothing followed the redirects";
}

TEST_F(HostileServerTest, ACompressedBodyCountsWithItsDecodedSize) {
  Client client(io.get_executor(), options());
  struct Case {
    int layers;
    std::uint64_t decoded;
    std::uint64_t cap;
    bool fits;
  } cases[] = {{1, 1 << 20, 2 << 20, true},
               {2, 1 << 20, 2 << 20, true},
               {1, 32 << 20, 1 << 20, false},
               {2, 64 << 20, 1 << 20, false}};
  for (const Case& c : cases) {
    server->fail_route("GET", "/a", Fault::gzip_bomb(c.decoded, c.layers), 1);
    Request request = Request::get(url("/a"));
    request.max_body_size = c.cap;
    auto r = run(client.send(std::move(request)));
    if (c.fits) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->body.size(), c.decoded);
    } else {
      ASSERT_FALSE(r) << c.layers << " layers of " << c.decoded;
      EXPECT_EQ(r.error().kind, HttpErrorKind::BodyTooLarge) << r.error().message();
    }
  }
}

}  // namespace
}  // namespace base::http

/*
 * Drives a real HttpServer over loopback, mostly through cpp-httplib clients and once through a
 * raw socket. Tests register route handlers, optionally script faults that act before a handler is
 * reached, send requests and then inspect what the server recorded. Where a request is held, the
 * client runs on another thread or has already gone, and wait_for_requests must succeed before the
 * test stops the server or raises the release signal. That order makes sure that the request is
 * really being held when the test acts on it.
 */
#include "testkit/http_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "testkit/test_ca.hpp"

namespace testkit {
namespace {

using namespace std::chrono_literals;

TEST(HttpServer, ServesRoutesAndRecordsRequests) {
  auto server = HttpServer::start().value();
  // The pattern is a regular expression matched against the path alone, so the query does not
  // disturb it. Group 1 captures "abc" from "/items/abc?x=1&y=2".
  server->post(R"(/items/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("item " + req.matches[1].str() + ": " + req.body, "text/plain");
  });
  httplib::Client client("127.0.0.1", server->port());
  auto res = client.Post("/items/abc?x=1&y=2", {{"X-Token", "t1"}}, "hello", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "item abc: hello");

  auto missing = client.Get("/nowhere");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  // A request that no route matches is recorded too, so the 404 is the second entry. Entries
  // follow the order of arrival.
  auto recorded = server->requests();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].method, "POST");
  EXPECT_EQ(recorded[0].path, "/items/abc");
  EXPECT_EQ(recorded[0].query, "x=1&y=2");
  EXPECT_EQ(recorded[0].params.find("y")->second, "2");
  // Sent as "X-Token" and looked up as "x-token": header names are found regardless of case.
  EXPECT_EQ(recorded[0].header("x-token"), "t1");
  EXPECT_EQ(recorded[0].body, "hello");
  EXPECT_EQ(recorded[1].path, "/nowhere");
}

TEST(HttpServer, LaterRouteTakesPrecedence) {
  auto server = HttpServer::start().value();
  server->get("/a", [](const httplib::Request&, httplib::Response& res) { res.body = "first"; });
  server->get("/a", [](const httplib::Request&, httplib::Response& res) { res.body = "second"; });
  httplib::Client client("127.0.0.1", server->port());
  EXPECT_EQ(client.Get("/a")->body, "second");
}

TEST(HttpServer, ScriptedFaults) {
  auto server = HttpServer::start().value();
  server->get("/ok", [](const httplib::Request&, httplib::Response& res) { res.body = "fine"; });
  // The trailing 1 limits the fault to one use. fail_next goes first and does not use up the
  // route's fault, so the three requests give a dropped connection, then 429, then the handler's
  // "fine".
  server->fail_route("GET", "/ok", Fault::respond(429, R"({"errcode":"M_LIMIT_EXCEEDED"})"), 1);
  server->fail_next(Fault::drop());
  httplib::Client client("127.0.0.1", server->port());

  EXPECT_FALSE(client.Get("/ok")) << "the first request is dropped";
  auto limited = client.Get("/ok");
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->status, 429);
  EXPECT_EQ(limited->body, R"({"errcode":"M_LIMIT_EXCEEDED"})");
  EXPECT_EQ(client.Get("/ok")->body, "fine") << "the route fault was used up";
  // Faulted requests count as well: one dropped, one limited and one served make three.
  EXPECT_EQ(server->request_count(), 3u);
}

TEST(HttpServer, StopCutsAHeldRequestShort) {
  // Held for an hour, or until a signal nobody raises.
  for (const Fault& hold : {Fault::delay(1h), Fault::hold_until(std::make_shared<StopSignal>())}) {
    auto server = HttpServer::start().value();
    server->get("/slow",
                [](const httplib::Request&, httplib::Response& res) { res.body = "late"; });
    server->fail_route("GET", "/slow", hold);
    // The client blocks until it is answered or cut off, so it needs its own thread. The port is
    // copied into the lambda, which therefore never touches the server object.
    auto answer = std::async(std::launch::async, [port = server->port()] {
      httplib::Client client("127.0.0.1", port);
      return bool(client.Get("/slow"));
    });
    // The request is counted while it is still held. Stopping before it arrived would test only an
    // idle server.
    ASSERT_TRUE(server->wait_for_requests(1, 10s));
    auto started = std::chrono::steady_clock::now();
    server->stop();
    // The bound is generous for slow machines yet far below the one hour delay, so waiting out the
    // hold would fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    // Joins the client thread. Whether it got an answer is left open, since only the time that
    // stop() takes matters here.
    answer.get();
  }
}

TEST(HttpServer, ARequestHeldUntilReleasedIsAnsweredOnceReleased) {
  auto server = HttpServer::start().value();
  server->get("/held", [](const httplib::Request&, httplib::Response& res) { res.body = "now"; });
  auto release = std::make_shared<StopSignal>();
  // Once released, the request goes on to the route's handler, which is where the body "now" comes
  // from.
  server->fail_route("GET", "/held", Fault::hold_until(release), 1);
  auto answer = std::async(std::launch::async, [port = server->port()] {
    httplib::Client client("127.0.0.1", port);
    auto res = client.Get("/held");
    return res ? res->body : std::string("no answer");
  });
  ASSERT_TRUE(server->wait_for_requests(1, 10s));
  // A zero wait only polls the future, so the test does not sleep to learn that the answer is
  // still pending.
  EXPECT_EQ(answer.wait_for(0s), std::future_status::timeout) << "answered before the release";
  release->raise();
  EXPECT_EQ(answer.get(), "now");
}

// A client that dies right after sending a whole request: the server still answers it, and its
// connection counts as open until then.
TEST(HttpServer, AConnectionWhoseClientIsGoneStaysOpenUntilItsRequestIsAnswered) {
  auto server = HttpServer::start().value();
  // Atomic because the handler runs on a server thread while the test thread reads the count.
  std::atomic<int> handled{0};
  server->post("/chunk", [&](const httplib::Request&, httplib::Response& res) {
    ++handled;
    res.body = "taken";
  });
  auto release = std::make_shared<StopSignal>();
  server->fail_route("POST", "/chunk", Fault::hold_until(release), 1);
  EXPECT_TRUE(server->wait_for_no_connections(0ms)) << "no client yet";

  // A raw socket can leave without reading the answer, whereas httplib's client would wait for it.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Content-Length matches the five bytes of "bytes", so the request is complete and the server
  // has no reason to wait for more after the close.
  const std::string request =
      "POST /chunk HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
      "Content-Length: 5\r\n\r\nbytes";
  ASSERT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  close(fd);

  ASSERT_TRUE(server->wait_for_requests(1, 10s));
  EXPECT_EQ(server->open_connections(), 1u);
  // The expected outcome is a timeout, so this line costs the full 50 ms whenever the test passes.
  EXPECT_FALSE(server->wait_for_no_connections(50ms)) << "closed while its request is held";
  EXPECT_EQ(handled, 0);
  release->raise();
  EXPECT_TRUE(server->wait_for_no_connections(10s));
  // Read only after the connections have drained, by which time the handler has finished. Checking
  // right after raise() would race with it.
  EXPECT_EQ(handled, 1) << "the request of the gone client reached its handler";
  EXPECT_EQ(server->open_connections(), 0u);
}

TEST(HttpServer, ServesTlsWithTheTestCa) {
  auto ca = TestCa::create();
  ASSERT_TRUE(ca) << ca.error();
  // The server receives a pointer to the CA. Since ca is declared first, it is destroyed after the
  // server.
  auto server = HttpServer::start({.tls = &*ca}).value();
  server->get("/secure", [](const httplib::Request&, httplib::Response& res) { res.body = "ok"; });
  EXPECT_TRUE(server->base_url().starts_with("https://127.0.0.1:"));

  // Verification includes the host name, so the certificate must be valid for "localhost" and not
  // just chain to the test CA.
  httplib::SSLClient trusting("localhost", server->port());
  trusting.set_ca_cert_path(ca->ca_cert_file().c_str());
  trusting.enable_server_certificate_verification(true);
  auto res = trusting.Get("/secure");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->body, "ok");

  httplib::SSLClient untrusting("localhost", server->port());
  untrusting.enable_server_certificate_verification(true);
  // With no CA to load, the server's certificate cannot be verified, and the request must fail
  // instead of falling back to an unverified connection.
  untrusting.set_ca_cert_path("/nonexistent-ca.pem");
  EXPECT_FALSE(untrusting.Get("/secure"));
}

}  // namespace
}  // namespace testkit

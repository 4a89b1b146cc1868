// The HTTP client under the runtime the rest of the system uses: a transfer belongs to the task
// that awaits it, so aborting the task or losing a time-out race ends the transfer at once, and a
// runtime shutdown does not wait for the server.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>

#include "base/http/client.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "base/runtime/time.hpp"
#include "testkit/http_server.hpp"

namespace base::http {
namespace {

using namespace std::chrono_literals;
using testkit::Fault;

ClientOptions loopback_options() {
  ClientOptions o;
  o.proxy = "";
  return o;
}

class HttpUnderRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server->get("/hold", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("late", "text/plain");
    });
    server->fail_route("GET", "/hold", Fault::delay(30s));
  }

  std::unique_ptr<testkit::HttpServer> server = testkit::HttpServer::start().value();
  Runtime runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 1}};
};

TEST_F(HttpUnderRuntimeTest, AbortingTheSpawnedTaskEndsTheTransfer) {
  Client client(runtime.executor(), loopback_options());
  auto handle = spawn(runtime, client.send(Request::get(server->url("/hold"))));
  ASSERT_TRUE(server->wait_for_requests(1, 10s));

  auto started = std::chrono::steady_clock::now();
  handle.abort();
  auto joined = testing::block_on(runtime, handle.join());
  ASSERT_FALSE(joined);
  EXPECT_TRUE(joined.error().aborted());
  // Far below the server's 30 s hold: the abort reached the transfer itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

  // The client keeps working for other tasks.
  server->clear_faults();
  auto after = testing::block_on(runtime, client.send(Request::get(server->url("/hold"))));
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_EQ(after->body, "late");
}

TEST_F(HttpUnderRuntimeTest, ATimeOutAroundASendCancelsIt) {
  Client client(runtime.executor(), loopback_options());
  auto result = testing::block_on(
      runtime, timeout(200ms, client.send(Request::get(server->url("/hold")))));
  ASSERT_FALSE(result);

  server->clear_faults();
  auto after = testing::block_on(runtime, client.send(Request::get(server->url("/hold"))));
  ASSERT_TRUE(after) << after.error().message();
}

}  // namespace
}  // namespace base::http

#include <gtest/gtest.h>
#include <httplib.h>

#include "testkit/http_server.hpp"

namespace testkit {
namespace {

TEST(TruncatedFault, CutsTheBodyShortOfItsAnnouncedLength) {
  auto server = HttpServer::start().value();
  server->fail_next(Fault::truncated("{\"da", 100));
  httplib::Client client("127.0.0.1", server->port());
  auto res = client.Get("/anything");
  // The client sees the connection end before the announced length: no whole answer.
  EXPECT_FALSE(res && res->status == 200 && res->body.size() == 100);
  ASSERT_EQ(server->requests().size(), 1u);
}

}  // namespace
}  // namespace testkit

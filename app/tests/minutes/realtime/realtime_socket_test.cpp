// The realtime socket's TLS and URL checks.
#include "app/minutes/realtime/realtime_session.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "realtime_session_fixture.hpp"
#include "testkit/test_ca.hpp"

namespace app::minutes::realtime {
namespace {

using testing::kMeeting;
using testing::kSession;

// wss against the stand-in serving TLS with a certificate of a test CA for "localhost" and
// 127.0.0.1.
class SecureSocketTest : public ::testing::Test {
 protected:
  // The service is handed a pointer into ca_, so the CA has to be emplaced before the service
  // starts. The members are destroyed in reverse order, so service_ goes before the CA it points
  // to.
  void SetUp() override {
    ca_.emplace(testkit::TestCa::create().value());
    service_ = testkit::MinutesService::start({.tls = &*ca_}).value();
    std::ifstream in(ca_->ca_cert_file());
    std::stringstream pem;
    pem << in.rdbuf();
    root_ = pem.str();
  }
  // A failed opening comes back as the error; otherwise the data of whichever event arrives first
  // is the result. The lambda captures nothing and takes its strings as parameters, because a
  // coroutine keeps its parameters in its own frame but not the captures of its lambda.
  std::expected<std::string, std::string> first_frame(std::string url, SocketOptions options) {
    return base::testing::block_on(runtime_, [](std::string u, SocketOptions o) -> base::Task<std::expected<std::string, std::string>> {
      auto opening = open_realtime_socket(std::move(u), std::move(o));
      auto socket = co_await std::move(opening);
      if (!socket) co_return std::unexpected(socket.error());
      auto receiving = (*socket)->next();
      SocketEvent event = co_await std::move(receiving);
      co_return event.data;
    }(std::move(url), std::move(options)));
  }

  base::Runtime runtime_;
  std::optional<testkit::TestCa> ca_;
  std::unique_ptr<testkit::MinutesService> service_;
  std::string root_;
};

TEST_F(SecureSocketTest, OpensWhenTheCertificateNamesTheHostAndItsRootIsTrusted) {
  const std::string url = service_->realtime_ws_url(kMeeting, kSession);
  ASSERT_TRUE(url.starts_with("wss://localhost:")) << url;
  EXPECT_EQ(first_frame(url, SocketOptions{.extra_root_pem = root_}), R"({"type":"ready"})");
  // An address in the URL is checked against the certificate's addresses.
  std::string by_address = service_->realtime_ws_url(kMeeting, kSession);
  // Only the first 15 characters, scheme and host, are swapped; the port and path the service
  // chose stay as they were.
  by_address.replace(0, std::string("wss://localhost").size(), "wss://127.0.0.1");
  EXPECT_EQ(first_frame(by_address, SocketOptions{.extra_root_pem = root_}), R"({"type":"ready"})");
}

TEST_F(SecureSocketTest, RefusesACertificateItCannotVerify) {
  auto frame = first_frame(service_->realtime_ws_url(kMeeting, kSession), SocketOptions{});
  ASSERT_FALSE(frame.has_value());
  // Matching OpenSSL's wording tells a refused certificate from another failure, such as a refused
  // connection.
  EXPECT_NE(frame.error().find("certificate verify failed"), std::string::npos) << frame.error();
  // The service may or may not have listed the broken handshake as a connection, so both pass as
  // long as no text came through. The empty() test must come first, as it guards the [0].
  EXPECT_TRUE(service_->realtime_connections().empty() || service_->realtime_connections()[0].texts.empty());
}

TEST(RealtimeSocketTest, RefusesAUrlThatIsNotAWebSocketOne) {
  base::Runtime runtime;
  // In turn: a scheme other than ws or wss, user information before the host, a port above 65535,
  // and an empty host. All four must give the same URL error and not a connection error.
  for (const char* url : {"http://127.0.0.1:1/", "ws://user@127.0.0.1:1/", "ws://127.0.0.1:99999/", "ws:///x"}) {
    auto opened = base::testing::block_on(runtime, open_realtime_socket(url));
    ASSERT_FALSE(opened.has_value()) << url;
    EXPECT_EQ(opened.error(), "invalid realtime WebSocket URL") << url;
  }
}

}  // namespace
}  // namespace app::minutes::realtime

// The realtime socket over TLS, and its URL checks.
#include "minutes/realtime/realtime_session.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "realtime_session_fixture.hpp"
#include "testkit/test_ca.hpp"

namespace minutes::realtime {
namespace {

using testing::ConnectionPlan;
using testing::eventually;
using testing::kMeeting;
using testing::kSession;

std::string describe(const SocketEvent& event) {
  // The names are indexed by the numeric value of SocketEvent::Kind, so they must stay in the
  // order of that enum, and a kind added there needs an entry here. A Close event with data
  // "shutting down" becomes "close:shutting down"; an event without data keeps the bare colon, as
  // in "end:".
  static constexpr const char* kNames[] = {"text", "binary", "ping", "pong", "close", "end", "error"};
  return std::string(kNames[static_cast<int>(event.kind)]) + ":" + event.data;
}

// wss against the stand-in serving TLS with a certificate of a test CA for "localhost" and
// 127.0.0.1.
class SecureSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The CA has to exist before the service starts, because the service is given a pointer to it.
    ca_.emplace(testkit::TestCa::create().value());
    service_ = testkit::MinutesService::start({.tls = &*ca_}).value();
    std::ifstream in(ca_->ca_cert_file());
    std::stringstream pem;
    pem << in.rdbuf();
    root_ = pem.str();
  }
  // Blocks until the socket has opened and delivered one event, then returns that event's data
  // without looking at its kind. A failed open comes back as the error.
  std::expected<std::string, std::string> first_frame(std::string url, SocketOptions options) {
    // The lambda captures nothing: the URL and options are passed as parameters, which the
    // coroutine frame owns across its suspensions.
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
  // Declared before service_, so it is destroyed after the service that points to it.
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
  // Only the scheme and host are replaced; the port and the rest of the URL stay, so the same
  // service is reached by address.
  by_address.replace(0, std::string("wss://localhost").size(), "wss://127.0.0.1");
  EXPECT_EQ(first_frame(by_address, SocketOptions{.extra_root_pem = root_}), R"({"type":"ready"})");
}

TEST_F(SecureSocketTest, RefusesACertificateItCannotVerify) {
  // Default options carry no extra root, so nothing vouches for the test CA and the handshake has
  // to fail.
  auto frame = first_frame(service_->realtime_ws_url(kMeeting, kSession), SocketOptions{});
  ASSERT_FALSE(frame.has_value());
  EXPECT_NE(frame.error().find("certificate verify failed"), std::string::npos) << frame.error();
  // Either no connection was recorded, or the one recorded carried no text from the client.
  EXPECT_TRUE(service_->realtime_connections().empty() || service_->realtime_connections()[0].texts.empty());
}

// Each step a frame sent (unless `send` is empty; a close always is), then one received when
// `receive` asks for it, on one connection.
struct Step {
  SocketSend kind;
  std::string send;
  bool receive = true;
};

// Plays the steps in order and returns what was received, one described event per entry. A failed
// open is the only entry, and a failed send is added as an entry before the steps go on, so either
// one shows up in the caller's comparison.
base::Task<std::vector<std::string>> converse(std::string url, SocketOptions options, std::vector<Step> steps) {
  auto opening = open_realtime_socket(std::move(url), std::move(options));
  auto socket = co_await std::move(opening);
  if (!socket) co_return std::vector<std::string>{"open failed: " + socket.error()};
  std::vector<std::string> seen;
  for (const Step& step : steps) {
    // An empty text step sends nothing and only receives, which is how the service's unprompted
    // frames are read.
    if (!step.send.empty() || step.kind == SocketSend::Close) {
      auto sending = (*socket)->send(step.kind, step.send);
      auto sent = co_await std::move(sending);
      if (!sent) seen.push_back("send failed: " + sent.error());
    }
    if (!step.receive) continue;
    auto receiving = (*socket)->next();
    seen.push_back(describe(co_await std::move(receiving)));
  }
  co_return seen;
}

// Every frame kind both ways, and a closing from either side, through the TLS layer.
TEST_F(SecureSocketTest, CarriesFramesAndClosesEitherWayOverTls) {
  ConnectionPlan talk;
  talk.segment_every = 64;
  talk.ping_on_stop = "are you there";
  ConnectionPlan closing;
  closing.close_after_audio = 16;
  closing.close_reason = "shutting down";
  // Plans are handed out in connection order: the first conversation gets talk, the second gets
  // closing.
  service_->plan_realtime_connections({talk, closing});
  const SocketOptions options{.extra_root_pem = root_};

  // The first step reads "ready". The 64 bytes then match segment_every and bring one segment,
  // "stop" brings the ping, and the pong brings "completed". The last step closes without waiting
  // for an answer.
  const std::vector<Step> talk_steps = {
      {SocketSend::Text, ""},
      {SocketSend::Binary, std::string(64, '\x7f')},
      {SocketSend::Text, R"({"type":"stop"})"},
      {SocketSend::Pong, "are you there"},
      {SocketSend::Close, "", false},
  };
  EXPECT_EQ(base::testing::block_on(runtime_, converse(service_->realtime_ws_url(kMeeting, kSession), options, talk_steps)),
            (std::vector<std::string>{
                R"(text:{"type":"ready"})",
                R"(text:{"text":"segment 1","final":true,"sequence":1})",
                "ping:are you there",
                R"(text:{"type":"completed"})",
            }));
  // The connection is copied only once it has ended, so the pongs and the closing side are settled
  // when checked.
  ASSERT_TRUE(eventually([&] { return service_->realtime_connections().at(0).ended; }));
  const auto first = service_->realtime_connections().at(0);
  EXPECT_EQ(first.audio_bytes, 64u);
  ASSERT_FALSE(first.pongs.empty());
  EXPECT_EQ(first.pongs.back(), "are you there");
  EXPECT_TRUE(first.closed_by_client);

  // The 16 bytes reach close_after_audio, so the second read yields the service's close with its
  // reason, and the third yields the end of the stream.
  const std::vector<Step> closing_steps = {
      {SocketSend::Text, ""},
      {SocketSend::Binary, std::string(16, '\x01')},
      {SocketSend::Text, ""},
  };
  EXPECT_EQ(base::testing::block_on(runtime_, converse(service_->realtime_ws_url(kMeeting, kSession), options, closing_steps)),
            (std::vector<std::string>{R"(text:{"type":"ready"})", "close:shutting down", "end:"}));
  ASSERT_TRUE(eventually([&] { return service_->realtime_connections().at(1).ended; }));
  EXPECT_FALSE(service_->realtime_connections().at(1).closed_by_client);
}

TEST(RealtimeSocketTest, RefusesAUrlThatIsNotAWebSocketOne) {
  base::Runtime runtime;
  // In turn: a scheme other than ws or wss, user information before the host, a port above 65535,
  // and an empty host.
  for (const char* url : {"http://127.0.0.1:1/", "ws://user@127.0.0.1:1/", "ws://127.0.0.1:99999/", "ws:///x"}) {
    auto opened = base::testing::block_on(runtime, open_realtime_socket(url));
    // Must stop the test here, since reading error() from a result that holds a socket is
    // undefined.
    ASSERT_FALSE(opened.has_value()) << url;
    EXPECT_EQ(opened.error(), "invalid realtime WebSocket URL") << url;
  }
}

}  // namespace
}  // namespace minutes::realtime

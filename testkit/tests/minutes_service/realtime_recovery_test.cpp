// The realtime WebSocket's answers to a recovery request, seen by a bare WebSocket client: at once
// while the upstream recogniser is up, and after a stall only once it is back, with the segments
// of the audio taken meanwhile. Built without the precompiled header: Boost.Asio must not meet the
// standalone Asio here.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/minutes_service.hpp"

namespace testkit {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

constexpr const char* kPing = R"({"type":"ping"})";
constexpr const char* kPong = R"({"type":"pong"})";
constexpr const char* kReconnecting = R"({"type":"upstream_reconnecting"})";
constexpr const char* kReconnected = R"({"type":"upstream_reconnected"})";

std::string segment(int n) {
  return R"({"text":"segment )" + std::to_string(n) + R"(","final":true,"sequence":)" + std::to_string(n) + "}";
}

// A client of one realtime URL "ws://127.0.0.1:{port}{target}"; each read is given 10 s.
class RealtimeClient {
 public:
  explicit RealtimeClient(const std::string& url) {
    const std::string rest = url.substr(std::string_view("ws://").size());
    const auto colon = rest.find(':');
    const auto slash = rest.find('/');
    const tcp::endpoint endpoint(net::ip::make_address(rest.substr(0, colon)),
                                 static_cast<unsigned short>(std::stoi(rest.substr(colon + 1, slash - colon - 1))));
    ws_.next_layer().connect(endpoint);
    ws_.handshake(rest.substr(0, slash), rest.substr(slash));
  }

  void text(const std::string& t) {
    ws_.text(true);
    ws_.write(net::buffer(t));
  }
  void audio(std::size_t bytes) {
    ws_.binary(true);
    ws_.write(net::buffer(std::string(bytes, '\x10')));
  }
  // The next text frame; "(none)" when nothing came in time or the connection ended.
  std::string next() {
    beast::flat_buffer buffer;
    bool done = false;
    boost::system::error_code result;
    ws_.async_read(buffer, [&](boost::system::error_code ec, std::size_t) {
      done = true;
      result = ec;
    });
    ioc_.restart();
    ioc_.run_for(std::chrono::seconds(10));
    if (!done) {
      ws_.next_layer().cancel();
      ioc_.restart();
      ioc_.run();
      return "(none)";
    }
    if (result) return "(none)";
    return beast::buffers_to_string(buffer.data());
  }
  // What the service sends before it answers a heartbeat sent now: the service handles the
  // client's frames in order, so these are its answers to everything sent before.
  std::vector<std::string> until_pong() {
    text(kPing);
    std::vector<std::string> out;
    for (std::string t = next(); t != kPong; t = next()) {
      out.push_back(t);
      if (t == "(none)") break;
    }
    return out;
  }

 private:
  net::io_context ioc_;
  websocket::stream<tcp::socket> ws_{ioc_};
};

class RealtimeRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = MinutesService::start().value();
    realtime_ws::ConnectionPlan plan;
    plan.segment_every = 3200;
    service_->set_default_realtime_plan(plan);
    client_ = std::make_unique<RealtimeClient>(service_->realtime_ws_url("m-1", "rt-1"));
    ASSERT_EQ(client_->next(), R"({"type":"ready"})");
  }

  std::unique_ptr<MinutesService> service_;
  std::unique_ptr<RealtimeClient> client_;
};

using Texts = std::vector<std::string>;

TEST_F(RealtimeRecoveryTest, ARequestIsAnsweredAtOnceWhileTheUpstreamIsUp) {
  client_->audio(3200);
  EXPECT_EQ(client_->until_pong(), Texts{segment(1)});
  client_->text(R"({"reason":"microphone_route_changed","type":"recover_upstream"})");
  EXPECT_EQ(client_->until_pong(), (Texts{kReconnecting, kReconnected}));
  client_->audio(3200);
  EXPECT_EQ(client_->until_pong(), Texts{segment(2)});
}

TEST_F(RealtimeRecoveryTest, AfterAStallTheReconnectWaitsForTheUpstreamAndNoSegmentIsLost) {
  client_->audio(3200);
  EXPECT_EQ(client_->until_pong(), Texts{segment(1)});

  service_->stall_realtime_upstream(true);
  client_->audio(3200);
  client_->audio(3200);
  EXPECT_EQ(client_->until_pong(), Texts{}) << "a stalled upstream answers no audio";
  client_->text(R"({"reason":"downstream_silent","type":"recover_upstream"})");
  EXPECT_EQ(client_->until_pong(), Texts{kReconnecting});
  client_->audio(1600);
  EXPECT_EQ(client_->until_pong(), Texts{}) << "still reconnecting while the upstream stalls";

  service_->stall_realtime_upstream(false);
  client_->audio(1600);
  EXPECT_EQ(client_->until_pong(), (Texts{kReconnected, segment(2), segment(3), segment(4)}));

  const auto connections = service_->realtime_connections();
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].audio_bytes, 12800u);
  EXPECT_EQ(std::count(connections[0].texts.begin(), connections[0].texts.end(),
                       R"({"reason":"downstream_silent","type":"recover_upstream"})"),
            1);
}

TEST_F(RealtimeRecoveryTest, TextsThatAreNoRecoveryRequestGetNoReconnect) {
  for (const char* text : {R"({"type":"recover_upstream"})", R"({"reason":7,"type":"recover_upstream"})",
                           R"({"reason":"x","type":"recover"})", R"({"reason":"x","type":"recover_upstream")",
                           R"(["recover_upstream"])"}) {
    client_->text(text);
    EXPECT_EQ(client_->until_pong(), Texts{}) << text;
  }
}

}  // namespace
}  // namespace testkit

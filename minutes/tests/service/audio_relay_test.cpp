// The playback relay's own bounds, over real sockets against the minutes service stand-in: a
// service answer that stops sending half-way, on the virtual clock, and players arriving together
// beyond the relay's number of places.
#include "minutes/service/audio_relay.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/post.hpp>
#include <atomic>
#include <cerrno>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "minutes/service/audio_playback.hpp"
#include "loopback_client.hpp"
#include "eventually.hpp"
#include "minutes_service_fixture.hpp"
#include "testkit/fault_plan.hpp"

namespace minutes {
namespace {

using namespace std::chrono_literals;
using testing::connect_to_loopback;
using testing::eventually;

constexpr const char* kAudioRoute = "/native/v1/meetings/m-1/audio";

// Whether the relay has closed the connection (a read finds its end, or a reset); false while it
// stays open with nothing to read.
bool closed_by_relay(int fd) {
  char byte = 0;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

class AudioRelayTest : public testing::MinutesServiceTest {
 protected:
  void SetUp() override {
    MinutesServiceTest::SetUp();
    auto session = establish();
    ASSERT_TRUE(session) << session.error().message;
    auto token = tokens_.issue("m-1", *session);
    ASSERT_TRUE(token);
    token_ = *token;
    ASSERT_TRUE(context_.sessions.store(std::move(*session)));
    playback_.service.sessions = context_;
    playback_.service.send_streaming = [this](base::http::Request request) {
      return stream_on_fresh_client(runtime_.executor(), std::move(request));
    };
    playback_.tokens = &tokens_;
    service_->put_meeting_audio("m-1", std::string(4096, 'a'), "audio/wav");
  }
  void TearDown() override {
    relay_.reset();
    // The connections' tasks end before the context they read goes.
    runtime_.shutdown();
  }

  std::uint16_t start_relay(AudioRelayOptions options) {
    relay_ = std::make_unique<MinutesAudioRelay>(
        runtime_.executor(),
        [this]() -> std::expected<MinutesAudioPlaybackContext, MinutesCommandError> {
          return playback_;
        },
        options);
    auto port = relay_->listen();
    EXPECT_TRUE(port) << port.error();
    return port.value_or(0);
  }
  std::string request(std::uint16_t port) const {
    return "GET /minutes-audio/m-1?token=" + token_ +
           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  }

  // A connection that has sent the request for the meeting's audio, or -1.
  int send_request(std::uint16_t port) const {
    const int fd = connect_to_loopback(port);
    const std::string ask = request(port);
    if (fd >= 0 &&
        ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(ask.size())) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // What the relay sends on `fd` until it ends the connection; closes it.
  static std::string read_to_end(int fd) {
    std::string raw;
    char buffer[8192];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      raw.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return raw;
  }

  MinutesAudioPlaybackTokens tokens_{clock_};
  std::string token_;
  MinutesAudioPlaybackContext playback_;
  std::unique_ptr<MinutesAudioRelay> relay_;
};

TEST_F(AudioRelayTest, AServiceThatStallsMidAnswerEndsThePlayersConnectionAndFreesItsPlace) {
  struct Case {
    std::string label;
    testkit::Fault fault;
    std::string announced_length;
  };
  const std::string sent(1000, 'x');
  std::vector<Case> cases;
  cases.push_back({"a whole answer", testkit::Fault::stalled(200, sent, 4096), "4096"});
  cases.push_back({"a range of a longer recording",
                   testkit::Fault::stalled(206, sent, 1u << 20)
                       .with_header("Content-Range", "bytes 0-1048575/3000000"),
                   "3000000"});
  AudioRelayOptions options;
  options.upstream_stall = 7s;
  const std::uint16_t port = start_relay(options);
  ASSERT_NE(port, 0);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    service_->server().fail_route("GET", kAudioRoute, c.fault, 1);
    const int fd = send_request(port);
    ASSERT_GE(fd, 0);

    // The head and the bytes the service sent before it stalled reach the player.
    std::string raw;
    std::size_t head_end = std::string::npos;
    char buffer[4096];
    while (head_end == std::string::npos || raw.size() < head_end + 4 + sent.size()) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      ASSERT_GT(n, 0) << "the connection ended before the bytes sent: " << raw.substr(0, 200);
      raw.append(buffer, static_cast<std::size_t>(n));
      head_end = raw.find("\r\n\r\n");
    }
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 200 OK\r\n")) << raw.substr(0, 200);
    EXPECT_NE(raw.find("Content-Length: " + c.announced_length + "\r\n"), std::string::npos)
        << raw.substr(0, head_end);
    EXPECT_EQ(relay_->open_connections(), 1u);

    // The relay waits for more on the session's clock, for as long as it was told to.
    EXPECT_EQ(next_pause(), base::Clock::Duration(7s));
    EXPECT_FALSE(closed_by_relay(fd));
    clock_.advance(7s);

    // Then the player's answer ends short of its length, and the place is free again.
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      ASSERT_GE(n, 0) << "the relay did not end the connection";
      if (n == 0) break;
      raw.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(raw.size() - head_end - 4, sent.size());
    EXPECT_TRUE(eventually([&] { return relay_->open_connections() == 0; }));
    ::close(fd);
    c.fault.release->raise();
  }

  // A service that answers again is streamed as before.
  const int fd = send_request(port);
  ASSERT_GE(fd, 0);
  const std::string raw = read_to_end(fd);
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 200 OK\r\n")) << raw.substr(0, 200);
  EXPECT_TRUE(raw.ends_with("\r\n\r\n" + std::string(4096, 'a')));
}

TEST_F(AudioRelayTest, ServiceAnswersTheRelayCannotPassOnAreAnsweredAsTheServiceFailing) {
  AudioRelayOptions options;
  options.upstream_stall = 7s;
  const std::uint16_t port = start_relay(options);
  ASSERT_NE(port, 0);

  // A range answer whose Content-Range makes no sense.
  service_->server().fail_route(
      "GET", kAudioRoute,
      testkit::Fault::respond(206, "RIFF", "audio/wav").with_header("Content-Range", "bytes 9-3/x"),
      1);
  int fd = send_request(port);
  ASSERT_GE(fd, 0);
  const std::string unusable = read_to_end(fd);
  EXPECT_TRUE(unusable.starts_with("HTTP/1.1 502 Bad Gateway\r\n")) << unusable;
  EXPECT_NE(unusable.find("invalid Content-Range"), std::string::npos) << unusable;

  // A refusal whose body stalls is answered, once the wait is over, as the service failing.
  testkit::Fault refusal = testkit::Fault::stalled(503, R"({"code":)", 100);
  service_->server().fail_route("GET", kAudioRoute, refusal, 1);
  fd = send_request(port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(eventually([&] {
    auto deadline = clock_.next_deadline();
    return clock_.sleepers() == 1 && deadline && *deadline - clock_.monotonic_now() == 7s;
  }));
  clock_.advance(7s);
  const std::string refused = read_to_end(fd);
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 502 Bad Gateway\r\n")) << refused;
  EXPECT_NE(refused.find("deadline has elapsed"), std::string::npos) << refused;
  EXPECT_TRUE(eventually([&] { return relay_->open_connections() == 0; }));
  refusal.release->raise();
}

TEST_F(AudioRelayTest, PlayersArrivingTogetherGetNoMorePlacesThanTheRelayHas) {
  AudioRelayOptions options;
  options.max_connections = 1;
  // The players of this test never finish their request: they hold their place until they hang up.
  options.head_deadline = std::chrono::hours(1);
  const std::uint16_t port = start_relay(options);
  ASSERT_NE(port, 0);
  const std::size_t workers =
      std::max<std::size_t>(2, std::min<std::size_t>(8, std::thread::hardware_concurrency()));

  // Each round, two players connect while every thread of the runtime is busy, so that the relay
  // finds both waiting at once and answers them on several threads together.
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::promise<void> go;
    std::shared_future<void> gate = go.get_future().share();
    std::atomic<std::size_t> parked{0};
    for (std::size_t i = 0; i < workers; ++i) {
      asio::post(runtime_.executor(), [gate, &parked] {
        ++parked;
        gate.wait();
      });
    }
    ASSERT_TRUE(eventually([&] { return parked.load() == workers; }));
    std::vector<int> players;
    for (int i = 0; i < 2; ++i) {
      players.push_back(connect_to_loopback(port));
      ASSERT_GE(players.back(), 0);
      ::send(players.back(), "G", 1, MSG_NOSIGNAL);
    }
    go.set_value();

    auto turned_away = [&] {
      std::size_t closed = 0;
      for (int fd : players) closed += closed_by_relay(fd) ? 1 : 0;
      return closed;
    };
    // Every player is either served or turned away; exactly one is served.
    ASSERT_TRUE(
        eventually([&] { return relay_->open_connections() + turned_away() == players.size(); }));
    EXPECT_EQ(relay_->open_connections(), 1u);
    EXPECT_EQ(turned_away(), 1u);

    for (int fd : players) ::close(fd);
    ASSERT_TRUE(eventually([&] { return relay_->open_connections() == 0; }));
  }
}

}  // namespace
}  // namespace minutes

// The playback relay of the real application over real sockets: alice's meeting audio at the
// minutes service stand-in, played from the relay's loopback address the playback grant names.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "minutes/service/audio_relay.hpp"
#include "eventually.hpp"
#include "loopback_client.hpp"
#include "minutes_commands_fixture.hpp"
#include "testkit/minutes_service.hpp"

namespace app::testing {
namespace {

using minutes::testing::eventually;

constexpr std::uint64_t kWindow = 1u << 20;

struct RelayAnswer {
  // Stays 0 when the connection fails or closes before a complete head has arrived; the connection
  // limit test relies on that to recognise a client turned away.
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // Body bytes read before the test hung up.
  std::size_t read = 0;
};

// Sends `request` to 127.0.0.1:`port` and reads the answer to its end, or only its head and
// `hang_up_after` bytes of its body before closing the connection.
RelayAnswer ask_relay(std::uint16_t port, const std::string& request, std::optional<std::size_t> hang_up_after = {}) {
  RelayAnswer out;
  const int fd = minutes::testing::connect_to_loopback(port);
  if (fd < 0) {
    ADD_FAILURE() << "cannot connect to the relay";
    return out;
  }
  // A send may take only part of the request, so the loop goes on from what was accepted.
  // MSG_NOSIGNAL turns a peer that has closed into an error return instead of a SIGPIPE that would
  // end the test process. After a failed send the answer is still read, since the relay may have
  // replied before taking everything.
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  std::size_t head_end = std::string::npos;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    raw.append(buffer.data(), static_cast<std::size_t>(n));
    // The whole of the collected text is searched, because the blank line may be split between two
    // reads.
    if (head_end == std::string::npos) head_end = raw.find("\r\n\r\n");
    // The 4 is the length of the blank line's CRLF CRLF, so only body bytes count. A read may
    // bring more than was asked for, which is why callers compare the count with "at least".
    if (hang_up_after && head_end != std::string::npos && raw.size() - head_end - 4 >= *hang_up_after) break;
  }
  ::close(fd);
  if (head_end == std::string::npos) return out;
  std::string_view head(raw.data(), head_end);
  // "HTTP/1.1 " is 9 characters long, so the three status digits stand at offsets 9 to 11.
  std::from_chars(head.data() + 9, head.data() + 12, out.status);
  // Starting at the first CRLF skips the status line. The head was cut before its closing blank
  // line, so the last header has no CRLF after it and its line runs to the end.
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
    const std::size_t next = head.find("\r\n", at + 2);
    std::string_view line = head.substr(at + 2, next == std::string_view::npos ? next : next - at - 2);
    const std::size_t colon = line.find(':');
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Skips the colon and the one space after it. A header that is repeated keeps its last value.
    out.headers[name] = std::string(line.substr(colon + 2));
    at = next;
  }
  out.body = raw.substr(head_end + 4);
  out.read = out.body.size();
  return out;
}

// A recording of `size` bytes no two windows of which are alike.
std::string recording(std::size_t size) {
  std::string out(size, '\0');
  // A fixed seed gives the same bytes on every run. It must not be zero: shifts and xors of zero
  // give zero, and the recording would be silent and alike throughout.
  std::uint32_t x = 2463534242u;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

// "bytes=a-b" of at most one window, or "bytes=-n" of at most one window.
bool within_window(const std::string& range) {
  if (!range.starts_with("bytes=")) return false;
  const std::string spec = range.substr(6);
  const std::size_t dash = spec.find('-');
  // A suffix range states its length directly, so "-100" is 100 bytes.
  if (dash == 0) return std::stoull(spec.substr(1)) <= kWindow;
  // An open range such as "0-" has no upper bound and therefore counts as too large.
  if (dash == std::string::npos || dash + 1 == spec.size()) return false;
  // Both ends are inclusive, hence the added 1: "0-1048575" is 1048576 bytes, exactly one window.
  return std::stoull(spec.substr(dash + 1)) - std::stoull(spec.substr(0, dash)) + 1 <= kWindow;
}

class MinutesAudioRelayTest : public MinutesCommandsTest {
 protected:
  struct Grant {
    std::uint16_t port = 0;
    std::string target;  // "/minutes-audio/{meeting}?token=..."
  };
  // Returns a value, so it cannot use the fatal ASSERT macros; on a missing address it records the
  // failure and returns port 0, which the tests check before they go on.
  Grant grant(shell::FakeApp& app, std::string_view meeting) {
    auto prepared = call(app, "minutes_prepare_meeting_audio",
                         R"({"meetingId":")" + std::string(meeting) + R"(","playbackMode":"original"})");
    EXPECT_TRUE(prepared.ok()) << prepared.json();
    const base::json::Value answer = answer_value(prepared);
    const base::json::Value* stream = answer.find("streamUrl");
    EXPECT_TRUE(stream && stream->as_string()) << prepared.json();
    if (!stream || !stream->as_string()) return {};
    const std::string url = *stream->as_string();
    constexpr std::string_view kLoopback = "http://127.0.0.1:";
    EXPECT_TRUE(url.starts_with(kLoopback)) << url;
    Grant out;
    const std::size_t slash = url.find('/', kLoopback.size());
    std::from_chars(url.data() + kLoopback.size(), url.data() + slash, out.port);
    out.target = url.substr(slash);
    EXPECT_TRUE(out.target.starts_with("/minutes-audio/" + std::string(meeting) + "?token=")) << url;
    return out;
  }
  // The text in `extra` must be whole header lines, each with its own CRLF, because the CRLF added
  // last is the blank line that ends the head. A `target` replaces the granted path and token but
  // keeps the Host line valid.
  static std::string request(const Grant& g, std::string_view method = "GET", std::string extra = {},
                             std::optional<std::string> target = {}) {
    return std::string(method) + " " + target.value_or(g.target) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
           std::to_string(g.port) + "\r\n" + extra + "\r\n";
  }
};

TEST_F(MinutesAudioRelayTest, TheRelayStreamsEveryRangeThePlayerMayAskAndNothingElse) {
  with_app([&](shell::FakeApp& app) {
    const std::string audio = recording(3 * kWindow + 12345);
    const std::uint64_t n = audio.size();
    const std::string size = std::to_string(n);
    service_->put_meeting_audio("m-1", audio, "audio/wav");
    // The second meeting has to exist, so that the later refusal for it is due to the token and
    // not to a missing recording.
    service_->put_meeting_audio("m-2", "other", "audio/wav");
    sign_in_to_minutes(app);
    const Grant g = grant(app, "m-1");
    ASSERT_NE(g.port, 0);

    const std::string invalid_token =
        R"({"code":"MINUTES_INVALID_ARGUMENT","message":"Minutes audio playback token is invalid"})";
    const std::string unknown = "/minutes-audio/m-1?token=00000000-0000-4000-8000-000000000000";
    struct Case {
      std::string label;
      std::string request;
      int status;
      std::string body;
      std::string content_range;
    };
    auto ranged = [&](std::string range) { return request(g, "GET", "Range: " + range + "\r\n"); };
    // The recording is 3158073 bytes long. Its last byte is 3158072, so a range from 3158073 is
    // just past the end and gets 416. The range 1000000-2500000 includes both ends, which makes
    // 1500001 bytes and needs more than one window.
    const std::vector<Case> cases = {
        {"no range", request(g), 200, audio, ""},
        {"from the start", ranged("bytes=0-"), 206, audio, "bytes 0-" + std::to_string(n - 1) + "/" + size},
        {"a middle range over two windows", ranged("bytes=1000000-2500000"), 206, audio.substr(1000000, 1500001),
         "bytes 1000000-2500000/" + size},
        {"a short suffix", ranged("bytes=-100"), 206, audio.substr(n - 100),
         "bytes " + std::to_string(n - 100) + "-" + std::to_string(n - 1) + "/" + size},
        {"a suffix longer than a window", ranged("bytes=-1500000"), 206, audio.substr(n - 1500000),
         "bytes " + std::to_string(n - 1500000) + "-" + std::to_string(n - 1) + "/" + size},
        {"past the end", ranged("bytes=" + size + "-"), 416, "", "bytes */" + size},
        {"the head only", request(g, "HEAD"), 200, "", ""},
        {"another host", "GET " + g.target + " HTTP/1.1\r\nHost: tovra.example:" + std::to_string(g.port) + "\r\n\r\n",
         403, "", ""},
        {"no host", "GET " + g.target + " HTTP/1.1\r\n\r\n", 403, "", ""},
        {"a path outside the recordings", request(g, "GET", "", "/etc/passwd" + g.target.substr(g.target.find('?'))),
         404, "", ""},
        {"another method", request(g, "POST", "Content-Length: 0\r\n"), 405, "", ""},
        {"an unknown token", request(g, "GET", "", unknown), 404, invalid_token, ""},
        {"an oversized head", request(g, "GET", "X-Filler: " + std::string(9000, 'a') + "\r\n"), 431, "", ""},
    };
    for (const auto& c : cases) {
      RelayAnswer answer = ask_relay(g.port, c.request);
      EXPECT_EQ(answer.status, c.status) << c.label;
      EXPECT_EQ(answer.body.size(), c.body.size()) << c.label;
      // Compared as a plain condition, so that a mismatch does not print megabytes of audio.
      EXPECT_TRUE(answer.body == c.body) << c.label;
      // Looking up a header that was not sent yields an empty string, so an empty expectation
      // means that no range was announced.
      EXPECT_EQ(answer.headers["content-range"], c.content_range) << c.label;
      if (c.status == 200 || c.status == 206) {
        EXPECT_EQ(answer.headers["content-type"], "audio/wav") << c.label;
        EXPECT_EQ(answer.headers["accept-ranges"], "bytes") << c.label;
        // A HEAD answer has no body but must still announce the length of the full recording.
        const std::size_t length = c.label == "the head only" ? n : c.body.size();
        EXPECT_EQ(answer.headers["content-length"], std::to_string(length)) << c.label;
      }
    }
    // The service was asked in windows of at most 1 MiB, whatever the player asked.
    const auto asked = service_->audio_ranges();
    // The two full playbacks take four windows apiece, the middle range and the long suffix at
    // least two apiece and the short suffix one, 13 in all, so 10 is a loose lower bound.
    EXPECT_GE(asked.size(), 10u);
    for (const auto& range : asked) EXPECT_TRUE(within_window(range)) << range;

    // A service without range support: its whole answer goes through as it comes.
    service_->answer_audio_whole();
    // Only 100 bytes are requested, yet the player must get status 200 and the full recording,
    // since a 206 would mislabel what the service sent.
    RelayAnswer whole = ask_relay(g.port, ranged("bytes=100-199"));
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == audio);
    EXPECT_EQ(whole.headers["content-range"], "");

    // The token of one meeting opens no other, and is spent by the attempt.
    const std::string token = g.target.substr(g.target.find('?'));
    RelayAnswer other = ask_relay(g.port, request(g, "GET", "", "/minutes-audio/m-2" + token));
    EXPECT_EQ(other.status, 404);
    EXPECT_EQ(other.body, invalid_token);
    // The very request that succeeded at the top of the test now fails. This has to come last,
    // because nothing can be played with this grant afterwards.
    EXPECT_EQ(ask_relay(g.port, request(g)).status, 404);
  });
}

TEST_F(MinutesAudioRelayTest, ALongRecordingIsStreamedInBoundedRangesAndAClientThatLeavesStopsTheReads) {
  with_app([&](shell::FakeApp& app) {
    const std::string audio = recording(50 * kWindow);
    service_->put_meeting_audio("m-1", audio, "audio/wav");
    sign_in_to_minutes(app);
    const Grant g = grant(app, "m-1");
    ASSERT_NE(g.port, 0);

    RelayAnswer whole = ask_relay(g.port, request(g));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.headers["content-length"], std::to_string(audio.size()));
    EXPECT_TRUE(whole.body == audio);
    // Fifty windows of 1 MiB, in order: no more of the recording was held at once.
    const auto asked = service_->audio_ranges();
    ASSERT_EQ(asked.size(), 50u);
    for (std::size_t i = 0; i < asked.size(); ++i) {
      // Window 0 is "bytes=0-1048575" and window 1 is "bytes=1048576-2097151", so neighbours
      // neither overlap nor leave a gap.
      EXPECT_EQ(asked[i], "bytes=" + std::to_string(i * kWindow) + "-" + std::to_string((i + 1) * kWindow - 1));
    }

    // A player that hangs up after 2 MiB: the relay ends the connection and asks no further.
    const std::size_t before = service_->audio_ranges().size();
    auto relay = app.state<minutes::MinutesAudioRelay>();
    ASSERT_TRUE(relay);
    RelayAnswer left = ask_relay(g.port, request(g), 2 * kWindow);
    EXPECT_EQ(left.status, 200);
    EXPECT_GE(left.read, 2 * kWindow);
    // Counting waits until the connection is gone, as the relay might otherwise still be asking
    // for windows.
    EXPECT_TRUE(eventually([&] { return relay->open_connections() == 0; }));
    const std::size_t asked_for_it = service_->audio_ranges().size() - before;
    // A full playback would ask for 50. The bound lies well above the 2 or 3 windows the client
    // read, because socket buffers can take in more data before the relay notices the hang-up.
    EXPECT_LT(asked_for_it, 25u) << "the relay read on for a client that was gone";
  });
}

TEST_F(MinutesAudioRelayTest, ConnectionsBeyondTheBoundAreTurnedAwayUntilOthersEnd) {
  with_app([&](shell::FakeApp& app) {
    service_->put_meeting_audio("m-1", "RIFF", "audio/wav");
    sign_in_to_minutes(app);
    const Grant g = grant(app, "m-1");
    ASSERT_NE(g.port, 0);
    auto relay = app.state<minutes::MinutesAudioRelay>();
    ASSERT_TRUE(relay);
    // Sixteen clients that have not sent their request yet hold every place.
    std::vector<int> idle;
    for (int i = 0; i < 16; ++i) {
      const int fd = minutes::testing::connect_to_loopback(g.port);
      ASSERT_GE(fd, 0);
      idle.push_back(fd);
    }
    // A connect can succeed while the connection is still queued for acceptance, so the test waits
    // until the relay itself counts all sixteen.
    ASSERT_TRUE(eventually([&] { return relay->open_connections() == 16; }));
    EXPECT_EQ(ask_relay(g.port, request(g, "HEAD")).status, 0) << "a seventeenth connection was answered";
    for (int fd : idle) ::close(fd);
    ASSERT_TRUE(eventually([&] { return relay->open_connections() == 0; }));
    // The same request that was turned away is answered now, which shows that closed connections
    // give their places back.
    EXPECT_EQ(ask_relay(g.port, request(g, "HEAD")).status, 200);
  });
}

}  // namespace
}  // namespace app::testing

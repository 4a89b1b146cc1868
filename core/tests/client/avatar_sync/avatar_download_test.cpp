// The avatar download against a loopback server: what is refused before anything is sent, the
// redirects, the size limit with and without a declared length, the picture's own format over the
// server's label, and the time-out.

#include "matrix_core/client/avatar_sync/avatar_download.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "testkit/http_server.hpp"

namespace matrix_core::client::avatar_sync {
namespace {

// Just the eight-byte PNG signature and filler, 32 bytes in all. It passes as a picture because
// the format is judged from the leading bytes and the rest is not decoded.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, 'p');
// Recognisable as BMP from its first two bytes, which makes it a known format that is refused,
// unlike the unknown one in the HTML case.
const std::string kBmp = "BM" + std::string(60, 'b');

// Gives a marker for a download that succeeded, so a comparison fails with a clear text; calling
// `error()` on a result that holds a value is undefined.
std::string error_of(const std::expected<DownloadedAvatar, std::string>& got) {
  return got ? std::string("(downloaded)") : got.error();
}

AvatarFetchRules rules(bool allow_loopback,
                       std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  AvatarFetchRules out;
  out.allow_loopback = allow_loopback;
  out.timeout = timeout;
  return out;
}

// Gives each test its own server, so routes and recorded requests do not carry over from one test
// to the next.
class AvatarDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = testkit::HttpServer::start();
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
  }
  void TearDown() override {
    server_.reset();
    rt_.shutdown();
  }

  // Blocks until the download coroutine has finished, so the tests can be written as plain
  // sequential calls.
  std::expected<DownloadedAvatar, std::string> fetch(std::string url, AvatarFetchRules with) {
    return base::testing::block_on(rt_, download_avatar(rt_.executor(), std::move(url), with));
  }
  // The test server listens on the loopback address, which the rules refuse unless they allow it.
  std::expected<DownloadedAvatar, std::string> fetch_local(std::string path) {
    return fetch(server_->url(path), rules(true));
  }
  void serve(std::string path, std::string body, std::string type, int status = 200) {
    // The handler runs later, after `serve` has returned, so it captures copies and not
    // references.
    server_->get(path, [body, type, status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, type);
    });
  }
  void redirect(std::string path, std::string location, int status = 302) {
    server_->get(path, [location, status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      // An empty location leaves the header out altogether, which is how a redirect without a
      // target is made.
      if (!location.empty()) res.set_header("Location", location);
    });
  }

  base::Runtime rt_;
  std::unique_ptr<testkit::HttpServer> server_;
};

TEST_F(AvatarDownloadTest, ThePicturesOwnFormatDecidesNotTheServersLabel) {
  // The label is wrong on purpose: the result must say image/png, as the bytes do.
  serve("/png", kPng, "image/jpeg");
  serve("/bmp", kBmp, "image/png");
  serve("/text", "<html>hello</html>", "image/png");
  serve("/empty", "", "image/png");
  // The bodies of these three are not pictures, yet the expected errors name the status, so the
  // status is checked before the format.
  serve("/gone", "nope", "text/plain", 404);
  serve("/slow", "nope", "text/plain", 408);
  serve("/full", "nope", "text/plain", 507);
  auto png = fetch_local("/png");
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(png->content_type, "image/png");
  EXPECT_EQ(png->bytes, kPng);
  // A host name goes to the addresses it was checked at.
  auto named = fetch("http://localhost:" + std::to_string(server_->port()) + "/png", rules(true));
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(named->bytes, kPng);
  struct Refused {
    const char* path;
    const char* error;
  };
  for (const Refused& r : {Refused{"/bmp", "unsupported avatar format: BMP"},
                           Refused{"/text", "unsupported avatar format: the image format could not be determined"},
                           Refused{"/empty", "avatar image is empty"},
                           Refused{"/gone", "avatar download failed with status 404 Not Found"},
                           Refused{"/slow", "avatar download failed with status 408 Request Timeout"},
                           Refused{"/full",
                                   "avatar download failed with status 507 Insufficient Storage"}}) {
    auto got = fetch_local(r.path);
    ASSERT_FALSE(got) << r.path;
    EXPECT_EQ(got.error(), r.error) << r.path;
  }
}

TEST_F(AvatarDownloadTest, TenMebibytesPassAndOneByteMoreIsRefusedDeclaredOrNot) {
  // 32 bytes of `kPng` plus filler up to the limit: 10 × 1024 × 1024 = 10,485,760 bytes.
  const std::string exact = kPng + std::string(kMaxAvatarBytes - kPng.size(), 'x');
  serve("/exact", exact, "image/png");
  serve("/declared", exact + "x", "image/png");
  // No length: the body comes in chunks and is cut off as soon as it passes the limit.
  server_->get("/chunked", [&exact](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("image/png", [&exact](std::size_t offset, httplib::DataSink& sink) {
      if (offset > exact.size()) {
        sink.done();
        return true;
      }
      // Sends 64 KiB at a time and leaves room for one byte past the limit. The 160 full pieces
      // end at offset 10,485,760, where `n` becomes 1.
      std::size_t n = std::min<std::size_t>(64 * 1024, exact.size() + 1 - offset);
      // In that last step `substr(offset)` is empty and the piece is just "x". The next offset is
      // greater than the size, which ends the body above.
      std::string piece = offset + n > exact.size() ? exact.substr(offset) + "x" : exact.substr(offset, n);
      // A write fails once the client has hung up; passing that on stops the body early.
      return sink.write(piece.data(), piece.size());
    });
  });
  auto ok = fetch_local("/exact");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->bytes.size(), kMaxAvatarBytes);
  for (const char* path : {"/declared", "/chunked"}) {
    auto got = fetch_local(path);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error(), "avatar image is larger than 10 MiB") << path;
  }
}

TEST_F(AvatarDownloadTest, ThreeRedirectsAreFollowedRelativeOnesTooAndAFourthIsRefused) {
  serve("/final.png", kPng, "image/png");
  // From here it takes three hops: /r1 to /r2 by full URL, /r2 to /r3 by absolute path, /r3 to
  // /final.png by relative path. Starting at /r0 adds a fourth, one more than is followed.
  redirect("/r1", server_->url("/r2"), 301);
  redirect("/r2", "/r3", 307);     // relative to the URL that answered
  redirect("/r3", "final.png");    // relative path
  redirect("/r0", "/r1");
  redirect("/nowhere", "");
  // A space is not valid in a URL, so this location cannot be used and gives the same error as a
  // missing one.
  redirect("/bad-location", "/a b");
  auto three = fetch_local("/r1");
  ASSERT_TRUE(three) << three.error();
  EXPECT_EQ(three->bytes, kPng);
  auto four = fetch_local("/r0");
  ASSERT_FALSE(four);
  EXPECT_EQ(four.error(), "too many avatar redirects");
  EXPECT_EQ(error_of(fetch_local("/nowhere")), "avatar redirect is missing a location");
  EXPECT_EQ(error_of(fetch_local("/bad-location")), "avatar redirect is missing a location");
}

TEST_F(AvatarDownloadTest, UnsafeAddressesAreRefusedBeforeAnythingIsSent) {
  // The picture really is there, so the loopback rows that name this port would have reached
  // something if a request had gone out.
  serve("/a.png", kPng, "image/png");
  const std::string port = std::to_string(server_->port());
  struct Case {
    std::string url;
    bool allow_loopback;
    std::string error;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + port + "/a.png", false, "avatar url must use https"},
      {"https://127.0.0.1:" + port + "/a.png", false,
       "avatar host resolves to a non-public address: 127.0.0.1"},
      {"ftp://127.0.0.1:" + port + "/a.png", true, "avatar url must use https"},
      {"http://10.1.2.3/a.png", true, "avatar url must use https"},
      {"https://192.168.1.20/a.png", true, "avatar host resolves to a non-public address: 192.168.1.20"},
      {"https://[::1]:" + port + "/a.png", false, "avatar host resolves to a non-public address: ::1"},
      {"https://[fd00::1]/a.png", true, "avatar host resolves to a non-public address: fd00::1"},
      {"http://user:pw@127.0.0.1:" + port + "/a.png", true, "avatar url must not contain credentials"},
      {"not a url", true, "invalid avatar url: "},
  };
  for (const auto& c : cases) {
    auto got = fetch(c.url, rules(c.allow_loopback));
    ASSERT_FALSE(got) << c.url;
    // Compares the beginning only, because the last case goes on with details of why the URL is
    // invalid.
    EXPECT_TRUE(got.error().starts_with(c.error)) << c.url << ": " << got.error();
  }
  EXPECT_TRUE(server_->requests().empty());

  // A redirect is checked as the first URL was: the loopback server may not send the client on
  // to a private address.
  redirect("/to-private", "https://10.0.0.7/a.png");
  // Loopback is allowed for this fetch, and the target uses https, so the private address is the
  // one reason left to refuse the hop.
  auto hop = fetch_local("/to-private");
  EXPECT_EQ(error_of(hop), "avatar host resolves to a non-public address: 10.0.0.7");
}

TEST_F(AvatarDownloadTest, AServerThatDoesNotAnswerInTimeFailsTheDownload) {
  server_->get("/slow", [](const httplib::Request&, httplib::Response& res) {
    // Far longer than the 200 ms allowed below. The answer would be a valid picture, so only the
    // time-out can fail this download.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.set_content(kPng, "image/png");
  });
  auto got = fetch(server_->url("/slow"),
                   rules(true, std::chrono::milliseconds(200)));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("avatar request failed: ")) << got.error();
}

TEST(AvatarHomeserver, OnlyAHomeserverOnThisComputerCountsAsLocal) {
  for (const char* url : {"http://127.0.0.1:8008", "http://localhost:8008/", "https://[::1]/"}) {
    EXPECT_TRUE(is_loopback_homeserver(url)) << url;
  }
  for (const char* url : {"https://matrix.example.org", "http://10.0.0.1", "https://localhost.example/", ""}) {
    EXPECT_FALSE(is_loopback_homeserver(url)) << url;
  }
}

}  // namespace
}  // namespace matrix_core::client::avatar_sync

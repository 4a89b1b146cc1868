// Media upload, download and thumbnails, legacy and authenticated.

#include "client.hpp"

namespace testkit::hs_test {
namespace {

// The lengths are given because the second part starts with a zero byte, at which a plain C string
// would end. The 12 bytes open with the PNG signature, and the zero and 0xff show that the data
// passes through unchanged as binary.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\x01\x02\xff", 4);

// The name is compared exactly, including upper and lower case. A missing header gives an empty
// string, which the checks on its content then fail.
std::string header(const Reply& r, const std::string& name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return {};
}

// One upload is read back through both generations of endpoints. The older download needs no
// token, while the one under client/v1 does.
TEST_F(HomeserverTest, MediaRoundTrip) {
  Reply up = alice->send("POST", "/_matrix/media/v3/upload?filename=" + encode("cat pic.png"), kPng,
                         "image/png");
  ASSERT_EQ(up.status, 200) << up.body;
  std::string uri = up.str("content_uri");
  ASSERT_TRUE(uri.starts_with("mxc://localhost/")) << uri;
  std::string id = uri.substr(std::string("mxc://localhost/").size());

  Client anon(server->port());
  for (const std::string& path : {"/_matrix/media/v3/download/localhost/" + id,
                                  "/_matrix/client/v1/media/download/localhost/" + id}) {
    // The path decides who asks, so the older endpoint is tried without a token on purpose.
    Client& who = path.starts_with("/_matrix/client") ? *bob : anon;
    Reply down = who.get(path);
    ASSERT_EQ(down.status, 200) << path;
    EXPECT_EQ(down.body, kPng);
    EXPECT_EQ(header(down, "Content-Type"), "image/png");
    // (cpp-httplib's client percent-decodes header values as it reads them.)
    EXPECT_NE(header(down, "Content-Disposition").find("filename*=utf-8''cat"), std::string::npos)
        << header(down, "Content-Disposition");
  }
  // Thumbnails of images are the original bytes.
  Reply thumb = bob->get("/_matrix/client/v1/media/thumbnail/localhost/" + id +
                         "?width=32&height=32&method=scale");
  ASSERT_EQ(thumb.status, 200) << thumb.body;
  EXPECT_EQ(thumb.body, kPng);

  EXPECT_EQ(anon.get("/_matrix/client/v1/media/download/localhost/" + id).errcode(),
            "M_MISSING_TOKEN");
  EXPECT_EQ(bob->get("/_matrix/client/v1/media/download/localhost/nothing").errcode(),
            "M_NOT_FOUND");
  // Here the media exists but the request has no width or height, so the parameters are at fault
  // and not the ID.
  EXPECT_EQ(bob->get("/_matrix/client/v1/media/thumbnail/localhost/" + id).errcode(),
            "M_INVALID_PARAM");
  // Uploading needs a token even on the older path, where downloading does not.
  EXPECT_EQ(anon.send("POST", "/_matrix/media/v3/upload", "x", "text/plain").status, 401);

  // A server older than authenticated media does not know those endpoints.
  server->set_versions({"v1.1", "v1.10"});
  // Authenticated media came with version 1.11, so a server that names 1.10 as its highest must
  // answer as if the path did not exist. The older download below goes on working.
  Reply old = bob->get("/_matrix/client/v1/media/download/localhost/" + id);
  EXPECT_EQ(old.status, 404);
  EXPECT_EQ(old.errcode(), "M_UNRECOGNIZED");
  EXPECT_EQ(anon.get("/_matrix/media/v3/download/localhost/" + id).status, 200);
}

// HTML may be uploaded and downloaded, but it has no thumbnail, and it comes back with headers
// that stop a browser from running it in place.
TEST_F(HomeserverTest, MediaRefusesWhatItCannotServe) {
  Reply text = alice->send("POST", "/_matrix/media/v3/upload", "<script>", "text/html");
  std::string id = text.str("content_uri").substr(std::string("mxc://localhost/").size());
  Reply thumb = alice->get("/_matrix/media/v3/thumbnail/localhost/" + id + "?width=8&height=8");
  EXPECT_EQ(thumb.status, 400);
  EXPECT_EQ(thumb.errcode(), "M_UNKNOWN");
  // Active content is never shown in place.
  Reply down = alice->get("/_matrix/media/v3/download/localhost/" + id);
  EXPECT_TRUE(header(down, "Content-Disposition").starts_with("attachment"));
  EXPECT_NE(header(down, "Content-Security-Policy").find("sandbox"), std::string::npos);

  // The limit is a start option, so the running server is ended and another started with it.
  server.reset();
  HomeserverOptions small;
  small.max_upload_size = 4;
  start(small);
  // Five bytes against a limit of 4 is the smallest upload that is too large.
  Reply big = alice->send("POST", "/_matrix/media/v3/upload", "12345", "text/plain");
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.errcode(), "M_TOO_LARGE");
  EXPECT_EQ(alice->get("/_matrix/media/v3/config").json.to_string(), R"({"m.upload.size":4})");
}

}  // namespace
}  // namespace testkit::hs_test

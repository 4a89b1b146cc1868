// What the user reads when discovery or sign-in meets a server that answers with an error: what
// failed and the server's reason, never the request (method and address) nor the answer's body,
// which the log keeps.

#include "matrix_core/accounts/request_errors.hpp"

#include "accounts/accounts_fixture.hpp"
#include "client/testing/log_capture.hpp"
#include "matrix_core/accounts/discovery.hpp"

namespace matrix_core::accounts::testing {
namespace {

using matrix_core::testing::LogCapture;

TEST(UserErrorText, DropsTheRequestLinesOfEveryLevel) {
  struct Case {
    mxc::Error error;
    std::string expected;
  };
  const Case cases[] = {
      {mxc::Error::wrap(
           mxc::ErrorKind::Discovery, "the homeserver's versions could not be read",
           mxc::Error::from_http_status("GET https://hs.example/_matrix/client/versions", 502,
                                        R"({"errcode":"M_UNKNOWN"})")),
       "the homeserver's versions could not be read: HTTP status 502 M_UNKNOWN"},
      // A transport failure: the request line is a level of its own, its causes follow.
      {mxc::Error::wrap(
           mxc::ErrorKind::Discovery, "looking up the homeserver failed",
           mxc::Error::wrap(
               mxc::ErrorKind::Transport, "GET https://hs.example/.well-known/matrix/client",
               mxc::Error::make(mxc::ErrorKind::Transport, "Could not resolve host: hs.example"))),
       "looking up the homeserver failed: Could not resolve host: hs.example"},
      {mxc::Error::from_http_status("request http://127.0.0.1:9/x", 500, "not json"),
       "HTTP status 500"},
      {mxc::Error::from_http_status("GET /account/whoami", 401, R"({"errcode":"M_UNKNOWN_TOKEN"})"),
       "HTTP status 401 M_UNKNOWN_TOKEN"},
      // Texts that only look alike stay as they are.
      {mxc::Error::make(mxc::ErrorKind::Discovery, "GET is not allowed: use POST"),
       "GET is not allowed: use POST"},
      {mxc::Error::make(mxc::ErrorKind::Store,
                        "creating the store folder failed: Permission denied"),
       "creating the store folder failed: Permission denied"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(user_error_text(c.error), c.expected) << c.error.full_message();
  }
}

// The start of a sign-in keeps the request lines of the library's text, and cuts a server's long
// reason short all the same.
TEST(BoundedErrorText, KeepsTheRequestLinesAndCutsALongReasonShort) {
  auto error = mxc::Error::from_http_status("GET https://hs.example/_matrix/client/versions", 503,
                                            R"({"errcode":"M_UNKNOWN","error":"down"})");
  EXPECT_EQ(bounded_error_text(error),
            "GET https://hs.example/_matrix/client/versions: HTTP status 503 M_UNKNOWN (down)");
  const std::string reason(5000, 'x');
  auto long_error =
      mxc::Error::from_http_status("GET https://hs.example/_matrix/client/versions", 500,
                                   R"({"errcode":"M_UNKNOWN","error":")" + reason + R"("})");
  const std::string text = bounded_error_text(long_error);
  EXPECT_LE(text.size(), kUserErrorLimit + std::string_view("…").size());
  EXPECT_TRUE(text.starts_with("GET https://hs.example/_matrix/client/versions: HTTP status 500"))
      << text;
  EXPECT_TRUE(text.ends_with("…")) << text;
}

TEST(UserErrorText, AServersLongReasonIsCutShort) {
  const std::string reason(5000, 'x');
  auto error =
      mxc::Error::from_http_status("GET https://hs.example/_matrix/client/versions", 500,
                                   R"({"errcode":"M_UNKNOWN","error":")" + reason + R"("})");
  const std::string text = user_error_text(error);
  EXPECT_LE(text.size(), kUserErrorLimit + std::string_view("…").size());
  EXPECT_TRUE(text.starts_with("HTTP status 500 M_UNKNOWN (xxx")) << text;
  EXPECT_TRUE(text.ends_with("…")) << text;
}

TEST_F(AccountsFixture, DiscoveryAndSignInAgainstAFailingServerKeepTheRequestOutOfTheText) {
  const std::string versions = "GET " + hs_->base_url() + "/_matrix/client/versions";
  {
    LogCapture log("warn");
    // Both ways of resolving the address ask for the versions.
    hs_->fail_with_error("GET", "/_matrix/client/versions", 502, "M_UNKNOWN", "bad gateway", 2);
    auto found = run(discover_homeserver(*core_, hs_->base_url()));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().display(),
              "matrix error: the homeserver's versions could not be read: HTTP status 502 "
              "M_UNKNOWN (bad gateway)");
    // The discovery's failure is its answer: the request stays out of the text, and no log line
    // of its own is written.
    EXPECT_EQ(found.error().display().find(versions), std::string::npos);
    EXPECT_EQ(log.count("homeserver discovery failed"), 0u);
  }
  {
    hs_->clear_faults();
    LogCapture log("warn");
    hs_->fail_with_error("GET", "/_matrix/client/versions", 503, "M_UNKNOWN", "down", 2);
    auto started = start(false);
    ASSERT_FALSE(started);
    // The start's failure is the library's whole text (its request lines carry no query or
    // user info), without a log line of its own.
    EXPECT_EQ(started.error().display(),
              "matrix error: the homeserver's versions could not be read: " + versions +
                  ": HTTP status 503 M_UNKNOWN (down)");
    EXPECT_EQ(log.count("starting the SSO login failed"), 0u);
  }
  {
    hs_->clear_faults();
    LogCapture log("warn");
    auto started = start(false);
    ASSERT_TRUE(started) << started.error().display();
    auto callback = browse(*started, "alice", "pw-a");
    hs_->fail_with_error("POST", "/_matrix/client/v3/login", 403, "M_FORBIDDEN",
                         "Invalid login token");
    auto completed = complete(callback);
    ASSERT_FALSE(completed);
    EXPECT_EQ(completed.error().display(),
              "matrix error: finish SSO login: HTTP status 403 M_FORBIDDEN (Invalid login token)");
    // The completion's failure is its answer alone: the request stays out of the text, and the
    // completion writes no log line of its own.
    const std::string text = completed.error().display();
    EXPECT_EQ(text.find("POST " + hs_->base_url()), std::string::npos) << text;
    EXPECT_EQ(log.count("finishing the SSO login failed"), 0u);
  }
}

}  // namespace
}  // namespace matrix_core::accounts::testing

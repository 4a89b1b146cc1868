// Requests that build themselves, sent through the client's API with its token and refresh.
#include <optional>
#include <string>

#include "client_fixture.hpp"
#include "mxc/api/api.hpp"

namespace mxc {
namespace client_testing {
namespace {

// GET /whoami built by the request itself; the answer is the status and the body.
struct WhoamiRequest {
  struct Answer {
    int status = 0;
    std::string body;
  };

  // Const and without state of its own, so the same request can be built again; each build takes
  // the token from the context it is given.
  std::expected<base::http::Request, Error> try_into_http_request(
      const api::OutgoingContext& context) const {
    // Failing here stops the request before anything is sent, and this error becomes the cause of
    // the one the caller sees.
    if (!context.access_token) return std::unexpected(api::missing_access_token());
    base::http::Request req;
    req.method = "GET";
    req.url = std::string(context.base_url) + "/_matrix/client/v3/account/whoami";
    req.headers.set("Authorization", "Bearer " + std::string(*context.access_token));
    return req;
  }
  // Receives the whole response and keeps the status and the body, which is moved rather than
  // copied.
  static Answer answer_from(base::http::Response response) {
    return Answer{.status = response.status, .body = std::move(response.body)};
  }
};

// A POST that says itself it may go twice (creating a filter twice does no harm).
struct RepeatableFilterRequest {
  using Answer = WhoamiRequest::Answer;
  std::string user_id;

  std::expected<base::http::Request, Error> try_into_http_request(
      const api::OutgoingContext& context) const {
    base::http::Request req;
    req.method = "POST";
    req.url = std::string(context.base_url) + "/_matrix/client/v3/user/" + api::segment(user_id) +
              "/filter";
    req.headers.set("Authorization", "Bearer " + std::string(context.access_token.value_or("")));
    req.headers.set("Content-Type", "application/json");
    req.body = std::string("{}");
    // HTTP does not count POST among the methods that may be repeated, so the request has to say
    // so itself. Without this, a connection closed before the answer would leave it unclear
    // whether sending again does harm.
    req.idempotent = true;
    return req;
  }
  static Answer answer_from(base::http::Response response) {
    return WhoamiRequest::answer_from(std::move(response));
  }
};

TEST_F(ClientTest, AnOutgoingRequestThatMayGoTwiceIsSentAgainWhenItsConnectionCloses) {
  auto alice = login("alice", "pw-a");
  ASSERT_TRUE(run(alice->api().send_request(WhoamiRequest{})));
  // The next POST goes out on the connection kept from the GET, which then closes unanswered.
  hs_->drop("POST", "/_matrix/client/v3/user/.*/filter");
  // The first sending is dropped, so a 200 can only come from the second.
  auto answer = run(alice->api().send_request(RepeatableFilterRequest{*alice->user_id()}));
  ASSERT_TRUE(answer) << answer.error().full_message();
  EXPECT_EQ(answer->status, 200);
}

TEST_F(ClientTest, AnOutgoingRequestIsSentWithTheSessionsToken) {
  auto alice = login("alice", "pw-a");
  auto answer = run(alice->api().send_request(WhoamiRequest{}));
  ASSERT_TRUE(answer) << answer.error().full_message();
  EXPECT_EQ(answer->status, 200);
  // The server names the token's owner in its answer, which shows whose token was sent.
  EXPECT_NE(answer->body.find(*alice->user_id()), std::string::npos);
}

TEST_F(ClientTest, AnOutgoingRequestIsBuiltAgainAfterARefresh) {
  auto alice = login("alice", "pw-a");
  // Copied before the refresh replaces it, for the comparison below.
  auto before = alice->session()->access_token;
  ASSERT_GE(hs_->expire_access_tokens(*alice->user_id()), 1u);
  hs_->clear_requests();
  auto answer = run(alice->api().send_request(WhoamiRequest{}));
  ASSERT_TRUE(answer) << answer.error().full_message();
  EXPECT_EQ(answer->status, 200);
  EXPECT_NE(alice->session()->access_token, before);
  // The first request carried the expired token and was turned down; the second was built anew
  // with the refreshed one. Resending the first as it stood would have repeated the old token.
  EXPECT_EQ(hs_->requests_to("GET", "/_matrix/client/v3/account/whoami").size(), 2u);
}

TEST_F(ClientTest, AnOutgoingRequestThatCannotBeBuiltIsNotSent) {
  auto alice = login("alice", "pw-a");
  // Takes the token away from the API alone, so the request's own check is what fails.
  alice->api().set_session(std::nullopt);
  hs_->clear_requests();
  auto answer = run(alice->api().send_request(WhoamiRequest{}));
  ASSERT_FALSE(answer);
  // The outer error says that the request could not be built, and its cause says why.
  EXPECT_EQ(answer.error().kind, ErrorKind::InvalidInput);
  EXPECT_EQ(answer.error().message, "build request");
  ASSERT_TRUE(answer.error().cause);
  EXPECT_EQ(answer.error().cause->kind, ErrorKind::NotLoggedIn);
  EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/v3/account/whoami").empty());
}

TEST_F(ClientTest, AnOutgoingRequestAnsweredWithAnErrorStatusFails) {
  auto alice = login("alice", "pw-a");
  hs_->fail_with_error("GET", "/_matrix/client/v3/account/whoami", 403, "M_FORBIDDEN", "no");
  auto answer = run(alice->api().send_request(WhoamiRequest{}));
  // An error status does not arrive as an `Answer` with status 403, although the type could hold
  // one; the caller gets an `Error` instead.
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, ErrorKind::Http);
  EXPECT_EQ(answer.error().status, 403);
}

TEST(HeaderValues, ControlCharactersOtherThanTabAreRefused) {
  EXPECT_TRUE(api::is_valid_header_value("Bearer abc\tdef"));
  // Bytes above 0x7f pass: the two here are "é" in UTF-8.
  EXPECT_TRUE(api::is_valid_header_value("caf\xc3\xa9"));
  // Among these are line feed and carriage return, which would end the header line early, and
  // 0x7f, the one control character above the space.
  for (char c : std::string("\x01\x08\x0a\x0d\x1f\x7f", 6)) {
    EXPECT_FALSE(api::is_valid_header_value(std::string("a") + c)) << int(c);
  }
  // The length is given because a plain literal would end at the NUL, leaving just "a", which is
  // valid.
  EXPECT_FALSE(api::is_valid_header_value(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace client_testing
}  // namespace mxc

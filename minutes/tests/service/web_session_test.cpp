// The detail page's web sign-in against the minutes service stand-in: the three requests as the
// service must see them, the payload the page gets, and each way a step can fail.
#include "minutes/service/web_session.hpp"

#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "eventually.hpp"
#include "service/minutes_service_fixture.hpp"
#include "testkit/fault_plan.hpp"

namespace minutes::testing {
namespace {

using base::json::Value;

class MinutesWebSignInTest : public MinutesServiceTest {
 protected:
  // Must run before a test expects any web request to be made. The ASSERT macros return from this
  // helper only, so after a failure here the calling test still goes on.
  void sign_in_natively() {
    auto session = establish();
    ASSERT_TRUE(session) << session.error().message;
    // Copied out before the session is moved into the store, since session must not be read for
    // its token afterwards.
    native_token_ = session->access_token;
    ASSERT_TRUE(context_.sessions.store(std::move(*session)));
  }
  std::expected<std::string, MinutesCommandError> payload_for(std::string meeting) {
    return run(minutes_detail_payload_for(context_, std::move(meeting)));
  }
  // The requests made to the service after the Native exchange.
  std::vector<testkit::RecordedRequest> web_requests() const {
    // Filtering is by exact path, so the exchange made by sign_in_natively() never shifts the
    // indexes: element 0 is the ticket request, 1 the redeem and 2 the check.
    std::vector<testkit::RecordedRequest> out;
    for (auto& r : service_->server().requests()) {
      if (r.path != "/native/v1/session") out.push_back(r);
    }
    return out;
  }
  std::string native_token_;
};

TEST_F(MinutesWebSignInTest, TheNativeSessionBecomesAWebSessionInThreeRequests) {
  sign_in_natively();
  service_->set_web_profile(kAlice, "alice@example.org", "Alice");
  // The blanks and the tab around the id are trimmed before use: both the request path and the
  // payload below carry plain m-1.
  auto payload = payload_for("  m-1\t");
  ASSERT_TRUE(payload) << payload.error().message;

  auto requests = web_requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/native/v1/meetings/m-1/web-ticket");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + native_token_);
  EXPECT_TRUE(requests[0].body.empty());
  // The redeem carries the ticket in its query only; the check goes beside it without one.
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].path, "/web/v1/sso/redeem");
  EXPECT_TRUE(requests[1].query.starts_with("ticket=mwt_")) << requests[1].query;
  EXPECT_FALSE(requests[1].has_header("Authorization"));
  EXPECT_EQ(requests[2].method, "GET");
  EXPECT_EQ(requests[2].path, "/web/v1/sso/me");
  EXPECT_EQ(requests[2].query, "");
  const std::string web_token = requests[2].header("Authorization").substr(7);
  EXPECT_TRUE(web_token.starts_with("mws_")) << web_token;

  // The whole text is compared, so key order counts as well. The outer meetingId is the trimmed
  // one that was asked for, while the one inside session comes from the redeem.
  EXPECT_EQ(*payload, R"({"meetingId":"m-1","session":{"accessToken":")" + web_token +
                          R"(","expiresIn":1800,"meetingId":"m-1","subject":"sub-@alice:localhost",)"
                          R"("organizationId":"org-1","workspaceId":"ws-1",)"
                          R"("email":"alice@example.org","name":"Alice"}})");
  EXPECT_EQ(service_->web_sessions_redeemed(), 1u);
}

TEST_F(MinutesWebSignInTest, AnIdentityWithoutMailOrNameLeavesBothKeysOut) {
  sign_in_natively();
  auto payload = payload_for("m-2");
  ASSERT_TRUE(payload) << payload.error().message;
  auto parsed = base::json::parse(*payload);
  ASSERT_TRUE(parsed);
  const Value* session = parsed->find("session");
  ASSERT_TRUE(session && session->as_object());
  EXPECT_FALSE(session->find("email"));
  EXPECT_FALSE(session->find("name"));
  // Six keys remain: accessToken, expiresIn, meetingId, subject, organizationId and workspaceId.
  // The count also catches a mail or name key written as null under some other spelling.
  EXPECT_EQ(session->as_object()->size(), 6u);
}

TEST_F(MinutesWebSignInTest, AnIdentityInTheArrayFormOfThreeTextsHasNoMailOrName) {
  sign_in_natively();
  // Data may come as an array in place of an object. The outer array's single element is the
  // identity, and the inner three texts are read by position as subject, organization and
  // workspace.
  service_->server().fail_route("GET", "/web/v1/sso/me",
                                testkit::Fault::respond(200, R"({"code":"SUCCESS","data":[["s-9","o-9","w-9"]]})"));
  auto payload = payload_for("m-1");
  ASSERT_TRUE(payload) << payload.error().message;
  EXPECT_TRUE(payload->ends_with(R"("subject":"s-9","organizationId":"o-9","workspaceId":"w-9"}})")) << *payload;
}

// Asking for m-1 and redeeming m-other still succeeds: the outer meetingId keeps the asked one and
// the session keeps the redeemed one. The answers also show that a lower-case token type is
// accepted and that a null email is left out like a missing one.
TEST_F(MinutesWebSignInTest, TheRedeemedMeetingIsPassedOnUncompared) {
  sign_in_natively();
  service_->server().fail_route(
      "GET", "/web/v1/sso/redeem",
      testkit::Fault::respond(200, R"({"code":"SUCCESS","data":{"tokenType":"bearer",)"
                                   R"("accessToken":"tok","expiresIn":5,"meetingId":"m-other"}})"),
      1);
  service_->server().fail_route(
      "GET", "/web/v1/sso/me",
      testkit::Fault::respond(200, R"({"code":"SUCCESS","data":{"identity":{"subject":"s",)"
                                   R"("organizationId":"o","workspaceId":"w","email":null}}})"),
      1);
  auto payload = payload_for("m-1");
  ASSERT_TRUE(payload) << payload.error().message;
  EXPECT_EQ(*payload, R"({"meetingId":"m-1","session":{"accessToken":"tok","expiresIn":5,)"
                      R"("meetingId":"m-other","subject":"s","organizationId":"o","workspaceId":"w"}})");
  // The scheme is written as "Bearer" even though the redeem answered "bearer", so the answer's
  // spelling is not copied into the header.
  EXPECT_EQ(web_requests()[2].header("Authorization"), "Bearer tok");
}

// One row of the failure table. The defaults describe a valid meeting with no fault and no ticket
// override, so a row names just what it changes and what it expects.
struct FailureCase {
  const char* name;
  std::string meeting = "m-1";
  // The route that answers otherwise, and its answer.
  const char* method = nullptr;
  const char* route = nullptr;
  // A negative status drops the connection in place of an answer, and body is then ignored.
  int status = 200;
  std::string body = {};
  std::optional<std::string> ticket = std::nullopt;  // the service's next ticket text
  std::string code = {};
  std::string message = {};  // the whole message, or its start when it ends in "…"
  bool retryable = false;
  // Shows how far the sign-in got: 0 means the argument was refused before anything was sent, 1
  // that it stopped at the ticket, 2 at the redeem and 3 at the check.
  std::size_t requests = 0;  // made to the service after the Native exchange
};

TEST_F(MinutesWebSignInTest, EachStepFailsWithItsOwnError) {
  // Kept as a named string because the rows store its c_str() pointer, which must stay valid until
  // the loop is done.
  const std::string kTicket = "/native/v1/meetings/m-1/web-ticket";
  const char* kRedeem = "/web/v1/sso/redeem";
  const char* kMe = "/web/v1/sso/me";
  // Rows follow the order of the steps. An empty ticket is reported as a bad service answer, but a
  // blank one passes that test and is refused as an argument of the redeem, still after one
  // request. The 401 row expects UNAUTHORIZED, not the SESSION_EXPIRED code of its body, while the
  // 503 row passes on the body's code and its retryable flag.
  const std::vector<FailureCase> cases = {
      {.name = "blank meeting", .meeting = " \t ", .code = "MINUTES_INVALID_ARGUMENT",
       .message = "meetingId must not be empty"},
      {.name = "meeting that is no path segment", .meeting = "m/../x", .code = "MINUTES_INVALID_ARGUMENT",
       .message = "invalid argument: invalid Minutes meeting_id"},
      {.name = "refused ticket", .method = "POST", .route = kTicket.c_str(), .status = 401,
       .body = R"({"code":"SESSION_EXPIRED","message":"gone"})", .code = "UNAUTHORIZED",
       .message = "gone", .requests = 1},
      {.name = "empty ticket", .ticket = "", .code = "MINUTES_NATIVE_FAILURE",
       .message = "invalid Minutes web SSO ticket response", .requests = 1},
      {.name = "blank ticket", .ticket = "  ", .code = "MINUTES_INVALID_ARGUMENT",
       .message = "ticket must not be empty", .requests = 1},
      {.name = "ticket without expiry", .method = "POST", .route = kTicket.c_str(),
       .body = R"({"code":"SUCCESS","data":{"ticket":"t"}})", .code = "MINUTES_NATIVE_FAILURE",
       .message = "parse Minutes web SSO ticket: missing field `expiresIn`…", .requests = 1},
      {.name = "ticket with a textual expiry", .method = "POST", .route = kTicket.c_str(),
       .body = R"({"code":"SUCCESS","data":{"ticket":"t","expiresIn":"30"}})", .code = "MINUTES_NATIVE_FAILURE",
       .message = "parse Minutes web SSO ticket: invalid type: string…", .requests = 1},
      {.name = "ticket not granted", .method = "POST", .route = kTicket.c_str(),
       .body = R"({"code":"PENDING","data":{"ticket":"t","expiresIn":3}})",
       .code = "MINUTES_NATIVE_FAILURE", .message = "invalid Minutes web SSO ticket response",
       .requests = 1},
      {.name = "redeem not JSON", .method = "GET", .route = kRedeem, .body = "{",
       .code = "MINUTES_NATIVE_FAILURE", .message = "parse Minutes web SSO redeem: …", .requests = 2},
      {.name = "redeem with a repeated key", .method = "GET", .route = kRedeem,
       .body = R"({"code":"SUCCESS","data":{"tokenType":"Bearer","accessToken":"a","accessToken":"a",)"
               R"("expiresIn":1,"meetingId":"m-1"}})",
       .code = "MINUTES_NATIVE_FAILURE", .message = "parse Minutes web SSO redeem: duplicate field `accessToken`…",
       .requests = 2},
      {.name = "redeem without meeting", .method = "GET", .route = kRedeem,
       .body = R"({"code":"SUCCESS","data":{"tokenType":"Bearer","accessToken":"a","expiresIn":1}})",
       .code = "MINUTES_NATIVE_FAILURE", .message = "parse Minutes web SSO redeem: missing field `meetingId`…",
       .requests = 2},
      {.name = "redeem without token", .method = "GET", .route = kRedeem,
       .body = R"({"code":"SUCCESS","data":{"tokenType":"Bearer","accessToken":"","expiresIn":1,"meetingId":"m-1"}})",
       .code = "MINUTES_NATIVE_FAILURE", .message = "invalid Minutes web SSO redeem response",
       .requests = 2},
      {.name = "redeem server error", .method = "GET", .route = kRedeem, .status = 503,
       .body = R"({"code":"UPSTREAM_ERROR","message":"later","data":{"retryable":true}})",
       .code = "UPSTREAM_ERROR", .message = "later", .retryable = true, .requests = 2},
      {.name = "check without identity", .method = "GET", .route = kMe,
       .body = R"({"code":"SUCCESS","data":{}})", .code = "MINUTES_NATIVE_FAILURE",
       .message = "parse Minutes web SSO session: missing field `identity`…", .requests = 3},
      {.name = "check with an identity of two texts", .method = "GET", .route = kMe,
       .body = R"({"code":"SUCCESS","data":{"identity":["s","o"]}})", .code = "MINUTES_NATIVE_FAILURE",
       .message = "parse Minutes web SSO session: invalid length 2…", .requests = 3},
      {.name = "check with an empty subject", .method = "GET", .route = kMe,
       .body = R"({"code":"SUCCESS","data":{"identity":{"subject":"","organizationId":"o","workspaceId":"w"}}})",
       .code = "MINUTES_NATIVE_FAILURE", .message = "invalid Minutes web SSO session response",
       .requests = 3},
      {.name = "check without envelope code", .method = "GET", .route = kMe,
       .body = R"({"data":{"identity":{"subject":"s","organizationId":"o","workspaceId":"w"}}})",
       .code = "MINUTES_NATIVE_FAILURE", .message = "parse Minutes web SSO session: …", .requests = 3},
      {.name = "check dropped", .method = "GET", .route = kMe, .status = -1,
       .code = "MINUTES_NETWORK", .message = "verify Minutes web SSO session: …", .retryable = true,
       .requests = 3},
  };
  // Signing in once, outside the loop, is enough for the table.
  sign_in_natively();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both are cleared for each row: leftover requests would spoil the count at the end of the
    // loop, and a leftover fault would answer for a later row, such as a ticket fault stopping a
    // redeem row at its first request.
    service_->server().clear_requests();
    service_->server().clear_faults();
    if (c.route) {
      service_->server().fail_route(c.method, c.route,
                                    c.status < 0 ? testkit::Fault::drop()
                                                 : testkit::Fault::respond(c.status, c.body));
    }
    // Tests for presence, not for emptiness, so an empty ticket text is passed on too.
    if (c.ticket) service_->set_next_web_ticket(*c.ticket);
    auto payload = payload_for(c.meeting);
    // The payload is read for the message only when the assertion fails, which is exactly when it
    // holds a value.
    ASSERT_FALSE(payload) << *payload;
    EXPECT_EQ(payload.error().code, c.code);
    if (c.message.ends_with("…")) {
      // The ellipsis takes several bytes in UTF-8, so its length is measured and not taken as one.
      const std::string start = c.message.substr(0, c.message.size() - std::string("…").size());
      EXPECT_TRUE(payload.error().message.starts_with(start)) << payload.error().message;
      // Something must follow the prefix: a message that ends right after "redeem: " would carry
      // no cause.
      EXPECT_GT(payload.error().message.size(), start.size());
    } else {
      EXPECT_EQ(payload.error().message, c.message);
    }
    EXPECT_EQ(payload.error().retryable, c.retryable);
    EXPECT_EQ(web_requests().size(), c.requests);
  }
}

TEST_F(MinutesWebSignInTest, WithoutANativeSessionNothingIsAsked) {
  auto payload = payload_for("m-1");
  ASSERT_FALSE(payload);
  EXPECT_EQ(payload.error().message, "Minutes Native session is not established");
  // Counts every request, the native exchange included, so this also proves that no session is
  // established on the quiet.
  EXPECT_EQ(service_->server().request_count(), 0u);
}

// Virtual time stands in for the real wait, so the order matters: the redeem must be held before
// the clock moves, and the clock must move before the result is awaited.
TEST_F(MinutesWebSignInTest, AServiceSilentForEightSecondsFailsTheStepAsRetryable) {
  sign_in_natively();
  auto release = std::make_shared<testkit::StopSignal>();
  service_->server().fail_route("GET", "/web/v1/sso/redeem", testkit::Fault::hold_until(release));
  // Started in the background, because this thread has to advance the clock while the sign-in is
  // waiting.
  auto signing = start(minutes_detail_payload_for(context_, "m-1"));
  // Every step waits on the clock; the redeem's wait is the one left once the redeem is held.
  ASSERT_TRUE(eventually([&] { return web_requests().size() == 2; }));
  // The clock has not moved since the wait began, so the time left equals the full limit.
  EXPECT_EQ(next_pause(), kWebSignInRequestLimit);
  clock_.advance(kWebSignInRequestLimit);
  auto payload = signing.get();
  // Raised only after the result is in, so the held answer cannot compete with the timeout, and
  // before the assertions, so a failing one does not leave the request held.
  release->raise();
  ASSERT_FALSE(payload);
  EXPECT_EQ(payload.error().code, "MINUTES_NETWORK");
  // The prefix names the step that ran out of time. The code and the retryable flag match those of
  // a dropped connection in the table above.
  EXPECT_TRUE(payload.error().message.starts_with("redeem Minutes web SSO ticket: "))
      << payload.error().message;
  EXPECT_TRUE(payload.error().retryable);
}

}  // namespace
}  // namespace minutes::testing

// Minutes Native sessions against the minutes service stand-in: the exchange and its checks, the
// retries on the virtual clock, the budget, the slots and their generation, renewal and
// verification.
#include "minutes/service/minutes_session.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/json/value.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "testkit/fault_plan.hpp"
#include "eventually.hpp"
#include "minutes_service_fixture.hpp"
#include "testkit/minutes_service.hpp"

namespace minutes {
namespace {

using namespace std::chrono_literals;
using matrix_core::CoreError;
using Tweak = testkit::MinutesService::SessionTweak;

using MinutesSessionTest = testing::MinutesServiceTest;
using testing::kAlice;
using testing::eventually;

// Follows one exchange from the ticket to the finished session. The arguments of establish() are
// the platform and then the workspace, and neither is the default here, so a session built from
// defaults would fail.
TEST_F(MinutesSessionTest, AnExchangeGivesASessionOfTheAskedWorkspaceAndTheActiveAccount) {
  auto session = establish("tovra", "ws-7");
  ASSERT_TRUE(session) << session.error().message;
  EXPECT_FALSE(session->access_token.empty());
  EXPECT_EQ(session->identity.workspace_id, "ws-7");
  EXPECT_EQ(session->workspace_platform, "tovra");
  EXPECT_EQ(session->matrix_account_id, kAlice);
  EXPECT_EQ(session->backend_url, service_->base_url());
  EXPECT_EQ(session->expires_in, 3600u);
  // The expiry is a point on the monotonic clock, worked out from the lifetime in the answer. The
  // virtual clock stands still during the exchange, so exact equality holds.
  EXPECT_EQ(session->expires_at, clock_.monotonic_now() + 3600s);
  EXPECT_EQ(session->feature_flags, (std::map<std::string, bool>{{"liveSummary", true}}));
  // Absent email and name are written as null and not left out, and the order of the keys is part
  // of the comparison.
  EXPECT_EQ(identity_json(session->identity),
            R"({"subject":"sub-@alice:localhost","matrixUserId":"@alice:localhost",)"
            R"("organizationId":"org-1","email":null,"name":null,"workspaceId":"ws-7",)"
            R"("workspacePlatform":"tovra","workspaceRole":"member"})");
  ASSERT_EQ(service_->exchanges().size(), 1u);
  EXPECT_EQ(service_->exchanges()[0].status, 200);
}

TEST_F(MinutesSessionTest, AnswersThatFailACheckAreRefusedWithoutARetry) {
  struct Case {
    Tweak tweak;
    const char* message;
  };
  // Each tweak spoils one property of an otherwise good answer. The token type is compared with
  // its case, and a lifetime of zero is refused. The parse failure goes on with a detail after the
  // colon, so only the start of the message is compared.
  for (Case c : {Case{Tweak::LowerCaseTokenType, "invalid Minutes Native session response"},
                 Case{Tweak::WrongWorkspace, "invalid Minutes Native session response"},
                 Case{Tweak::ZeroExpiry, "invalid Minutes Native session response"},
                 Case{Tweak::MalformedEnvelope, "parse Minutes Native session: "}}) {
    SCOPED_TRACE(c.message);
    const std::size_t before = service_->tickets_issued();
    service_->set_next_session_tweak(c.tweak);
    auto session = establish();
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().code, "MINUTES_NATIVE_FAILURE");
    EXPECT_TRUE(session.error().message.starts_with(c.message)) << session.error().message;
    EXPECT_FALSE(session.error().retryable);
    // Exactly one more ticket means one attempt: an answer that arrived but failed its check is
    // not tried again.
    EXPECT_EQ(service_->tickets_issued(), before + 1);
  }
  // Flags that are missing altogether are read as an empty map. A null in their place is refused,
  // as the next test shows.
  service_->set_next_session_tweak(Tweak::NoFeatureFlags);
  auto plain = establish();
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->feature_flags.empty());
}

// A record may come as an object with named fields or as an array in field order, and the two can
// be mixed, such as an object whose identity is an array.
TEST_F(MinutesSessionTest, ExchangeAnswersAreReadAsRecordsInEitherForm) {
  // This form leaves out email and name, which are optional; the array form below has to hold
  // their places, with null and "Alice".
  const std::string identity =
      R"({"subject":"s-1","matrixUserId":"@alice:localhost","organizationId":"o-1","workspaceId":"ws-1",)"
      R"("workspacePlatform":"wexel","workspaceRole":"owner"})";
  const std::string identity_array = R"(["s-1","@alice:localhost","o-1",null,"Alice","ws-1","wexel","owner"])";
  auto answer = [](const std::string& data) { return R"({"code":"SUCCESS","data":)" + data + "}"; };
  struct Case {
    std::string body;
    std::string error;  // empty: the answer gives a session
  };
  // In the array form the fields are the token, its type, the lifetime, the identity and the
  // flags. Four elements pass because only the flags are missing at the end; three are refused
  // because the identity is required. A repeated key is refused even when both values are equal.
  const std::vector<Case> cases = {
      {answer(R"(["tok","Bearer",60,)" + identity_array + "]"), ""},
      {answer(R"({"accessToken":"tok","tokenType":"Bearer","expiresIn":60,"identity":)" + identity_array + "}"), ""},
      {answer(R"({"accessToken":"tok","accessToken":"tok","tokenType":"Bearer","expiresIn":60,"identity":)" +
              identity + "}"),
       "parse Minutes Native session: duplicate field `accessToken`"},
      {answer(R"({"accessToken":"tok","tokenType":"Bearer","identity":)" + identity + "}"),
       "parse Minutes Native session: missing field `expiresIn`"},
      {answer(R"({"accessToken":"tok","tokenType":"Bearer","expiresIn":60,"featureFlags":null,"identity":)" +
              identity + "}"),
       "parse Minutes Native session: "},
      {answer(R"(["tok","Bearer",60])"), "parse Minutes Native session: invalid length 3, expected struct "
                                         "ExchangeData with 5 elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The fault answers the next request to the service in place of its route. Tickets come from
    // the homeserver's side and do not use it up, so it meets the exchange itself.
    service_->server().fail_next(testkit::Fault::respond(200, c.body));
    auto session = establish();
    if (c.error.empty()) {
      ASSERT_TRUE(session) << session.error().message;
      EXPECT_EQ(session->access_token, "tok");
      EXPECT_EQ(session->identity.subject, "s-1");
      EXPECT_TRUE(session->feature_flags.empty());
      continue;
    }
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().code, "MINUTES_NATIVE_FAILURE");
    EXPECT_TRUE(session.error().message.starts_with(c.error)) << session.error().message;
  }
}

// The exchange sorts failures by its own rule: 401 and 403 both become UNAUTHORIZED, the 5xx rows
// INTERNAL_ERROR with a retry allowed, and the rest MINUTES_NATIVE_FAILURE. The service's code and
// message survive only inside the text. Its retry hint does not count: the 503 row sends false and
// still expects true.
TEST_F(MinutesSessionTest, RefusalsAndServerFailuresEndAtOnce) {
  struct Case {
    int status;
    std::string body;
    std::string code;
    bool retryable;
    std::string message;
  };
  std::vector<Case> cases = {
      {403, R"({"code":"NO","message":"nope"})", "UNAUTHORIZED", false,
       "exchange Minutes Native session: NO: nope (HTTP 403 Forbidden)"},
      {401, "", "UNAUTHORIZED", false,
       "exchange Minutes Native session: UPSTREAM_ERROR: Minutes backend request failed (HTTP 401 "
       "Unauthorized)"},
      {503, R"({"code":"BUSY","message":"later","data":{"retryable":false}})", "INTERNAL_ERROR",
       true, "exchange Minutes Native session: BUSY: later (HTTP 503 Service Unavailable)"},
      {500, "", "INTERNAL_ERROR", true,
       "exchange Minutes Native session: UPSTREAM_ERROR: Minutes backend request failed (HTTP 500 "
       "Internal Server Error)"},
      {400, R"({"code":"BAD","message":"odd","data":{"requestId":"r-1"}})", "MINUTES_NATIVE_FAILURE",
       false, "exchange Minutes Native session: BAD: odd (HTTP 400 Bad Request, requestId r-1)"},
      // Every registered status is named; one without a name is its number alone.
      {412, "", "MINUTES_NATIVE_FAILURE", false,
       "exchange Minutes Native session: UPSTREAM_ERROR: Minutes backend request failed (HTTP 412 "
       "Precondition Failed)"},
      {599, "", "INTERNAL_ERROR", true,
       "exchange Minutes Native session: UPSTREAM_ERROR: Minutes backend request failed (HTTP 599)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const std::size_t before = service_->tickets_issued();
    service_->server().fail_next(testkit::Fault::respond(c.status, c.body));
    auto session = establish();
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().code, c.code);
    EXPECT_EQ(session.error().message, c.message);
    EXPECT_EQ(session.error().retryable, c.retryable);
    // The request id, where the service gave one, appears in the message only, as "requestId r-1"
    // in the 400 row; the field stays empty.
    EXPECT_EQ(session.error().request_id, std::nullopt);
    EXPECT_EQ(service_->tickets_issued(), before + 1);
  }
}

// A 503 with an HTML page is retried, whereas the 503 of the test before, which carries the
// service's own envelope, ends at once. Three faults cover the first attempt and both retries.
TEST_F(MinutesSessionTest, PassingFailuresAreRetriedWithNewTicketsAfter300And1000Ms) {
  service_->server().fail_next(testkit::Fault::respond(503, "<html>busy</html>", "text/html"), 3);
  auto running = start(establish_minutes_native_session(context_, "ws-1", "wexel"));
  // The 12 s budget sleeps too; the pauses are the nearer deadlines.
  EXPECT_EQ(next_pause(2), base::Clock::Duration(300ms));
  clock_.advance(300ms);
  // The second ticket shows that the second attempt has begun, and two sleepers show that it has
  // failed and is pausing again. Advancing the clock earlier would let the time pass before the
  // pause exists.
  ASSERT_TRUE(eventually([&] { return service_->tickets_issued() == 2 && clock_.sleepers() == 2; }));
  EXPECT_EQ(next_pause(2), base::Clock::Duration(1000ms));
  clock_.advance(1000ms);
  // Nothing advances the clock again, so this returns only because the third failure ends the
  // exchange without another pause.
  auto session = running.get();
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().code, "INTERNAL_ERROR");
  EXPECT_TRUE(session.error().retryable);
  EXPECT_EQ(session.error().message,
            "exchange Minutes Native session: UPSTREAM_ERROR: Minutes backend request failed "
            "(HTTP 503 Service Unavailable)");
  EXPECT_EQ(service_->tickets_issued(), 3u);
  EXPECT_EQ(service_->exchanges().size(), 0u);  // the faults answered before the route

  // One passing failure, then a session: the second ticket buys it.
  service_->server().fail_next(testkit::Fault::respond(502, ""));
  auto second = start(establish_minutes_native_session(context_, "ws-1", "wexel"));
  // The pauses start over with each call: the first one is 300 ms again, not the 1000 ms the last
  // call had reached.
  EXPECT_EQ(next_pause(2), base::Clock::Duration(300ms));
  clock_.advance(300ms);
  ASSERT_TRUE(second.get());
  // Three tickets from the failed exchange and two from this one. A ticket is not used for a
  // second attempt.
  EXPECT_EQ(service_->tickets_issued(), 5u);
}

// The request is held open, so there is no failure to retry and the budget is the only sleeper.
// Its end has to finish the call while the service is still silent.
TEST_F(MinutesSessionTest, AnExchangeStillUnansweredAfter12SecondsFailsRetryable) {
  auto release = std::make_shared<testkit::StopSignal>();
  service_->server().fail_next(testkit::Fault::hold_until(release));
  auto running = start(establish_minutes_native_session(context_, "ws-1", "wexel"));
  EXPECT_EQ(next_pause(1), base::Clock::Duration(12s));
  clock_.advance(12s);
  auto session = running.get();
  // Raised after the result is in, so the held answer cannot have caused it, and before the
  // assertions, which leave the test when they fail and would otherwise leave the request held.
  release->raise();
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().code, "INTERNAL_ERROR");
  EXPECT_TRUE(session.error().retryable);
  EXPECT_EQ(session.error().message,
            "exchange Minutes Native session: retry budget exhausted, the Minutes backend did not "
            "answer");
}

// An unknown platform, here only a different case of a known one, and a missing account both fail
// before a ticket is asked for. The count at the end covers both calls.
TEST_F(MinutesSessionTest, FailuresBeforeTheExchangeAreNotRetried) {
  auto unknown = establish("Wexel");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Minutes backend is not configured for the Wexel platform");
  set_account(std::nullopt);
  auto signed_out = establish();
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().code, "UNAUTHORIZED");
  EXPECT_EQ(service_->tickets_issued(), 0u);
}

TEST_F(MinutesSessionTest, TheSlotsKeepOneSessionPerPlatformAndRefuseOnesFromBeforeAClear) {
  MinutesSessionState& state = context_.sessions;
  auto wexel = establish("wexel");
  auto tovra = establish("tovra");
  ASSERT_TRUE(wexel && tovra);
  ASSERT_TRUE(state.store(*wexel));
  ASSERT_TRUE(state.store(*tovra));
  // The session stored last is the active one, and storing it leaves the other platform's slot
  // alone.
  EXPECT_EQ(state.active_session()->workspace_platform, "tovra");
  EXPECT_EQ(state.session_for("wexel")->access_token, wexel->access_token);
  EXPECT_EQ(run(ensure_minutes_session(context_))->access_token, tovra->access_token);
  EXPECT_EQ(run(minutes_session_for_platform(context_, "wexel"))->access_token,
            wexel->access_token);

  // A copy shares its slots and generation with the original, so clearing through the copy empties
  // `state` too and moves its generation to 1. The sessions made earlier carry the old generation,
  // and that is why store() refuses them below.
  MinutesSessionState copy = state;
  copy.clear();
  EXPECT_EQ(state.generation(), 1u);
  EXPECT_FALSE(state.active_session());
  auto stored = state.store(*wexel);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().text(), "Minutes backend changed; reopen the workspace");
  // A copy the caller kept is refused as well, although its lifetime is not over: the generation
  // counts, not just the expiry.
  auto old_copy = run(validate_minutes_session(context_, *tovra));
  ASSERT_FALSE(old_copy);
  EXPECT_EQ(old_copy.error().message, "Minutes backend changed; reopen the workspace");
  EXPECT_EQ(run(ensure_minutes_session(context_)).error().message,
            "Minutes Native session is not established");
  EXPECT_EQ(run(minutes_session_for_platform(context_, "tovra")).error().message,
            "Minutes Native session is not established for the tovra platform");
}

TEST_F(MinutesSessionTest, ValidationRenewsWithin30SecondsAndRefusesAnotherAccount) {
  service_->set_next_expires_in(60);
  auto session = establish();
  ASSERT_TRUE(session);
  ASSERT_TRUE(context_.sessions.store(*session));
  const std::size_t tickets = service_->tickets_issued();

  clock_.advance(29s);  // expires 31 s from now: kept
  EXPECT_EQ(run(ensure_minutes_session(context_))->access_token, session->access_token);
  // The limit is inclusive. Of the 60 s lifetime 31 s are left after 29 s, which is enough; one
  // second later exactly 30 s are left and the session is renewed.
  clock_.advance(1s);  // exactly 30 s from now: renewed and stored
  auto renewed = run(ensure_minutes_session(context_));
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed->access_token, session->access_token);
  EXPECT_EQ(context_.sessions.active_session()->access_token, renewed->access_token);
  EXPECT_EQ(service_->tickets_issued(), tickets + 1);

  // A failed renewal keeps the old session stored.
  clock_.advance(3600s);
  // A 401 is not retried, so one fault is enough to make the renewal fail. The old session must
  // stay in its slot, or a passing failure would force the user to reopen the workspace.
  service_->server().fail_next(testkit::Fault::respond(401, R"({"code":"X","message":"no"})"));
  auto refused = run(ensure_minutes_session(context_));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "UNAUTHORIZED");
  EXPECT_EQ(context_.sessions.active_session()->access_token, renewed->access_token);

  // The stored session is also due for renewal at this point, yet no ticket is issued. The account
  // is therefore checked before the renewal, which would otherwise ask for a ticket on behalf of
  // the wrong account.
  set_account("@bob:localhost");
  const std::size_t before = service_->tickets_issued();
  auto other = run(ensure_minutes_session(context_));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message,
            "Minutes Native session belongs to another account; reopen the workspace");
  EXPECT_EQ(service_->tickets_issued(), before);
}

// Verification asks the service who the token belongs to and compares the answer with the identity
// in the session. A well-formed answer about another subject is refused like an invalid one.
TEST_F(MinutesSessionTest, VerificationConfirmsTheStoredIdentity) {
  auto session = establish();
  ASSERT_TRUE(session);
  auto identity = run(verify_minutes_session(context_, *session));
  ASSERT_TRUE(identity) << identity.error().message;
  EXPECT_EQ(*identity, session->identity);

  service_->set_subject(kAlice, "someone-else");
  auto other = run(verify_minutes_session(context_, *session));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "invalid Minutes Native session verification response");

  // The check's answer in the array form; a repeated key refuses it.
  const auto& id = session->identity;
  // The outer array is the data record with its single field, the inner one the identity with its
  // eight fields in order. The two nulls stand for email and name, which this session does not
  // have either, so the identities are equal.
  service_->server().fail_next(testkit::Fault::respond(
      200, R"({"code":"SUCCESS","data":[[")" + id.subject + R"(",")" + id.matrix_user_id + R"(",")" +
               id.organization_id + R"(",null,null,")" + id.workspace_id + R"(",")" + id.workspace_platform +
               R"(",")" + id.workspace_role + R"("]]})"));
  auto arrayed = run(verify_minutes_session(context_, *session));
  ASSERT_TRUE(arrayed) << arrayed.error().message;
  EXPECT_EQ(*arrayed, session->identity);
  service_->server().fail_next(testkit::Fault::respond(200, R"({"code":"SUCCESS","code":"SUCCESS","data":[[]]})"));
  auto repeated = run(verify_minutes_session(context_, *session));
  ASSERT_FALSE(repeated);
  EXPECT_TRUE(repeated.error().message.starts_with("parse Minutes Native session: duplicate field `code`"))
      << repeated.error().message;

  // A token the service no longer accepts reads as UNAUTHORIZED, while a connection dropped
  // without an answer reads as a network failure that may be retried. Callers can thus tell a lost
  // session from a lost line.
  service_->revoke_sessions();
  auto revoked = run(verify_minutes_session(context_, *session));
  ASSERT_FALSE(revoked);
  EXPECT_EQ(revoked.error().code, "UNAUTHORIZED");
  service_->server().fail_next(testkit::Fault::drop());
  auto dropped = run(verify_minutes_session(context_, *session));
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().code, "MINUTES_NETWORK");
  EXPECT_TRUE(dropped.error().retryable);
}

// Resolution follows the usual rules for relative URLs: without a slash at its end the base loses
// its last segment, so "api" disappears from the second result.
TEST(MinutesUrl, PathsResolveAgainstTheBase) {
  EXPECT_EQ(*minutes_url("https://m.example/api/", "native/v1/session"),
            "https://m.example/api/native/v1/session");
  EXPECT_EQ(*minutes_url("https://m.example/api", "native/v1/session"),
            "https://m.example/native/v1/session");
  EXPECT_TRUE(minutes_url("not a url", "native/v1/session")
                  .error()
                  .text()
                  .starts_with("Minutes backend URL: "));
  EXPECT_EQ(*minutes_platform("tovra"), "tovra");
  EXPECT_FALSE(minutes_platform("Tovra"));
}

}  // namespace
}  // namespace minutes

namespace minutes {
namespace {

TEST(MinutesPlatform, AnUnsupportedPlatformIsShownShortAndClean) {
  EXPECT_TRUE(minutes_platform("wexel"));
  EXPECT_TRUE(minutes_platform("tovra"));
  // Ten mebibytes make sure the value has to be cut. The special characters are placed near the
  // start so that they fall in the part that is still shown.
  std::string huge(10 * 1024 * 1024, 'x');
  // The length is given because the literal holds a NUL, at which a plain C string would end.
  // Bytes 3 to 6 become "a", CR, LF and NUL; the next line puts the three UTF-8 bytes of one
  // character at 9 to 11.
  huge.replace(3, 4, std::string("a\r\n\0", 4));
  huge.replace(9, 3, "平");
  auto refused = minutes_platform(huge);
  ASSERT_FALSE(refused);
  const std::string text = refused.error().display();
  // The limit holds for the whole message, not just for the quoted value.
  EXPECT_LE(text.size(), 2048u);
  EXPECT_EQ(text.find_first_of(std::string("\r\n\0", 3)), std::string::npos);
  // Removing control characters must leave text beyond ASCII whole, and the ellipsis tells the
  // reader that the value was cut.
  EXPECT_NE(text.find("平"), std::string::npos);
  EXPECT_NE(text.find("…"), std::string::npos);
  // A short value is shown as it is.
  auto small = minutes_platform("teams");
  ASSERT_FALSE(small);
  EXPECT_NE(small.error().display().find("不支持的 workspace 平台：teams"), std::string::npos);
}

}  // namespace
}  // namespace minutes

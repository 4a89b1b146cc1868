// The token exchange's failures against the test homeserver: refusals, an unknown Matrix token,
// concurrent callers and a stalled exchange.
#include "platform_api/platform_fixture.hpp"

namespace matrix_core::testing {
namespace {

using testkit::Fault;

using Fixture = PlatformFixture;

// Every refused exchange is an error with the texts below, and nothing is cached.
TEST_F(Fixture, RefusedExchangesFailWithTheirTextsAndCacheNothing) {
  struct Case {
    const char* name;
    Fault fault;
    std::string expected;  // the display text starts with it
  };
  // The homeserver answers 200 in these cases, so the refusal comes from the client's own check of
  // the body.
  auto answer = [](std::string body) { return Fault::respond(200, std::move(body)); };
  // A base that the client accepts, so the lifetime of 0 is the only thing wrong in the first
  // case.
  const std::string good_base = platform_->api_base();
  // A lifetime of 0 can be read and is refused afterwards with its own text, while -1 already
  // fails the reading. Plain http is taken for a loopback host only; 127.example.com begins like a
  // loopback address but is a domain, so comparing prefixes would let it through. The oversized
  // answer of 1 << 20 = 1048576 bytes exceeds what the client reads for an exchange.
  std::vector<Case> cases = {
      {"no lifetime",
       answer(
           R"({"access_token":"t","token_type":"Bearer","expires_in":0,"organization_id":"o","api_base_url":")" +
           good_base + "\"}"),
       "matrix error: platform token response has no lifetime"},
      {"ftp base",
       answer(
           R"({"access_token":"t","token_type":"Bearer","expires_in":60,"organization_id":"o","api_base_url":"ftp://127.0.0.1/"})"),
       "matrix error: invalid platform API base URL"},
      {"http base off loopback",
       answer(
           R"({"access_token":"t","token_type":"Bearer","expires_in":60,"organization_id":"o","api_base_url":"http://platform.example/"})"),
       "matrix error: invalid platform API base URL"},
      {"http base on a domain that starts like a loopback address",
       answer(
           R"({"access_token":"t","token_type":"Bearer","expires_in":60,"organization_id":"o","api_base_url":"http://127.example.com/"})"),
       "matrix error: invalid platform API base URL"},
      {"base with a query",
       answer(
           R"({"access_token":"t","token_type":"Bearer","expires_in":60,"organization_id":"o","api_base_url":"https://platform.example/?a=1"})"),
       "matrix error: invalid platform API base URL"},
      {"no token type",
       answer(
           R"({"access_token":"t","expires_in":60,"organization_id":"o","api_base_url":"https://p.example/"})"),
       "matrix error: invalid platform token response: missing field `token_type`"},
      {"negative lifetime",
       answer(
           R"({"access_token":"t","token_type":"B","expires_in":-1,"organization_id":"o","api_base_url":"https://p.example/"})"),
       "matrix error: invalid platform token response: "},
      {"trailing text",
       answer(
           R"({"access_token":"t","token_type":"B","expires_in":5,"organization_id":"o","api_base_url":"https://p.example/"} x)"),
       "matrix error: invalid platform token response: "},
      {"server error", Fault::respond(500, "service down", "text/plain"),
       "matrix error: [500] service down"},
      {"oversized answer", Fault::huge(1 << 20),
       "matrix error: platform token request: matrix error: read authenticated response: "},
      {"no answer", Fault::drop(),
       "matrix error: platform token request: matrix error: platform token request: "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    hs_->fail("POST", "/kelvane/v1/platform-user-token", c.fault);
    auto got = access();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().display().starts_with(c.expected)) << got.error().display();
    // The later cases depend on this too: a stored session would spare the next access() its
    // exchange, and that case's fault would not be met.
    EXPECT_FALSE(store_->get(generation_, "wexel"));
  }
  // The array form of the five values reads as well.
  hs_->fail("POST", "/kelvane/v1/platform-user-token",
            answer(R"(["t-array","Bearer",60,"org-9",")" + good_base + "\"]"));
  // The array gives the values by position: token, type, lifetime, organisation and base.
  auto array_form = access();
  ASSERT_TRUE(array_form) << array_form.error().display();
  EXPECT_EQ(array_form->session.organization_id, "org-9");
}

TEST_F(Fixture, AnUnknownMatrixTokenIsRefreshedOnceForTheExchange) {
  hs_->expire_access_tokens(alice_);
  auto got = access();
  ASSERT_TRUE(got) << got.error().display();
  // The first exchange is turned down, the client refreshes the Matrix token, and the second
  // exchange succeeds.
  EXPECT_EQ(exchange_requests(), 2u);
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/refresh").size(), 1u);

  // A second unknown-token answer ends the exchange after that one refresh.
  hs_->clear_requests();
  // The 2 covers both exchanges, the one before and the one after the refresh. A third would be
  // answered normally, so the failure shows that the client stops there.
  hs_->fail_with_error("POST", "/kelvane/v1/platform-user-token", 401, "M_UNKNOWN_TOKEN",
                       "Unknown token", 2);
  // Asks for the other platform, since the wexel session cached above would be returned without an
  // exchange.
  auto refused = access("tovra");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().display().starts_with("matrix error: [401] "))
      << refused.error().display();
  EXPECT_EQ(exchange_requests(), 2u);
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/refresh").size(), 1u);
}

TEST_F(Fixture, AFailedMatrixRefreshIsReportedThroughTheExchangeText) {
  hs_->expire_access_tokens(alice_);
  // The expired token first draws a failed exchange, then this refusal ends the attempt. No second
  // exchange follows, hence the count of 1 below.
  hs_->fail("POST", "/_matrix/client/v3/refresh",
            Fault::respond(401, R"({"errcode":"M_UNKNOWN_TOKEN","error":"used"})"), 5);
  auto failed = access();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), CoreError::Kind::Matrix);
  // text() lacks the leading "matrix error: " that display() puts before it.
  EXPECT_TRUE(failed.error().text().starts_with(
      "platform token request: matrix error: refresh Matrix authentication: "))
      << failed.error().text();
  EXPECT_EQ(exchange_requests(), 1u);
  EXPECT_FALSE(store_->get(generation_, "wexel"));
}

TEST_F(Fixture, ConcurrentCallersShareOneExchange) {
  auto both = run([&]() -> base::Task<std::pair<bool, bool>> {
    auto executor = co_await asio::this_coro::executor;
    // Both tasks are spawned before either is joined. Joining the first before spawning the second
    // would only show that a cached session is reused.
    auto one = base::spawn(executor, api_->platform_access("wexel", false));
    auto two = base::spawn(executor, api_->platform_access("wexel", false));
    auto a = co_await one.join();
    auto b = co_await two.join();
    // Two layers have to hold: the join itself and the result of the access inside it.
    co_return std::pair{a && a->has_value(), b && b->has_value()};
  }());
  EXPECT_TRUE(both.first);
  EXPECT_TRUE(both.second);
  EXPECT_EQ(exchange_requests(), 1u);
}

TEST_F(Fixture, AStalledExchangeEndsAtItsTimeLimitAndFreesTheExchangeLock) {
  platform_api::PlatformClientOptions options;
  // Far shorter than the 5 s delay below, so the time limit ends the exchange before any answer
  // can.
  options.exchange_timeout = std::chrono::milliseconds(200);
  platform_api::PlatformClient quick(source_, *http_, store_, options);
  hs_->delay("POST", "/kelvane/v1/platform-user-token", std::chrono::seconds(5));
  auto stalled = run(quick.platform_access("wexel", false));
  ASSERT_FALSE(stalled);
  EXPECT_TRUE(stalled.error().display().starts_with(
      "matrix error: platform token request: matrix error: platform token request: "))
      << stalled.error().display();
  // The same client, but a platform without a session, so this call needs an exchange and its
  // lock. It could not succeed if the stalled call still held the lock.
  auto next = run(quick.platform_access("tovra", false));
  ASSERT_TRUE(next) << next.error().display();
}

}  // namespace
}  // namespace matrix_core::testing

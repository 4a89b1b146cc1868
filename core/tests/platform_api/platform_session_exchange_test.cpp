// The platform client against the test homeserver's token exchange: the session cache, refusals,
// refreshes and the exchange lock.
#include <fmt/format.h>
#include <httplib.h>

#include "matrix_core/client/platform_facade/platform_envelope.hpp"
#include "matrix_core/client/platform_facade/platform_profile.hpp"
#include "matrix_core/client/tasks_direct/task_counts.hpp"
#include "platform_api/platform_fixture.hpp"

namespace matrix_core::testing {
namespace {

using client::platform_facade::PlatformEnvelope;
using client::platform_facade::PlatformProfileEnvelope;
using client::tasks_direct::TaskCountsBody;
using platform_api::PlatformAccess;
using platform_api::PlatformOperation;
using platform_api::PlatformResult;
using testkit::Fault;

using Fixture = PlatformFixture;

// --- The token exchange and the session cache ----------------------------------------------

TEST_F(Fixture, ExchangeSendsTheMatrixTokenAndCachesTheSessionUntil30SecondsBeforeItsExpiry) {
  auto first = access();
  ASSERT_TRUE(first) << first.error().display();
  auto sent = hs_->requests_to("POST", "/kelvane/v1/platform-user-token");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + matrix_token());
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].body, R"({"force_refresh":false,"platform":"wexel"})");
  EXPECT_EQ(first->session.organization_id, "org-1");
  EXPECT_EQ(first->api_base.href(), platform_->api_base());

  clock_.advance(std::chrono::seconds(3600 - 31));
  auto cached = access();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->session.access_token, first->session.access_token);
  EXPECT_EQ(exchange_requests(), 1u);
  EXPECT_EQ(log_.count("platform session cache hit"), 1u);

  clock_.advance(std::chrono::seconds(2));  // 29 seconds left
  auto renewed = access();
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed->session.access_token, first->session.access_token);
  EXPECT_EQ(exchange_requests(), 2u);
}

TEST_F(Fixture, LifetimeIsCappedAtOneDayAndTheLogShowsWhatWasGranted) {
  platform_->set_next_expires_in(100'000);
  ASSERT_TRUE(access());
  EXPECT_EQ(log_.lines_with("platform session resolved").size(), 1u);
  EXPECT_NE(log_.lines_with("platform session resolved")[0].find("100000"), std::string::npos);
  clock_.advance(std::chrono::seconds(86'400 - 31));
  ASSERT_TRUE(access());
  EXPECT_EQ(exchange_requests(), 1u);
  clock_.advance(std::chrono::seconds(2));
  ASSERT_TRUE(access());
  EXPECT_EQ(exchange_requests(), 2u);
}

TEST_F(Fixture, ForceRefreshAndANewGenerationExchangeAgainAndPlatformsDoNotMix) {
  auto wexel = access("wexel");
  ASSERT_TRUE(wexel);
  auto forced = access("wexel", true);
  ASSERT_TRUE(forced);
  EXPECT_NE(forced->session.access_token, wexel->session.access_token);
  EXPECT_TRUE(platform_->exchanges().back().force_refresh);
  ASSERT_TRUE(access("tovra"));
  EXPECT_EQ(exchange_requests(), 3u);
  generation_ = 2;  // another account became active
  auto next = access("wexel");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->session.generation, 2u);
  EXPECT_EQ(exchange_requests(), 4u);
}

// Every refused exchange is an error with the texts below, and nothing is cached.
TEST_F(Fixture, RefusedExchangesFailWithTheirTextsAndCacheNothing) {
  struct Case {
    const char* name;
    Fault fault;
    std::string expected;  // the display text starts with it
  };
  auto answer = [](std::string body) { return Fault::respond(200, std::move(body)); };
  const std::string good_base = platform_->api_base();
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
      {"oversized answer", Fault::huge(1 << 20), "matrix error: platform token request: "},
      {"no answer", Fault::drop(), "matrix error: platform token request: "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    hs_->fail("POST", "/kelvane/v1/platform-user-token", c.fault);
    auto got = access();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().display().starts_with(c.expected)) << got.error().display();
    EXPECT_FALSE(store_->get(generation_, "wexel"));
  }
  // The array form of the five values reads as well.
  hs_->fail("POST", "/kelvane/v1/platform-user-token",
            answer(R"(["t-array","Bearer",60,"org-9",")" + good_base + "\"]"));
  auto array_form = access();
  ASSERT_TRUE(array_form) << array_form.error().display();
  EXPECT_EQ(array_form->session.organization_id, "org-9");
}

TEST_F(Fixture, AnUnknownMatrixTokenIsRefreshedOnceForTheExchange) {
  hs_->expire_access_tokens(alice_);
  auto got = access();
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(exchange_requests(), 2u);
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/refresh").size(), 1u);

  // A second unknown-token answer ends the exchange after that one refresh.
  hs_->clear_requests();
  hs_->fail_with_error("POST", "/kelvane/v1/platform-user-token", 401, "M_UNKNOWN_TOKEN",
                       "Unknown token", 2);
  auto refused = access("tovra");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().display().starts_with("matrix error: [401] "))
      << refused.error().display();
  EXPECT_EQ(exchange_requests(), 2u);
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/refresh").size(), 1u);
}

TEST_F(Fixture, ConcurrentCallersShareOneExchange) {
  auto both = run([&]() -> base::Task<std::pair<bool, bool>> {
    auto executor = co_await asio::this_coro::executor;
    auto one = base::spawn(executor, api_->platform_access("wexel", false));
    auto two = base::spawn(executor, api_->platform_access("wexel", false));
    auto a = co_await one.join();
    auto b = co_await two.join();
    co_return std::pair{a && a->has_value(), b && b->has_value()};
  }());
  EXPECT_TRUE(both.first);
  EXPECT_TRUE(both.second);
  EXPECT_EQ(exchange_requests(), 1u);
}

TEST_F(Fixture, AStalledExchangeEndsAtItsTimeLimitAndFreesTheExchangeLock) {
  platform_api::PlatformClientOptions options;
  options.exchange_timeout = std::chrono::milliseconds(200);
  platform_api::PlatformClient quick(source_, *http_, store_, options);
  hs_->delay("POST", "/kelvane/v1/platform-user-token", std::chrono::seconds(5));
  auto stalled = run(quick.platform_access("wexel", false));
  ASSERT_FALSE(stalled);
  EXPECT_TRUE(stalled.error().display().starts_with("matrix error: platform token request: "))
      << stalled.error().display();
  auto next = run(quick.platform_access("tovra", false));
  ASSERT_TRUE(next) << next.error().display();
}

// --- One retry after a rejected platform token ----------------------------------------------

}  // namespace
}  // namespace matrix_core::testing

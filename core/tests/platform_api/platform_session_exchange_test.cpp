// The platform client against the test homeserver's token exchange: the session cache, its
// lifetime, forced refreshes and account generations.
#include "platform_api/platform_fixture.hpp"

namespace matrix_core::testing {
namespace {

using Fixture = PlatformFixture;

// --- The token exchange and the session cache ----------------------------------------------

TEST_F(Fixture, ExchangeSendsTheMatrixTokenAndCachesTheSessionUntil30SecondsBeforeItsExpiry) {
  // The cache starts empty, so this call has to go to the homeserver; the one recorded request
  // then shows exactly what was sent.
  auto first = access();
  ASSERT_TRUE(first) << first.error().display();
  auto sent = hs_->requests_to("POST", "/kelvane/v1/platform-user-token");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + matrix_token());
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].body, R"({"force_refresh":false,"platform":"wexel"})");
  EXPECT_EQ(first->session.organization_id, "org-1");
  EXPECT_EQ(first->api_base.href(), platform_->api_base());

  // The session lasts 3600 seconds, so this leaves 31, just over the 30-second margin: the second
  // access is a cache hit. The two further seconds below leave 29 and force a new exchange.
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
  // More than the 86,400 seconds a session may be kept. The log must still show the 100000 the
  // server granted, not the capped value.
  platform_->set_next_expires_in(100'000);
  ASSERT_TRUE(access());
  EXPECT_EQ(log_.lines_with("platform session resolved").size(), 1u);
  EXPECT_NE(log_.lines_with("platform session resolved")[0].find("100000"), std::string::npos);
  // Leaves 31 seconds of the capped day. Without the cap over 13,000 seconds would remain, and the
  // access two seconds later would still be a cache hit.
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
  // The cached session is still fresh here, so only the force flag can cause this second exchange.
  auto forced = access("wexel", true);
  ASSERT_TRUE(forced);
  EXPECT_NE(forced->session.access_token, wexel->session.access_token);
  EXPECT_TRUE(platform_->exchanges().back().force_refresh);
  ASSERT_TRUE(access("tovra"));
  EXPECT_EQ(exchange_requests(), 3u);
  // The clock has not moved, so the fourth exchange comes from the generation alone, not from an
  // expiry.
  generation_ = 2;  // another account became active
  auto next = access("wexel");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->session.generation, 2u);
  EXPECT_EQ(exchange_requests(), 4u);
}

}  // namespace
}  // namespace matrix_core::testing

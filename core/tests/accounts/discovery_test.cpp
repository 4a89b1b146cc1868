// Homeserver discovery before a sign-in, against the test homeserver.

#include "matrix_core/accounts/discovery.hpp"

#include "accounts/accounts_fixture.hpp"

namespace matrix_core::accounts::testing {
namespace {

TEST_F(AccountsFixture, DiscoveryResolvesTheHomeserverAndReportsSingleSignOn) {
  auto found = run(discover_homeserver(*core_, "  " + hs_->base_url() + " "));
  ASSERT_TRUE(found) << found.error().display();
  EXPECT_EQ(found->homeserver, hs_->base_url());
  EXPECT_TRUE(found->supports_sso);
  // The test homeserver publishes no application configuration: the empty one, not an error.
  EXPECT_FALSE(found->config.meeting);
  EXPECT_TRUE(found->config.bridges.empty());
  EXPECT_EQ(hs_->requests_to("GET", "/\\.well-known/tamsi-messenger/config").size(), 1u);

  // Login flows that cannot be read do not fail the discovery.
  hs_->fail_with_error("GET", "/_matrix/client/v3/login", 500, "M_UNKNOWN", "down");
  auto without_flows = run(discover_homeserver(*core_, hs_->base_url()));
  ASSERT_TRUE(without_flows) << without_flows.error().display();
  EXPECT_FALSE(without_flows->supports_sso);

  auto blank = run(discover_homeserver(*core_, "   "));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().display(), "invalid argument: homeserver is required");
}

TEST(HomeserverInput, BareNamesBecomeHttpsAndAddressesStay) {
  EXPECT_EQ(normalize_homeserver_input(" example.org "), "https://example.org");
  EXPECT_EQ(normalize_homeserver_input("http://127.0.0.1:8008"), "http://127.0.0.1:8008");
  EXPECT_TRUE(same_homeserver("https://hs.example/", "https://hs.example"));
  EXPECT_FALSE(same_homeserver("https://hs.example", "https://hs.example:8448"));
}

}  // namespace
}  // namespace matrix_core::accounts::testing

// Homeserver discovery before a sign-in, against the test homeserver.

#include "matrix_core/accounts/discovery.hpp"

#include "accounts/accounts_fixture.hpp"
#include "base/json/value.hpp"
#include "matrix_core/accounts/auth_helpers.hpp"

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

TEST(PreviousLogin, OnlyAWholeUserSessionNamesTheAccount) {
  auto json = [](std::string_view text) { return *base::json::parse(text); };
  struct Case {
    std::optional<std::string> matrix;
    std::optional<std::string> oauth;
    std::optional<std::string> user;
  };
  const std::string whole =
      R"({"user_id":"@a:hs.example","device_id":"D","access_token":"t","refresh_token":null})";
  const Case cases[] = {
      {whole, std::nullopt, "@a:hs.example"},
      {std::nullopt, R"({"user":)" + whole + "}", "@a:hs.example"},
      {R"({"user_id":"@a:hs.example","device_id":"D"})", std::nullopt, std::nullopt},
      {R"({"user_id":"a","device_id":"D","access_token":"t"})", std::nullopt, std::nullopt},
      {R"({"user_id":"@a:hs.example","device_id":"D","access_token":"t","refresh_token":1})",
       std::nullopt, std::nullopt},
      // A native value that cannot be read is not passed over for the OAuth one.
      {R"({"user_id":"@a:hs.example"})", R"({"user":)" + whole + "}", std::nullopt},
  };
  for (const auto& c : cases) {
    session::StoredSession stored;
    if (c.matrix) stored.matrix_session_json = json(*c.matrix);
    if (c.oauth) stored.oauth_session_json = json(*c.oauth);
    auto got = previous_login(stored);
    EXPECT_EQ(got.user_id, c.user) << c.matrix.value_or("") << c.oauth.value_or("");
    EXPECT_EQ(got.device_id.has_value(), c.user.has_value());
  }
}

}  // namespace
}  // namespace matrix_core::accounts::testing

/*
 * Calls the account helpers directly with literal input, without a server, client or shared
 * fixture, so the tests do not depend on each other or on their order. The two single sign-on
 * tests cover both ends of one step: taking the session out of the homeserver's reply, and
 * building the address that carries it. The other two check how a saved session and account record
 * are turned into a store configuration and a login state.
 */
#include "matrix_core/client/account_helpers/account_helpers.hpp"

#include <gtest/gtest.h>

namespace matrix_core {
namespace {

// Both trailing slashes of the homeserver go, so the path starts with exactly one. In the session
// the space becomes %20 and the slash %2F, while `-._~`, letters and digits stay as they are.
TEST(SsoHelpers, TheFallbackAddressEncodesTheSession) {
  EXPECT_EQ(sso_fallback_url("https://hs.example//", "a b/c-._~Z9"),
            "https://hs.example/_matrix/client/v3/auth/m.login.sso/fallback/web?session="
            "a%20b%2Fc-._~Z9");
}

// A flow qualifies when single sign-on is all that remains after the completed stages are taken
// away. In the second case password and SSO minus the completed password leaves SSO, so "s2" is
// returned. An empty flow has nothing left either, but does not count. A suitable flow without a
// session is an error of its own.
TEST(SsoHelpers, TheFirstFlowNeedingOnlySingleSignOnGivesTheSession) {
  struct Case {
    const char* name;
    const char* response;
    const char* expected;  // the session, or the error's display text
  } cases[] = {
      {"sso after password", R"({"session":"s1","flows":[{"stages":["m.login.password"]},
          {"stages":["m.login.sso"]}]})",
       "s1"},
      {"password completed", R"({"session":"s2","completed":["m.login.password"],
          "flows":[{"stages":["m.login.password","m.login.sso"]}]})",
       "s2"},
      {"empty flow skipped",
       R"({"session":"s3","flows":[{"stages":[]},{"stages":["m.login.sso"]}]})", "s3"},
      {"password only", R"({"session":"s","flows":[{"stages":["m.login.password"]}]})",
       "matrix error: the homeserver does not offer a supported SSO authentication flow"},
      {"no session", R"({"flows":[{"stages":["m.login.sso"]}]})",
       "matrix error: the homeserver omitted the UIAA session"},
  };
  for (const auto& c : cases) {
    auto session = sso_session_for_device_logout(*base::json::parse(c.response));
    // Success and failure become one string, so a row states its outcome in a single column.
    std::string got = session ? *session : session.error().display();
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(StoreConfig, UsesTheDesktopKeyWhenGivenAndThePassphraseOtherwise) {
  session::ClientSession s;
  s.db_path = "/data/accounts/x/store";
  s.passphrase = "secret";
  auto by_passphrase = sqlite_store_config(s, std::nullopt);
  EXPECT_EQ(by_passphrase.db_path, s.db_path);
  EXPECT_EQ(by_passphrase.max_connections, 4u);
  ASSERT_TRUE(std::holds_alternative<mxc::store::Passphrase>(by_passphrase.secret));
  EXPECT_EQ(std::get<mxc::store::Passphrase>(by_passphrase.secret).text, "secret");
  std::array<std::uint8_t, 32> key{};
  key[0] = 7;
  // The passphrase is still set on `s` here, so this shows that a given key takes precedence over
  // it.
  auto by_key = sqlite_store_config(s, key);
  ASSERT_TRUE(std::holds_alternative<mxc::store::RawKey>(by_key.secret));
  EXPECT_EQ(std::get<mxc::store::RawKey>(by_key.secret).bytes, key);
}

// The session flag is passed straight through, and the record supplies just the name and the
// picture. Without a record both stay empty; with one they are shown even when there is no
// session.
TEST(CachedLoginState, ShowsTheSavedProfileWithoutAnEmail) {
  auto bare = cached_login_state_from_account(true, "@a:x", "https://x", std::nullopt);
  EXPECT_EQ(bare, (LoginStateDto{.has_session = true,
                                 .user_id = "@a:x",
                                 .display_name = {},
                                 .email = {},
                                 .avatar_url = {},
                                 .homeserver = "https://x"}));
  account::AccountRecord record;
  record.display_name = "Alice";
  record.avatar_url = "mxc://x/a";
  auto saved = cached_login_state_from_account(false, "@a:x", "https://x", record);
  EXPECT_EQ(saved.display_name, "Alice");
  EXPECT_EQ(saved.avatar_url, "mxc://x/a");
  EXPECT_FALSE(saved.email);
  EXPECT_FALSE(saved.has_session);
}

}  // namespace
}  // namespace matrix_core

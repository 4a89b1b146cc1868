// The small pieces the account flows share: the settings of an account's client stores and the
// login state shown from the saved record before the client has fetched the current profile.

#include "matrix_core/accounts/account_helpers.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "matrix_core/accounts/store_config.hpp"

namespace matrix_core::accounts {
namespace {

// The passphrase is always set, so the tests can tell whether a given key really takes its place.
session::ClientSession stored_session() {
  return session::ClientSession{.homeserver = "https://hs.example",
                                .db_path = "/accounts/a1/store",
                                .passphrase = "older passphrase",
                                .sso_logout_url = std::nullopt};
}

// The secret is a variant, so get_if tells which kind was chosen and gives null for the other one.
// The ASSERT has to stop the test before the pointer is read.
TEST(SqliteStoreConfig, WithoutAKeyTheStoresOpenWithTheSessionPassphrase) {
  auto config = sqlite_store_config(stored_session(), std::nullopt);
  EXPECT_EQ(config.folder, std::filesystem::path("/accounts/a1/store"));
  const auto* passphrase = std::get_if<mxc::store::Passphrase>(&config.secret);
  ASSERT_NE(passphrase, nullptr);
  EXPECT_EQ(passphrase->text, "older passphrase");
  EXPECT_TRUE(config.set_aside.empty());
}

TEST(SqliteStoreConfig, AGivenKeyIsTheSecretAndThePassphraseIsIgnored) {
  mxc::Key32 key{};
  // Byte i holds i + 1, so the first is 1 and the second 2. A key that was left zeroed, shortened
  // or reordered would not compare equal.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i + 1);
  auto config = sqlite_store_config(stored_session(), key);
  EXPECT_EQ(config.folder, std::filesystem::path("/accounts/a1/store"));
  const auto* raw = std::get_if<mxc::store::RawKey>(&config.secret);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->bytes, key);
}

// The whole struct is compared, so a field filled in without a record to take it from fails the
// test too.
TEST(CachedLoginState, WithoutARecordOnlyTheSessionUserAndHomeserverAreSet) {
  auto state =
      cached_login_state_from_account(true, "@a:hs.example", "https://hs.example", std::nullopt);
  EXPECT_EQ(state, (LoginStateDto{.has_session = true,
                                  .user_id = "@a:hs.example",
                                  .display_name = std::nullopt,
                                  .email = std::nullopt,
                                  .avatar_url = std::nullopt,
                                  .homeserver = "https://hs.example"}));
}

// The record has no email field, so the state has none until the profile is fetched. Session flag
// and homeserver come from the arguments: the record says hs.example and is active, but the result
// keeps other.example and has_session = false.
TEST(CachedLoginState, TheRecordGivesItsSavedNameAndAvatarButNoEmail) {
  account::AccountSummary record{.id = "a1",
                                 .user_id = "@a:hs.example",
                                 .homeserver = "https://hs.example",
                                 .display_name = "Alice",
                                 .avatar_url = "/media/alice.png",
                                 .is_active = true};
  auto state =
      cached_login_state_from_account(false, "@a:hs.example", "https://other.example", record);
  EXPECT_EQ(state, (LoginStateDto{.has_session = false,
                                  .user_id = "@a:hs.example",
                                  .display_name = "Alice",
                                  .email = std::nullopt,
                                  .avatar_url = "/media/alice.png",
                                  .homeserver = "https://other.example"}));
}

}  // namespace
}  // namespace matrix_core::accounts

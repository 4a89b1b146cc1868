/*
 * Checks how the core sets up its data folder and manages account folders. At startup it reads the
 * registry, selects the folder of the active account and removes what the registry does not list.
 * A login then either reuses that folder or gets a pending one, which a cleanup guard deletes at
 * the end of its scope unless the account was activated in the meantime. The tests look at the
 * folders on disk as well as at the returned values.
 */
#include "matrix_core/client/core/matrix_core.hpp"

#include <gtest/gtest.h>

#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "client/testing/core_fixture.hpp"
#include "matrix_core/account/account_registry.hpp"
#include "matrix_core/account/atomic_json.hpp"
#include "matrix_core/client/core/error_chain.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core {
namespace {

using testing::CoreFixture;
using testing::eventually;

// The first id is entered in the registry, while the second gets only a folder, which makes it an
// orphan.
constexpr const char* kActive = "11111111-1111-4111-8111-111111111111";
constexpr const char* kOrphan = "22222222-2222-4222-8222-222222222222";

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class MatrixCoreTest : public CoreFixture {};


TEST_F(MatrixCoreTest, AnEmptyDataFolderGivesAnEmptyRegistryAndTheDataFolderItself) {
  EXPECT_TRUE(std::filesystem::is_directory(data_ / "accounts"));
  // With no account selected, the data folder itself serves in place of an account folder.
  EXPECT_EQ(*core_->data_dir(), data_);
  EXPECT_EQ(*core_->active_media_store_root(), data_ / "media-store");
  EXPECT_TRUE(core_->accounts()->empty());
  EXPECT_EQ(*core_->auto_accept_contact_invites(), false);
  // Without an active account the registry refuses the change.
  auto set = core_->set_auto_accept_contact_invites(false);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().kind(), CoreError::Kind::NotLoggedIn);
}

TEST_F(MatrixCoreTest, ARegistryWithAnActiveAccountSelectsItsFolderAndPrunesOrphans) {
  // The fixture's core already uses data_, so this test works in a sibling folder, emptied first
  // in case an earlier run left something there.
  auto other = data_.string() + "-registry";
  std::filesystem::remove_all(other);
  std::filesystem::create_directories(std::filesystem::path(other) / "accounts" / kActive);
  std::filesystem::create_directories(std::filesystem::path(other) / "accounts" / kOrphan);
  // The registry has to be on disk before the core is built, because the folder selection and the
  // pruning checked below happen during construction.
  account::AccountRegistry registry;
  registry.active_account_id = kActive;
  registry.accounts.push_back({.id = kActive,
                               .user_id = "@alice:localhost",
                               .homeserver = hs_->base_url(),
                               .display_name = std::nullopt,
                               .avatar_url = "mxc://localhost/alice",
                               .auto_accept_contact_invites = false});
  ASSERT_TRUE(account::write_json_atomically(std::filesystem::path(other) / "accounts.json",
                                             "account registry",
                                             account::serialize_registry(registry)));
  ASSERT_TRUE(
      base::fs::write_atomic(std::filesystem::path(other) / "account-migration.json", "{}"));

  auto core = MatrixCore::new_managed_for_desktop(
      other, sink_, "Tovra Desktop",
      CoreEnvironment{.executor = rt_.executor(), .clock = &clock_, .secrets = nullptr});
  ASSERT_TRUE(core) << core.error().display();
  EXPECT_EQ(*core->data_dir(), std::filesystem::path(other) / "accounts" / kActive);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(other) / "accounts" / kOrphan));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(other) / "account-migration.json"));
  EXPECT_EQ(*core->auto_accept_contact_invites(), false);
  ASSERT_TRUE(core->set_auto_accept_contact_invites(true));
  EXPECT_EQ(*core->auto_accept_contact_invites(), true);
  EXPECT_EQ(core->cached_account_avatar_url(std::string(kActive)), "mxc://localhost/alice");
  // Neither a missing id nor an id outside the registry falls back to the active account's avatar.
  EXPECT_EQ(core->cached_account_avatar_url(std::nullopt), std::nullopt);
  EXPECT_EQ(core->cached_account_avatar_url(std::string(kOrphan)), std::nullopt);

  // Re-login of the active account reuses its folder; a signed-in client or a new account gets
  // a pending folder of its own.
  auto relogin = core->prepare_login_account(false, false);
  ASSERT_TRUE(relogin);
  EXPECT_FALSE(relogin->pending);
  EXPECT_EQ(relogin->data_dir, std::filesystem::path(other) / "accounts" / kActive);
  // Either flag alone is enough for a new folder: a client that is signed in, or a request for a
  // fresh account.
  for (auto [signed_in, fresh] : {std::pair{true, false}, std::pair{false, true}}) {
    auto prepared = core->prepare_login_account(signed_in, fresh);
    ASSERT_TRUE(prepared);
    ASSERT_TRUE(prepared->pending);
    // The pending pair holds the new account id first and its folder second.
    EXPECT_NE(prepared->pending->first, kActive);
    EXPECT_EQ(prepared->data_dir, prepared->pending->second);
    EXPECT_TRUE(std::filesystem::is_directory(prepared->data_dir));
    { auto guard = core->pending_account_cleanup(prepared->pending); }
    // The guard's scope has ended without an activation, so its destructor has removed the folder.
    EXPECT_FALSE(std::filesystem::exists(prepared->data_dir));
  }
  std::filesystem::remove_all(other);
}

TEST_F(MatrixCoreTest, ACleanupGuardKeepsTheFolderOfACommittedLogin) {
  auto prepared = core_->prepare_login_account(false, true);
  ASSERT_TRUE(prepared && prepared->pending);
  auto [id, folder] = *prepared->pending;
  {
    // The account is activated while the guard is alive. When the scope ends, the guard has to
    // notice this and leave the folder, or a finished login would lose its data.
    auto guard = core_->pending_account_cleanup(prepared->pending);
    ASSERT_TRUE(core_->account_store()->with([&](account::AccountStore& store) {
      return store.activate_new_account(id, "@alice:localhost", hs_->base_url());
    }));
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(core_->accounts()->size(), 1u);

  // A folder that is already gone is no failure.
  auto second = core_->prepare_login_account(true, false);
  ASSERT_TRUE(second && second->pending);
  std::filesystem::remove_all(second->pending->second);
  { auto guard = core_->pending_account_cleanup(second->pending); }
  EXPECT_FALSE(std::filesystem::exists(second->pending->second));
}



}  // namespace
}  // namespace matrix_core

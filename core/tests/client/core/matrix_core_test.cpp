#include "matrix_core/client/core/matrix_core.hpp"

#include <gtest/gtest.h>

#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "client/testing/core_fixture.hpp"
#include "matrix_core/account/account_registry.hpp"
#include "matrix_core/account/atomic_json.hpp"
#include "matrix_core/client/core/error_chain.hpp"

namespace matrix_core {
namespace {

using testing::CoreFixture;
using testing::eventually;

constexpr const char* kActive = "11111111-1111-4111-8111-111111111111";
constexpr const char* kOrphan = "22222222-2222-4222-8222-222222222222";

class MatrixCoreTest : public CoreFixture {};

std::optional<base::json::Value> saved_matrix_session(const std::filesystem::path& folder) {
  auto loaded = session::load_session(folder);
  if (!loaded || !*loaded) return std::nullopt;
  return (*loaded)->matrix_session_json;
}

TEST_F(MatrixCoreTest, AnEmptyDataFolderGivesAnEmptyRegistryAndTheDataFolderItself) {
  EXPECT_TRUE(std::filesystem::is_directory(data_ / "accounts"));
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
  auto other = data_.string() + "-registry";
  std::filesystem::remove_all(other);
  std::filesystem::create_directories(std::filesystem::path(other) / "accounts" / kActive);
  std::filesystem::create_directories(std::filesystem::path(other) / "accounts" / kOrphan);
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
  EXPECT_EQ(core->cached_account_avatar_url(std::nullopt), std::nullopt);
  EXPECT_EQ(core->cached_account_avatar_url(std::string(kOrphan)), std::nullopt);

  // Re-login of the active account reuses its folder; a signed-in client or a new account gets
  // a pending folder of its own.
  auto relogin = core->prepare_login_account(false, false);
  ASSERT_TRUE(relogin);
  EXPECT_FALSE(relogin->pending);
  EXPECT_EQ(relogin->data_dir, std::filesystem::path(other) / "accounts" / kActive);
  for (auto [signed_in, fresh] : {std::pair{true, false}, std::pair{false, true}}) {
    auto prepared = core->prepare_login_account(signed_in, fresh);
    ASSERT_TRUE(prepared);
    ASSERT_TRUE(prepared->pending);
    EXPECT_NE(prepared->pending->first, kActive);
    EXPECT_EQ(prepared->data_dir, prepared->pending->second);
    EXPECT_TRUE(std::filesystem::is_directory(prepared->data_dir));
    { auto guard = core->pending_account_cleanup(prepared->pending); }
    EXPECT_FALSE(std::filesystem::exists(prepared->data_dir));
  }
  std::filesystem::remove_all(other);
}

TEST_F(MatrixCoreTest, ACleanupGuardKeepsTheFolderOfACommittedLogin) {
  auto prepared = core_->prepare_login_account(false, true);
  ASSERT_TRUE(prepared && prepared->pending);
  auto [id, folder] = *prepared->pending;
  {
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

TEST_F(MatrixCoreTest, RefreshedTokensAreWrittenToTheSessionFile) {
  auto client = login("alice", "pw-a");
  ASSERT_TRUE(client);
  auto folder = data_ / "accounts" / "acct";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(core_->set_data_dir(folder));
  session::ClientSession client_session{.homeserver = hs_->base_url(),
                                        .db_path = folder / "store",
                                        .passphrase = "store secret",
                                        .sso_logout_url = "https://idp.example/logout"};
  ASSERT_TRUE(save_client_session(folder, *client, client_session, secrets_.get()));
  auto first = saved_matrix_session(folder);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->find("refresh_token"));
  EXPECT_EQ(*core_->sso_logout_url(), "https://idp.example/logout");
  // The passphrase went to the secret store, not into the file.
  EXPECT_EQ(base::fs::read_file(folder / "session.json")->find("store secret"), std::string::npos);

  auto listener = core_->spawn_session_change_persistence(client, client_session);
  hs_->expire_access_tokens(*client->user_id());
  ASSERT_TRUE(run(client->whoami())) << "the client refreshes and repeats the request";
  ASSERT_TRUE(eventually([&] {
    auto now = saved_matrix_session(folder);
    return now && *now->find("access_token") != *first->find("access_token");
  }));
  EXPECT_EQ(*saved_matrix_session(folder)->find("access_token")->as_string(),
            client->session()->access_token);
  listener.abort();
}

TEST_F(MatrixCoreTest, TheSaveHookWritesTheSessionTheLibraryHandsOver) {
  auto client = login("alice", "pw-a");
  ASSERT_TRUE(client);
  auto folder = data_ / "accounts" / "hooked";
  std::filesystem::create_directories(folder);
  session::ClientSession client_session{.homeserver = hs_->base_url(),
                                        .db_path = folder / "store",
                                        .passphrase = "p",
                                        .sso_logout_url = std::nullopt};
  ASSERT_TRUE(core_->install_session_callbacks(client, client_session, folder));
  hs_->expire_access_tokens(*client->user_id());
  ASSERT_TRUE(run(client->whoami()));
  auto saved = saved_matrix_session(folder);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved->find("access_token")->as_string(), client->session()->access_token);
  EXPECT_EQ(*saved->find("device_id")->as_string(), client->session()->device_id);
}

TEST_F(MatrixCoreTest, ASessionWithoutRefreshTokenIsSavedWithoutTheKey) {
  auto client = login("bob", "pw-b", /*refresh_token=*/false);
  ASSERT_TRUE(client);
  auto folder = data_ / "accounts" / "plain";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(save_client_session(folder, *client,
                                  {.homeserver = hs_->base_url(),
                                   .db_path = folder / "store",
                                   .passphrase = "p",
                                   .sso_logout_url = std::nullopt},
                                  nullptr));
  auto saved = saved_matrix_session(folder);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->find("refresh_token"), nullptr);
  EXPECT_EQ(*saved->find("user_id")->as_string(), "@bob:localhost");
  // No session file in the active folder: no logout address, and no error.
  ASSERT_TRUE(core_->set_data_dir(data_ / "accounts" / "none"));
  EXPECT_EQ(*core_->sso_logout_url(), std::nullopt);
}

TEST_F(MatrixCoreTest, EndingAnInvalidSessionStopsTheAccountAndRaisesTheGeneration) {
  auto client = login("alice", "pw-a");
  AccountTaskSupervisor supervisor(rt_.executor());
  auto never = [](base::Clock& clock) -> base::Task<void> {
    co_await clock.sleep_for(std::chrono::hours(1));
  };
  ASSERT_TRUE(supervisor.spawn(never(clock_)));
  core_->task_supervisor()->with([&](auto& slot) { slot = supervisor; });
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->client = client;
    inner->sync_generation = 4;
  }());
  run(core_->end_invalid_session());
  EXPECT_TRUE(supervisor.is_shut_down());
  EXPECT_TRUE(eventually([&] { return supervisor.live_tasks() == 0; }));
  EXPECT_FALSE(supervisor.spawn(never(clock_))) << "a shut-down supervisor runs nothing";
  EXPECT_FALSE(core_->task_supervisor()->with([](auto& slot) { return slot.has_value(); }));
  auto active = run(core_->active_client());
  ASSERT_FALSE(active);
  EXPECT_EQ(active.error().kind(), CoreError::Kind::NotLoggedIn);
  EXPECT_EQ(run([&]() -> base::Task<std::uint64_t> {
              auto inner = co_await core_->lock_inner();
              co_return inner->sync_generation;
            }()),
            5u);
}

TEST_F(MatrixCoreTest, ReauthorisationIsSignalledAtMostOncePerThirtySeconds) {
  auto conflict =
      mxc::Error::from_http_status("GET /corvid-gate/v1/me", 409, R"({"error":"reauth_required"})");
  auto other_conflict =
      mxc::Error::from_http_status("GET /corvid-gate/v1/me", 409, R"({"error":"conflict"})");
  auto forbidden =
      mxc::Error::from_http_status("GET /corvid-gate/v1/me", 403, R"({"error":"reauth_required"})");
  // A wall time of its own: the spacing is process-wide.
  clock_.set_wall_now(std::chrono::sys_days(std::chrono::year(2031) / 3 / 1));
  core_->note_upstream_session_rejection(other_conflict);
  core_->note_upstream_session_rejection(forbidden);
  EXPECT_EQ(sink_->count("upstream_session_reauth_required"), 0u);
  core_->note_upstream_session_rejection(conflict);
  EXPECT_EQ(sink_->count("upstream_session_reauth_required"), 1u);
  clock_.advance(std::chrono::seconds(10));
  core_->note_upstream_session_rejection(conflict);
  EXPECT_EQ(sink_->count("upstream_session_reauth_required"), 1u);
  clock_.advance(std::chrono::seconds(25));
  core_->note_upstream_session_rejection(conflict);
  EXPECT_EQ(sink_->count("upstream_session_reauth_required"), 2u);
}

mxc::Error chain_of(std::size_t n) {
  mxc::Error e = mxc::Error::make(mxc::ErrorKind::Http, "level " + std::to_string(n));
  for (std::size_t i = n - 1; i >= 1; --i) {
    e = mxc::Error::wrap(mxc::ErrorKind::Http, "level " + std::to_string(i), e);
  }
  return e;
}

TEST(ErrorChainTest, SixteenTextsAtMostThenTheTruncationMark) {
  struct Case {
    std::size_t levels;
    std::size_t texts;
    bool truncated;
  };
  for (auto c : {Case{1, 1, false}, Case{15, 15, false}, Case{16, 17, true}, Case{40, 17, true}}) {
    auto texts = error_chain(chain_of(c.levels));
    ASSERT_EQ(texts.size(), c.texts) << c.levels;
    EXPECT_EQ(texts.front(), "level 1");
    EXPECT_EQ(texts.back() == "error chain truncated", c.truncated) << c.levels;
  }
  EXPECT_EQ(error_chain_field(mxc::Error::wrap(mxc::ErrorKind::Http, "a \"b\"",
                                               mxc::Error::make(mxc::ErrorKind::Http, "c"))),
            R"(["a \"b\"", "c"])");
}

TEST(ErrorChainTest, SyncStatusAndInvalidSessionByKindAndText) {
  auto http = [](int status, std::string errcode) {
    return mxc::Error::from_http_status("GET /sync", status,
                                        R"({"errcode":")" + errcode + R"(","error":"x"})");
  };
  mxc::Error timeout = mxc::Error::make(mxc::ErrorKind::Transport, "GET /sync: timed out");
  timeout.transport = mxc::TransportKind::Timeout;
  mxc::Error connect = mxc::Error::wrap(mxc::ErrorKind::Transport, "GET /sync", [] {
    auto e = mxc::Error::make(mxc::ErrorKind::Transport, "could not reach the server");
    e.transport = mxc::TransportKind::Connect;
    return e;
  }());
  auto refused = mxc::Error::wrap(mxc::ErrorKind::RefreshFailed, "refreshing failed",
                                  http(401, "M_UNKNOWN_TOKEN"));
  auto refused_403 = mxc::Error::wrap(mxc::ErrorKind::RefreshFailed, "refreshing failed",
                                      http(403, "M_FORBIDDEN"));
  auto refresh_down =
      mxc::Error::wrap(mxc::ErrorKind::RefreshFailed, "refreshing failed", http(502, "M_UNKNOWN"));
  auto no_refresh =
      mxc::Error::make(mxc::ErrorKind::NoRefreshToken, "the session has no refresh token");
  struct Case {
    const char* name;
    mxc::Error error;
    SyncStatus status;
    bool invalid;
  };
  std::vector<Case> cases = {
      {"time-out", timeout, SyncStatus::Offline, false},
      {"connect", connect, SyncStatus::Offline, false},
      {"text", mxc::Error::make(mxc::ErrorKind::Transport, "Connection REFUSED by peer"),
       SyncStatus::Offline, false},
      {"dns", mxc::Error::make(mxc::ErrorKind::Transport, "DNS lookup failed"), SyncStatus::Offline,
       false},
      {"500", http(500, "M_UNKNOWN"), SyncStatus::Error, false},
      {"401 on sync", http(401, "M_UNKNOWN_TOKEN"), SyncStatus::Error, false},
      {"refresh refused", refused, SyncStatus::Error, true},
      {"refresh forbidden", refused_403, SyncStatus::Error, true},
      {"refresh endpoint down", refresh_down, SyncStatus::Error, false},
      {"no refresh token", no_refresh, SyncStatus::Error, true},
      {"invalid grant", mxc::Error::make(mxc::ErrorKind::InvalidGrant, "invalid_grant"),
       SyncStatus::Error, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sync_status_for_error(c.error), c.status) << c.name;
    EXPECT_EQ(is_invalid_session(c.error), c.invalid) << c.name;
  }
}

TEST(ErrorChainTest, LogoutErrorsOfADeadTokenAreIgnorable) {
  struct Case {
    mxc::Error error;
    bool ignorable;
  };
  std::vector<Case> cases = {
      {mxc::Error::wrap(mxc::ErrorKind::Http, "logout failed",
                        mxc::Error::make(mxc::ErrorKind::Http, "Token Is Not Active")),
       true},
      {mxc::Error::from_http_status("POST /logout", 401,
                                    R"({"errcode":"M_UNKNOWN_TOKEN","error":"nope"})"),
       true},
      {mxc::Error::make(mxc::ErrorKind::InvalidGrant, "authorisation server said invalid_grant"),
       true},
      {mxc::Error::make(mxc::ErrorKind::Transport, "unknown_token in a cause"), true},
      {mxc::Error::from_http_status("POST /logout", 500, R"({"errcode":"M_UNKNOWN"})"), false},
      {mxc::Error::make(mxc::ErrorKind::Transport, "connection reset"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_ignorable_logout_error(c.error), c.ignorable) << c.error.full_message();
  }
}

}  // namespace
}  // namespace matrix_core

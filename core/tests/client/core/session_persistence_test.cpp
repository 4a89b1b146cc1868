/*
 * Follows a session from login to disk and back, and then to its end. A login is saved in an
 * account folder; when the access token expires, the next request refreshes it and either a
 * background listener or a save hook writes the new tokens. Native and OAuth sessions are kept in
 * separate fields of the saved session, and a restart must restore the form that was saved. The
 * last tests end an invalid session, which stops tasks, closes client stores and raises the sync
 * generation, and check how often a required reauthorisation is signalled.
 */
#include <gtest/gtest.h>

#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "client/testing/core_fixture.hpp"
#include "client/testing/log_capture.hpp"
#include "matrix_core/account/account_registry.hpp"
#include "matrix_core/account/atomic_json.hpp"
#include "matrix_core/client/core/error_chain.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/session/session.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/oauth.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/oauth_browser.hpp"

namespace matrix_core {
namespace {

using testing::CoreFixture;
using testing::eventually;

constexpr const char* kActive = "11111111-1111-4111-8111-111111111111";
constexpr const char* kOrphan = "22222222-2222-4222-8222-222222222222";

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class SessionPersistenceTest : public CoreFixture {};

// Gives nullopt when loading fails, when the folder has no session and when the session was saved
// in the OAuth form. It passes no secret store, so it reads only what the file itself holds.
std::optional<base::json::Value> saved_matrix_session(const std::filesystem::path& folder) {
  auto loaded = session::load_session(folder);
  if (!loaded || !*loaded) return std::nullopt;
  return (*loaded)->matrix_session_json;
}

TEST_F(SessionPersistenceTest, RefreshedTokensAreWrittenToTheSessionFile) {
  auto client = login("alice", "pw-a");
  ASSERT_TRUE(client);
  auto folder = data_ / "accounts" / "acct";
  std::filesystem::create_directories(folder);
  // The logout address is read from the session in the active folder, so the folder is selected
  // before sso_logout_url is asked.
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
  // The next request is refused for its expired token, which makes the client refresh; nothing
  // here asks for a refresh directly.
  hs_->expire_access_tokens(*client->user_id());
  ASSERT_TRUE(run(client->whoami())) << "the client refreshes and repeats the request";
  // The listener writes in the background, so the file may still hold the old token when whoami
  // returns. The test waits until the token differs from the first one saved.
  ASSERT_TRUE(eventually([&] {
    auto now = saved_matrix_session(folder);
    return now && *now->find("access_token") != *first->find("access_token");
  }));
  EXPECT_EQ(*saved_matrix_session(folder)->find("access_token")->as_string(),
            client->session()->access_token);
  listener.abort();
}

TEST_F(SessionPersistenceTest, TheSaveHookWritesTheSessionTheLibraryHandsOver) {
  auto client = login("alice", "pw-a");
  ASSERT_TRUE(client);
  auto folder = data_ / "accounts" / "hooked";
  std::filesystem::create_directories(folder);
  session::ClientSession client_session{.homeserver = hs_->base_url(),
                                        .db_path = folder / "store",
                                        .passphrase = "p",
                                        .sso_logout_url = std::nullopt};
  // Nothing has been saved in this folder yet, so the file found below can only come from the
  // hook.
  ASSERT_TRUE(core_->install_session_callbacks(client, client_session, folder));
  hs_->expire_access_tokens(*client->user_id());
  ASSERT_TRUE(run(client->whoami()));
  // There is no waiting here, unlike with the listener: the hook has written the session by the
  // time the request returns.
  auto saved = saved_matrix_session(folder);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved->find("access_token")->as_string(), client->session()->access_token);
  EXPECT_EQ(*saved->find("device_id")->as_string(), client->session()->device_id);
}

// A session from the authorisation server is saved with its client id, before and after a
// refresh, so that after a restart it still refreshes at the token endpoint: this homeserver
// refuses its refresh token on /refresh.
TEST_F(SessionPersistenceTest, AnOAuthSessionIsSavedAsOneAndStillRefreshesAfterARestart) {
  testkit::HomeserverOptions options;
  options.oauth = testkit::OAuthMode::On;
  auto started = testkit::Homeserver::start(options);
  ASSERT_TRUE(started) << started.error();
  auto hs = std::move(*started);
  ASSERT_TRUE(hs->register_user("alice", "pw-a"));
  auto folder = data_ / "accounts" / "oauth";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(core_->set_data_dir(folder));
  session::ClientSession client_session{.homeserver = hs->base_url(),
                                        .db_path = folder / "store",
                                        .passphrase = "p",
                                        .sso_logout_url = std::nullopt};
  // The lambda is called at once and its coroutine uses the captures by reference, so run has to
  // finish it within this statement. Inside, EXPECT is used because ASSERT contains a plain
  // return, which a coroutine does not allow.
  auto build = [&](const std::string& name) {
    return run([&]() -> base::Task<std::shared_ptr<mxc::Client>> {
      mxc::ClientBuilder builder(rt_.executor());
      builder.homeserver_url(hs->base_url());
      builder.store_folder(data_ / name, mxc::store::Passphrase{"secret"});
      auto client = co_await builder.build();
      EXPECT_TRUE(client) << client.error().full_message();
      co_return client ? *client : nullptr;
    }());
  };
  // Also checks at each read that the native field is empty, so a refresh that saved the session
  // in the wrong form would be noticed.
  auto saved_oauth = [&]() -> std::optional<base::json::Value> {
    auto loaded = session::load_session(folder);
    if (!loaded || !*loaded) return std::nullopt;
    EXPECT_FALSE((*loaded)->matrix_session_json) << "saved as a native session";
    return (*loaded)->oauth_session_json;
  };

  auto client = build("first");
  ASSERT_TRUE(client);
  mxc::oauth::LoginRequest request;
  request.redirect_uri = "example.tovra:/callback";
  mxc::oauth::ClientMetadata metadata;
  metadata.client_uri = "https://tovra.example/";
  metadata.client_name = "Tovra";
  metadata.redirect_uris = {request.redirect_uri};
  request.registration = metadata;
  // The login has three steps: this call gives the address to open, the simulated browser signs in
  // and returns the callback address, and finish_login turns that into a session.
  auto auth = run(client->oauth().login(request));
  ASSERT_TRUE(auth) << auth.error().full_message();
  auto back = testkit::oauth_browser_sign_in(auth->url, "alice", "pw-a");
  ASSERT_TRUE(back) << back.error();
  ASSERT_TRUE(run(client->oauth().finish_login(*back)));
  auto client_id = *client->oauth().client_id();
  ASSERT_TRUE(core_->install_session_callbacks(client, client_session, folder));
  ASSERT_TRUE(save_client_session(folder, *client, client_session, secrets_.get()));
  auto first = saved_oauth();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first->find("client_id")->as_string(), client_id);
  // In the OAuth form the tokens sit under "user", while the client id stands beside it at the top
  // level.
  ASSERT_TRUE(first->find("user") && first->find("user")->find("refresh_token"));

  // Refreshed through the save hook: still the OAuth form, with the new tokens.
  hs->expire_access_tokens("@alice:localhost");
  ASSERT_TRUE(run(client->whoami()));
  auto refreshed = saved_oauth();
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(*refreshed->find("client_id")->as_string(), client_id);
  EXPECT_EQ(*refreshed->find("user")->find("access_token")->as_string(),
            client->session()->access_token);
  // The next start, on the same store, restores it as what it is, and its next refresh goes to the token endpoint.
  auto loaded = session::load_session(folder, secrets_.get());
  ASSERT_TRUE(loaded && *loaded);
  // The first client is paused before its store is copied, since a copy taken during a write could
  // be inconsistent.
  run(client->pause());
  std::filesystem::copy(data_ / "first", data_ / "second", std::filesystem::copy_options::recursive);
  auto again = build("second");
  ASSERT_TRUE(again);
  ASSERT_FALSE((*loaded)->matrix_session_json);
  ASSERT_TRUE((*loaded)->oauth_session_json);
  auto stored = base::json::from_value<mxc::oauth::OAuthSession>(*(*loaded)->oauth_session_json);
  ASSERT_TRUE(stored) << stored.error().message;
  // The hooks are installed before the session is restored, so that they are in place for the
  // first refresh.
  ASSERT_TRUE(core_->install_session_callbacks(again, client_session, folder));
  auto restored = run(again->oauth().restore_session(*stored));
  ASSERT_TRUE(restored) << restored.error().full_message();
  // Earlier requests are forgotten, so the count below covers only the refresh caused by this
  // whoami.
  hs->clear_requests();
  hs->expire_access_tokens("@alice:localhost");
  auto who = run(again->whoami());
  ASSERT_TRUE(who) << who.error().full_message();
  EXPECT_EQ(hs->requests_to("POST", "/oauth2/token").size(), 1u);
  EXPECT_EQ(*saved_oauth()->find("client_id")->as_string(), client_id);
}

TEST_F(SessionPersistenceTest, ASessionWithoutRefreshTokenIsSavedWithoutTheKey) {
  // The session has no refresh token, and the save below is given no secret store; it has to
  // succeed without either.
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
  // A null pointer from find means that the key is absent, not that it is present with an empty
  // value.
  EXPECT_EQ(saved->find("refresh_token"), nullptr);
  EXPECT_EQ(*saved->find("user_id")->as_string(), "@bob:localhost");
  // No session file in the active folder: no logout address, and no error.
  ASSERT_TRUE(core_->set_data_dir(data_ / "accounts" / "none"));
  EXPECT_EQ(*core_->sso_logout_url(), std::nullopt);
}

TEST_F(SessionPersistenceTest, EndingAnInvalidSessionStopsTheAccountAndRaisesTheGeneration) {
  auto client = login("alice", "pw-a");
  AccountTaskSupervisor supervisor(rt_.executor());
  // Sleeps on the fixture's clock, which this test does not advance, so the task can end only by
  // being stopped. The clock is a parameter and not a capture, so the coroutine does not depend on
  // the lambda object.
  auto never = [](base::Clock& clock) -> base::Task<void> {
    co_await clock.sleep_for(std::chrono::hours(1));
  };
  supervisor.spawn(never(clock_));
  // The slot gets a copy that shares its state with the local supervisor, which is why the
  // shutdown can be seen through the local one afterwards.
  core_->task_supervisor()->with([&](auto& slot) { slot = supervisor; });
  // The client and the generation are set under the lock, which is released when this coroutine
  // ends, before the session is ended below.
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->client = client;
    inner->sync_generation = 4;
  }());
  run(core_->end_invalid_session());
  EXPECT_TRUE(supervisor.is_shut_down());
  // The stopped tasks may still need a moment to unwind, so their number is polled.
  EXPECT_TRUE(eventually([&] { return supervisor.live_tasks() == 0; }));
  supervisor.spawn(never(clock_));
  EXPECT_EQ(supervisor.live_tasks(), 0u) << "a shut-down supervisor runs nothing";
  EXPECT_FALSE(core_->task_supervisor()->with([](auto& slot) { return slot.has_value(); }));
  auto active = run(core_->active_client());
  ASSERT_FALSE(active);
  EXPECT_EQ(active.error().kind(), CoreError::Kind::NotLoggedIn);
  // The generation goes from 4 to 5, so work begun under the old number can be told apart from
  // later work.
  EXPECT_EQ(run([&]() -> base::Task<std::uint64_t> {
              auto inner = co_await core_->lock_inner();
              co_return inner->sync_generation;
            }()),
            5u);
}

TEST_F(SessionPersistenceTest, EndingAnInvalidSessionClosesEachClientsStoresWithItsReason) {
  // Everything is silenced except the one log target that reports the closing of stores, so the
  // line counts below are exact.
  testing::LogCapture logs("off,matrix_core::client::account_helpers=info");
  auto client = login("alice", "pw-a");
  auto pending = login("alice", "pw-a");
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->client = client;
    // The second client belongs to a login that was never finished. Ending the session has to
    // close its stores too, not only those of the active client.
    PendingSsoLogin login;
    login.client = pending;
    inner->pending_login = std::move(login);
  }());
  run(core_->end_invalid_session());
  auto closing = logs.lines_with("closing Matrix client stores");
  auto closed = logs.lines_with("closed Matrix client stores");
  ASSERT_EQ(closing.size(), 2u);
  ASSERT_EQ(closed.size(), 2u);
  // The order matters, because each reason is compared with the line at the same index: the active
  // client is closed first, then the pending one.
  const std::vector<std::string> reasons = {"reason=\"session expired\"",
                                            "reason=\"pending login discarded\""};
  for (std::size_t i = 0; i < reasons.size(); ++i) {
    EXPECT_NE(closing[i].find(reasons[i]), std::string::npos) << closing[i];
    EXPECT_NE(closed[i].find(reasons[i]), std::string::npos) << closed[i];
  }
}

TEST_F(SessionPersistenceTest, ReauthorisationIsSignalledAtMostOncePerThirtySeconds) {
  // Only the 409 status together with "reauth_required" counts. The other two errors each match in
  // one part and must stay silent.
  auto conflict =
      mxc::Error::from_http_status("GET /orvanet/v1/me", 409, R"({"error":"reauth_required"})");
  auto other_conflict =
      mxc::Error::from_http_status("GET /orvanet/v1/me", 409, R"({"error":"conflict"})");
  auto forbidden =
      mxc::Error::from_http_status("GET /orvanet/v1/me", 403, R"({"error":"reauth_required"})");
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
  // This is 35 seconds after the first signal but only 25 after the suppressed one. The second
  // signal shows that the thirty seconds run from the last signal sent and that a suppressed call
  // does not restart them.
  clock_.advance(std::chrono::seconds(25));
  core_->note_upstream_session_rejection(conflict);
  EXPECT_EQ(sink_->count("upstream_session_reauth_required"), 2u);
}



}  // namespace
}  // namespace matrix_core

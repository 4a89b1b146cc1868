// The setup step's sign-in path: restoring a saved account at start (its sync loop reaches the
// homeserver), a broken session file (the front end is asked for a sign-in, every account stays),
// and a first start without accounts (the main window waits hidden for a sign-in). After the
// restore, usage analytics upload to the collector the account's homeserver names, and to none
// when nobody is signed in.

#include <filesystem>

#include "analytics/analytics.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/signin/oidc_sign_in.hpp"
#include "app/signin/startup_login.hpp"
#include "base/runtime/clock.hpp"
#include "signin/signin_fixture.hpp"
#include "support/log_capture.hpp"

namespace app::testing {
namespace {

TEST_F(SignInTest, ASavedAccountIsRestoredAtStartAndItsSyncLoopRuns) {
  sign_in_beforehand("alice", "pw-a", false);
  hs_->clear_requests();
  LogCapture logs;
  ASSERT_TRUE(logs.installed());
  run_with([&](shell::FakeApp& app) {
    EXPECT_TRUE(start_result_) << start_result_.error().message;
    auto main = app.fake_window("main");
    EXPECT_TRUE(main && main->is_visible().value_or(false));
    EXPECT_FALSE(app.state<commands::AppState>()->startup_sign_in_active.load());
    auto payload = window_restore(app);
    EXPECT_NE(payload.find(R"("hasSession":true)"), std::string::npos) << payload;
    EXPECT_NE(payload.find(R"("userId":"@alice:localhost")"), std::string::npos) << payload;
    EXPECT_TRUE(
        hs_->wait_for_requests("GET", "/_matrix/client/v3/sync", 1, std::chrono::seconds(10)));
    // The start-up restore announces nothing: each window learns the outcome by asking.
    EXPECT_FALSE(last_event(app, "matrix:session-changed").has_value());
    EXPECT_FALSE(logs.has({" INFO app: session restored"}));
    return 0;
  });
  // The stored tokens were used: no new login.
  EXPECT_TRUE(hs_->requests_to("POST", "/_matrix/client/v3/login").empty());
}

TEST_F(SignInTest, ABrokenSessionFileAsksForSignInAndKeepsTheOtherAccounts) {
  sign_in_beforehand("alice", "pw-a", false);
  sign_in_beforehand("bob", "pw-b", true);
  auto registry = registry_on_disk();
  ASSERT_EQ(registry.accounts.size(), 2u);
  auto broken = data_dir() / "accounts" / *registry.active_account_id / "session.json";
  ASSERT_TRUE(base::fs::write_atomic(broken, "{\"client_session\":"));
  run_with([&](shell::FakeApp& app) {
    EXPECT_TRUE(start_result_) << start_result_.error().message;
    // The window's own restore fails as the start-up one did; the page then asks for a sign-in.
    auto c = app.invoke("main", "tovra://localhost/index.html", "matrix_restore_session", "{}");
    EXPECT_TRUE(pump_until(app, [&] { return c.answered(); }));
    EXPECT_FALSE(c.ok()) << c.json();
    EXPECT_FALSE(last_event(app, "matrix:session-changed").has_value());
    return 0;
  });
  EXPECT_EQ(registry_on_disk(), registry);
  EXPECT_EQ(*base::fs::read_file(broken), "{\"client_session\":");
  auto other = registry.accounts[0].id == *registry.active_account_id ? registry.accounts[1].id
                                                                      : registry.accounts[0].id;
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "accounts" / other / "session.json"));
}

// The active account whose session file is gone: nothing is restored, and the start-up restore
// only clears the analytics configuration; it neither warns nor announces anything.
TEST_F(SignInTest, AnActiveAccountWithoutItsSessionFileOnlyClearsTheAnalytics) {
  sign_in_beforehand("alice", "pw-a", false);
  auto registry = registry_on_disk();
  ASSERT_TRUE(registry.active_account_id);
  std::filesystem::remove(data_dir() / "accounts" / *registry.active_account_id / "session.json");
  LogCapture logs;
  ASSERT_TRUE(logs.installed());
  run_with([&](shell::FakeApp& app) {
    auto manager = app.state<analytics::AnalyticsManager>();
    EXPECT_TRUE(manager);
    if (!manager) return 1;
    EXPECT_TRUE(startup_restore_ended(app));
    EXPECT_FALSE(manager->current_endpoint().has_value());
    EXPECT_FALSE(last_event(app, "matrix:session-changed").has_value());
    EXPECT_NE(window_restore(app).find(R"("hasSession":false)"), std::string::npos);
    return 0;
  });
  EXPECT_FALSE(logs.has({"WARN", "signing in again"}));
  EXPECT_EQ(registry_on_disk(), registry);
}

TEST_F(SignInTest, AFirstStartKeepsTheMainWindowHiddenForTheSignIn) {
  run_with([&](shell::FakeApp& app) {
    EXPECT_TRUE(start_result_) << start_result_.error().message;
    auto main = app.fake_window("main");
    EXPECT_TRUE(main && !main->is_visible().value_or(true));
    auto state = app.state<commands::AppState>();
    EXPECT_TRUE(state && state->startup_sign_in_active.load());
    EXPECT_NE(window_restore(app).find(R"("hasSession":false)"), std::string::npos);
    EXPECT_FALSE(last_event(app, "matrix:session-changed").has_value());
    return 0;
  });
  EXPECT_TRUE(registry_on_disk().accounts.empty());
}

// A first start's sign-in that goes through while the main window is still held back: the front
// end hears once that it completes, and the main window comes.
TEST_F(SignInTest, AStartUpSignInThatSucceedsAnnouncesItsCompletionOnce) {
  run_with([&](shell::FakeApp& app) {
    auto state = app.state<commands::AppState>();
    EXPECT_TRUE(state && state->startup_sign_in_active.load());
    EXPECT_FALSE(app.fake_window("main")->is_visible().value_or(true));
    const auto completions = [&] {
      std::vector<std::string> payloads;
      for (const auto& e : app.emitted()) {
        if (e.event == "app:login-completing") payloads.push_back(e.payload);
      }
      return payloads;
    };
    // What the commit of the session does on the main thread.
    signin::reveal_after_commit(app);
    EXPECT_EQ(completions(), std::vector<std::string>{"null"});
    EXPECT_TRUE(app.fake_window("main")->is_visible().value_or(false));
    EXPECT_FALSE(state->startup_sign_in_active.load());
    // A later completion has no start-up sign-in to announce.
    signin::reveal_after_commit(app);
    EXPECT_EQ(completions(), std::vector<std::string>{"null"});
    return 0;
  });
}

// The homeserver publishes the messenger's configuration with an analytics collector.
class StartupAnalyticsTest : public SignInTest {
 protected:
  void SetUp() override {
    homeserver_options_.app_config = R"({"analytics":{"base_url":"https://collector.example/"}})";
    SignInTest::SetUp();
  }

  static std::optional<std::string> endpoint_after_restore(shell::FakeApp& app) {
    auto manager = app.state<analytics::AnalyticsManager>();
    EXPECT_TRUE(manager);
    if (!manager) return std::nullopt;
    pump_until(app, [&] { return manager->current_endpoint().has_value(); });
    return manager->current_endpoint();
  }
};

TEST_F(StartupAnalyticsTest, ARestoredAccountUploadsToTheCollectorItsHomeserverNames) {
  sign_in_beforehand("alice", "pw-a", false);
  hs_->clear_requests();
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(endpoint_after_restore(app), "https://collector.example/");
    return 0;
  });
  EXPECT_FALSE(hs_->requests_to("GET", "/\\.well-known/tamsi-messenger/config").empty());
}

// A start-up restore that fails (a broken session file) says so once and does nothing after it:
// the analytics stay as they were (no configuration is read), no meeting join is replayed and no
// avatar is synced.
TEST_F(StartupAnalyticsTest, AFailedRestoreWarnsOnceAndLeavesAnalyticsJoinAndAvatarAlone) {
  sign_in_beforehand("alice", "pw-a", false);
  auto registry = registry_on_disk();
  ASSERT_TRUE(registry.active_account_id);
  auto broken = data_dir() / "accounts" / *registry.active_account_id / "session.json";
  ASSERT_TRUE(base::fs::write_atomic(broken, "{\"client_session\":"));
  hs_->clear_requests();
  LogCapture logs;
  ASSERT_TRUE(logs.installed());
  run_with([&](shell::FakeApp& app) {
    auto manager = app.state<analytics::AnalyticsManager>();
    EXPECT_TRUE(manager);
    if (!manager) return 1;
    EXPECT_TRUE(startup_restore_ended(app));
    app.fake_main_thread().run_pending();
    EXPECT_FALSE(manager->current_endpoint().has_value());
    EXPECT_FALSE(last_event(app, "matrix:session-changed").has_value());
    return 0;
  });
  EXPECT_EQ(logs.lines_with("session restore failed").size(), 1u);
  EXPECT_TRUE(logs.has({" WARN ", "session restore failed"}));
  EXPECT_FALSE(logs.has({"failed to configure analytics after session restore"}));
  EXPECT_TRUE(hs_->requests_to("GET", "/\\.well-known/tamsi-messenger/config").empty());
  EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/v3/profile/.*").empty());
  EXPECT_TRUE(hs_->requests_to("PUT", "/_matrix/client/v3/profile/.*").empty());
}

// The collector's address as a homeserver may publish it: spaces around, no closing "/".
class RawCollectorTest : public StartupAnalyticsTest {
 protected:
  void SetUp() override {
    homeserver_options_.app_config =
        R"({"analytics":{"base_url":" https://collector.example/ingest "}})";
    SignInTest::SetUp();
  }
};

TEST_F(RawCollectorTest, ARestoredAccountUploadsToTheNormalisedCollectorAddress) {
  sign_in_beforehand("alice", "pw-a", false);
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(endpoint_after_restore(app), "https://collector.example/ingest/");
    return 0;
  });
}

TEST_F(SignInTest, ARestoredAccountWhoseHomeserverPublishesNoConfigurationHasNoCollector) {
  sign_in_beforehand("alice", "pw-a", false);
  const std::string config_path = "/\\.well-known/tamsi-messenger/config";
  // The answer is held back, so that the endpoint set below is there before it arrives.
  hs_->delay("GET", config_path, std::chrono::milliseconds(300));
  hs_->clear_requests();
  run_with([&](shell::FakeApp& app) {
    auto manager = app.state<analytics::AnalyticsManager>();
    EXPECT_TRUE(manager);
    if (!manager) return 1;
    EXPECT_TRUE(hs_->wait_for_requests("GET", config_path, 1, std::chrono::seconds(10)));
    manager->configure("https://stale.example/");
    EXPECT_TRUE(manager->current_endpoint().has_value());
    EXPECT_TRUE(pump_until(app, [&] { return !manager->current_endpoint().has_value(); }));
    return 0;
  });
}

// The first start's main window, held back for a sign-in that never opens its window, comes
// back after the watchdog's 20 seconds (on a virtual clock), with the start-up flags cleared.
TEST_F(SignInTest, AFirstStartWhoseSignInWindowNeverOpensShowsTheMainWindowAfterTwentySeconds) {
  base::VirtualClock clock;
  run_with([&](shell::FakeApp& app) {
    auto state = app.state<commands::AppState>();
    auto main = app.fake_window("main");
    EXPECT_TRUE(state && main);
    if (!state || !main) return 1;
    EXPECT_TRUE(state->startup_sign_in_active.load());
    state->sign_in_window_opened.store(true);
    startup_login::spawn_sign_in_watchdog(app, clock);
    EXPECT_TRUE(pump_until(app, [&] { return clock.sleepers() == 1; }));
    clock.advance(startup_login::kWatchdogDelay - std::chrono::seconds(1));
    app.fake_main_thread().run_pending();
    EXPECT_FALSE(main->is_visible().value_or(true));
    EXPECT_TRUE(state->startup_sign_in_active.load());
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(pump_until(app, [&] { return main->is_visible().value_or(false); }));
    EXPECT_FALSE(state->startup_sign_in_active.load());
    EXPECT_FALSE(state->sign_in_window_opened.load());
    return 0;
  });
}

// The start-up sign-in ends with the user's cancellation: the application, with nothing of it
// on screen, quits with code 0.
TEST_F(SignInTest, ACancelledHiddenSignInQuitsWithCodeZero) {
  LogCapture logs;
  ASSERT_TRUE(logs.installed());
  run_with([&](shell::FakeApp& app) {
    auto state = app.state<commands::AppState>();
    EXPECT_TRUE(state && state->startup_sign_in_active.load());
    if (!state) return 1;
    startup_login::handle_error(
        *state, startup_login::kMainWindowLabel,
        matrix_core::CoreError(matrix_core::CoreError::Kind::LoginCancelled));
    EXPECT_TRUE(pump_until(app, [&] { return app.exit_code().has_value(); }));
    EXPECT_EQ(app.exit_code(), 0);
    EXPECT_FALSE(state->startup_sign_in_active.load());
    return 0;
  });
  EXPECT_TRUE(logs.has({" INFO ", "hidden sign-in cancelled; quitting"}));
}

// The main window's sign-in fails while the native sign-in window is open: that window stays and
// is focused, the main window stays hidden; without it, the main window is shown.
TEST_F(SignInTest, AFailedHiddenSignInKeepsAnOpenSignInWindowElseShowsTheMainWindow) {
  LogCapture logs;
  ASSERT_TRUE(logs.installed());
  run_with([&](shell::FakeApp& app) {
    auto state = app.state<commands::AppState>();
    auto main = app.fake_window("main");
    EXPECT_TRUE(state && main);
    if (!state || !main) return 1;
    shell::WindowOptions options;
    options.label = std::string(startup_login::kNativeSignInWindowLabel);
    options.url = shell::WindowUrl::app("index.html");
    app.fake_main_thread().post([&app, options] { (void)app.build_window(options); });
    app.fake_main_thread().run_pending();
    auto native = app.fake_window(startup_login::kNativeSignInWindowLabel);
    EXPECT_TRUE(native);
    if (!native) return 1;
    (void)native->hide();
    // Plain http is refused for a homeserver that is not on this computer.
    const std::string args = R"({"homeserver":"http://matrix.example.org","newAccount":false})";
    auto refused =
        app.invoke("main", "tovra://localhost/index.html", "matrix_start_oidc_login", args);
    EXPECT_TRUE(pump_until(app, [&] { return refused.answered(); }));
    EXPECT_FALSE(refused.ok()) << refused.json();
    EXPECT_TRUE(pump_until(app, [&] { return native->is_visible().value_or(false); }));
    EXPECT_TRUE(native->is_alive());
    EXPECT_TRUE(native->is_focused().value_or(false));
    EXPECT_FALSE(main->is_visible().value_or(true));
    EXPECT_TRUE(state->startup_sign_in_active.load());
    EXPECT_TRUE(logs.has({" WARN ", "hidden sign-in failed; keeping the sign-in window"}));

    (void)native->destroy();
    app.fake_main_thread().run_pending();
    auto again =
        app.invoke("main", "tovra://localhost/index.html", "matrix_start_oidc_login", args);
    EXPECT_TRUE(pump_until(app, [&] { return again.answered(); }));
    EXPECT_TRUE(pump_until(app, [&] { return main->is_visible().value_or(false); }));
    EXPECT_FALSE(state->startup_sign_in_active.load());
    EXPECT_TRUE(logs.has({" WARN ", "hidden sign-in failed; showing the main window"}));
    // Once the main window is revealed, a failed sign-in is the page's alone.
    (void)main->hide();
    auto later =
        app.invoke("main", "tovra://localhost/index.html", "matrix_start_oidc_login", args);
    EXPECT_TRUE(pump_until(app, [&] { return later.answered(); }));
    app.fake_main_thread().run_pending();
    EXPECT_FALSE(main->is_visible().value_or(true));
    EXPECT_EQ(logs.lines_with("hidden sign-in failed").size(), 2u);
    return 0;
  });
}

// An account registry that cannot be read: no start-up sign-in (the main window is shown as for
// a saved account), and the reason is one warning.
TEST(StartupSignInDecision, AnUnreadableAccountRegistryAsksForNoSignInAndWarnsOnce) {
  LogCapture logs;
  ASSERT_TRUE(logs.installed());
  using Accounts = matrix_core::CoreResult<std::vector<matrix_core::account::AccountSummary>>;
  EXPECT_FALSE(startup_login::requires_sign_in(
      Accounts(std::unexpected(matrix_core::CoreError::storage("registry lock lost")))));
  EXPECT_EQ(logs.lines_with("failed to read the account registry").size(), 1u);
  EXPECT_TRUE(logs.has({" WARN ", "failed to read the account registry", "registry lock lost"}));
  EXPECT_TRUE(startup_login::requires_sign_in(Accounts(std::in_place)));
  EXPECT_FALSE(startup_login::requires_sign_in(
      Accounts(std::vector<matrix_core::account::AccountSummary>(1))));
  EXPECT_EQ(logs.lines_with("failed to read the account registry").size(), 1u);
}

}  // namespace
}  // namespace app::testing

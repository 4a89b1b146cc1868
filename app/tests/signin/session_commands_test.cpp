// The session commands through the dispatcher of the real entry on the fake shell, beside the
// test homeserver: signing in from the window's call to the browser's way back, the login state
// and its event in their fixed key order, restore, and a sign-in completed without one pending.
// Discovery, logout, switching and removal are in session_accounts_test.cpp.

#include "app/commands/account/session_commands.hpp"

#include <algorithm>
#include <functional>

#include "analytics/analytics.hpp"
#include "base/log/targets.hpp"
#include "base/runtime/testing.hpp"
#include "signin/session_commands_fixture.hpp"
#include "support/log_capture.hpp"

namespace app::testing {
namespace {

TEST_F(SessionCommandsTest, SigningInFromTheWindowAnswersAndAnnouncesTheLoginStateInItsKeyOrder) {
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_get_login_state").json(), kSignedOut);
    open_window(app, "settings");
    open_window(app, "media-preview");
    auto settings = app.fake_window("settings");
    auto preview = app.fake_window("media-preview");

    auto c = sign_in(app, "alice", "pw-a", false, [&] {
      // A second start while the browser is out is refused; the main window, held back until
      // the browser took over, is there beside it.
      auto second = call(app, "matrix_start_oidc_login",
                         R"({"homeserver":)" + quote(hs_->base_url()) + R"(,"newAccount":false})");
      EXPECT_NE(second.json().find("A sign-in is already in progress"), std::string::npos);
      EXPECT_TRUE(app.fake_window("main")->is_visible().value_or(false));
      // Nothing is closed while the sign-in runs.
      app.fake_main_thread().run_pending();
      EXPECT_TRUE(window_open(app, "settings"));
      EXPECT_TRUE(window_open(app, "media-preview"));
    });
    EXPECT_TRUE(c.ok()) << c.json();
    EXPECT_EQ(c.json(), signed_in("alice", "Alice"));
    EXPECT_EQ(session_events(app).back(), signed_in("alice", "Alice"));
    // Once signed in, the windows of before go, the settings window too, and they go before
    // the session change is announced: none of them hears of the new account.
    EXPECT_TRUE(pump_until(app, [&] { return !window_open(app, "settings"); }));
    EXPECT_FALSE(window_open(app, "media-preview"));
    for (const auto& window : {settings, preview}) {
      EXPECT_TRUE(window);
      if (!window) continue;
      for (const auto& e : window->events()) {
        EXPECT_NE(e.event, "matrix:session-changed") << window->options().label << e.payload;
      }
    }
    EXPECT_TRUE(app.fake_window("main")->is_visible().value_or(false));

    EXPECT_EQ(call(app, "matrix_get_login_state").json(), signed_in("alice", "Alice"));
    // A restore while the client runs answers that client's state and announces nothing.
    const std::size_t events = session_events(app).size();
    EXPECT_EQ(call(app, "matrix_restore_session").json(), signed_in("alice", "Alice"));
    EXPECT_EQ(session_events(app).size(), events);
    return 0;
  });
}

TEST_F(SessionCommandsTest, AnalyticsFollowTheCollectorOfTheSignedInAccountsHomeserver) {
  const std::string collector = "https://collector.example/";
  testkit::HomeserverOptions options;
  options.app_config = R"({"analytics":{"base_url":")" + collector + R"("}})";
  auto hs = testkit::Homeserver::start(options);
  ASSERT_TRUE(hs) << hs.error();
  hs_ = std::move(*hs);
  ASSERT_TRUE(hs_->register_user("alice", "pw-a", "Alice"));
  run_with([&](shell::FakeApp& app) {
    auto analytics = app.state<analytics::AnalyticsManager>();
    EXPECT_TRUE(analytics);
    if (!analytics) return 1;
    EXPECT_TRUE(startup_restore_ended(app));
    // Before a sign-in, discovering a homeserver sends nothing anywhere: its collector is taken
    // at the sign-in, and a homeserver that cannot be discovered names none.
    const std::string nowhere = R"({"homeserver":"http://127.0.0.1:1"})";
    auto discovered =
        call(app, "matrix_discover_homeserver", R"({"homeserver":)" + quote(hs_->base_url()) + "}");
    EXPECT_TRUE(discovered.ok()) << discovered.json();
    EXPECT_EQ(analytics->current_endpoint(), std::nullopt);
    EXPECT_FALSE(call(app, "matrix_discover_homeserver", nowhere).ok());
    EXPECT_EQ(analytics->current_endpoint(), std::nullopt);

    auto c = sign_in(app, "alice", "pw-a", false);
    EXPECT_EQ(c.json(), signed_in("alice", "Alice"));
    EXPECT_EQ(analytics->current_endpoint(), collector);
    // Signed in, what is discovered leaves the account's collector alone.
    EXPECT_FALSE(call(app, "matrix_discover_homeserver", nowhere).ok());
    EXPECT_EQ(analytics->current_endpoint(), collector);
    // Reading the configuration points analytics at its collector again.
    analytics->clear_configuration();
    auto config = call(app, "matrix_get_tamsi_config");
    EXPECT_TRUE(config.ok()) << config.json();
    EXPECT_NE(config.json().find(R"("analytics":{"baseUrl":")" + collector + "\"}"),
              std::string::npos)
        << config.json();
    EXPECT_EQ(analytics->current_endpoint(), collector);
    EXPECT_TRUE(pump_until(app, [&] {
      auto batch = analytics->load_batch(collector);
      return batch && std::ranges::any_of(*batch, [](const auto& e) {
               auto duration = e.properties.find("duration_ms");
               return e.event_name == "login_succeeded" && duration != e.properties.end() &&
                      duration->second.as_u64();
             });
    }));
    EXPECT_EQ(call(app, "matrix_logout").json(), "null");
    EXPECT_EQ(analytics->current_endpoint(), std::nullopt);
    // Signed out, the configuration is refused and analytics stay without a collector.
    analytics->configure(collector);
    auto refused = call(app, "matrix_get_tamsi_config");
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.json().find(R"("code":"NotLoggedIn")"), std::string::npos) << refused.json();
    EXPECT_EQ(analytics->current_endpoint(), std::nullopt);
    return 0;
  });
}

TEST_F(SessionCommandsTest, SigningInAsAnotherSavedUserNamesTheAccountSwitchedTo) {
  sign_in_beforehand("alice", "pw-a", false);
  sign_in_beforehand("bob", "pw-b", true);
  std::string alice;
  for (const auto& a : registry_on_disk().accounts) {
    if (a.user_id == "@alice:localhost") alice = a.id;
  }
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_restore_session").json(), signed_in("bob", "Bob"));
    open_window(app, "settings");
    open_window(app, "media-preview");
    auto c = sign_in(app, "alice", "pw-a", true);
    std::string expected = signed_in("alice", "Alice");
    expected.pop_back();
    EXPECT_EQ(c.json(), expected + R"(,"switchedAccountId":)" + quote(alice) + "}");
    // A switch to a saved account keeps the settings window it was made from.
    EXPECT_TRUE(pump_until(app, [&] { return !window_open(app, "media-preview"); }));
    EXPECT_TRUE(window_open(app, "settings"));
    // Signing in again as the active user names no switch.
    auto again = sign_in(app, "alice", "pw-a", true);
    EXPECT_EQ(again.json(), signed_in("alice", "Alice"));
    return 0;
  });
}

TEST_F(SessionCommandsTest, TheSecondStartRestoresTheSessionWithoutASignIn) {
  sign_in_beforehand("alice", "pw-a", false);
  hs_->clear_requests();
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_restore_session").json(), signed_in("alice", "Alice"));
    return 0;
  });
  EXPECT_TRUE(hs_->requests_to("POST", "/_matrix/client/v3/login").empty());
}

// A homeserver that does not answer at start-up ends the start-up restore signed out at once;
// the saved account and its session stay for the window's own restore.
TEST_F(SessionCommandsTest, TheStartupRestoreGivesUpOnAHomeserverThatIsAway) {
  sign_in_beforehand("alice", "pw-a", false);
  hs_->fail_with_error("GET", "/_matrix/client/versions", 503, "M_UNKNOWN", "down", 1000);
  run_with([&](shell::FakeApp& app) {
    auto analytics = app.state<analytics::AnalyticsManager>();
    EXPECT_TRUE(analytics);
    if (!analytics) return 1;
    EXPECT_TRUE(startup_restore_ended(app));
    EXPECT_EQ(analytics->current_endpoint(), std::nullopt);
    return 0;
  });
  const auto registry = registry_on_disk();
  ASSERT_EQ(registry.accounts.size(), 1u);
  EXPECT_TRUE(registry.active_account_id.has_value());
  hs_->clear_faults();
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_restore_session").json(), signed_in("alice", "Alice"));
    return 0;
  });
}

TEST_F(SessionCommandsTest, RestoringWithoutAStoredSessionAnswersTheSignedOutStateAndClearsAnalytics) {
  run_with([&](shell::FakeApp& app) {
    auto analytics = app.state<analytics::AnalyticsManager>();
    EXPECT_TRUE(analytics);
    if (!analytics) return 1;
    EXPECT_TRUE(startup_restore_ended(app));
    analytics->configure("https://collector.example/");
    EXPECT_EQ(call(app, "matrix_restore_session").json(), kSignedOut);
    EXPECT_EQ(analytics->current_endpoint(), std::nullopt);
    return 0;
  });
}

// Without a session the analytics configuration is only cleared: the warning belongs to a failed
// configuration of an active session.
TEST_F(SessionCommandsTest, RestoringWithoutAStoredSessionClearsAnalyticsWithoutAWarning) {
  // Installed before the application, which otherwise installs its own.
  LogCapture logs;
  ASSERT_TRUE(logs.installed());
  run_with([&](shell::FakeApp& app) {
    EXPECT_TRUE(startup_restore_ended(app));
    EXPECT_EQ(call(app, "matrix_restore_session").json(), kSignedOut);
    EXPECT_FALSE(logs.has({"WARN", "failed to configure analytics for active session", "error"}));
    return 0;
  });
}

// A configuration that cannot be read (nobody is signed in any more) clears the analytics
// configuration, with the caller's warning under the caller's log target: the start-up restore
// warns under the application's own, the session commands under theirs.
TEST_F(SessionCommandsTest, AnAnalyticsConfigurationThatCannotBeReadIsWarnedUnderTheCallersTarget) {
  // Installed before the application, which otherwise installs its own.
  LogCapture logs;
  ASSERT_TRUE(logs.installed());
  run_with([&](shell::FakeApp& app) {
    EXPECT_TRUE(startup_restore_ended(app));
    auto analytics = app.state<analytics::AnalyticsManager>();
    auto core = app.state<matrix_core::MatrixCore>();
    EXPECT_TRUE(analytics && core);
    if (!analytics || !core) return 1;
    auto& runtime = *app.state<base::Runtime>();
    analytics->configure("https://collector.example/");
    base::testing::block_on(runtime,
                            commands::configure_analytics_for_active_session(
                                *core, analytics, commands::kAnalyticsNotConfiguredAfterRestore,
                                base::log::targets::kApp));
    EXPECT_EQ(analytics->current_endpoint(), std::nullopt);
    EXPECT_TRUE(
        logs.has({"WARN app: failed to configure analytics after session restore", "error="}));
    analytics->configure("https://collector.example/");
    base::testing::block_on(runtime,
                            commands::configure_analytics_for_active_session(*core, analytics));
    EXPECT_EQ(analytics->current_endpoint(), std::nullopt);
    EXPECT_TRUE(
        logs.has({"WARN app::session_commands: failed to configure analytics for active session",
                  "error="}));
    return 0;
  });
}

TEST_F(SessionCommandsTest, CompletingWithoutAPendingSignInFailsAndIsRecorded) {
  run_with([&](shell::FakeApp& app) {
    auto analytics = app.state<analytics::AnalyticsManager>();
    EXPECT_TRUE(analytics);
    if (!analytics) return 1;
    // After the start-up restore, which settles the analytics configuration of its own.
    EXPECT_TRUE(startup_restore_ended(app));
    const std::string collector = "https://collector.example/";
    analytics->configure(collector);
    auto c = call(app, "matrix_complete_oidc_login",
                  R"({"callbackUrl":"tamsi.messenger://oauth-callback?state=s&loginToken=t"})");
    EXPECT_FALSE(c.ok());
    EXPECT_NE(c.json().find(R"("code":"NoPendingLogin")"), std::string::npos) << c.json();
    EXPECT_TRUE(pump_until(app, [&] {
      auto batch = analytics->load_batch(collector);
      return batch && std::ranges::any_of(*batch, [](const auto& e) {
               return e.event_name == "login_failed" &&
                      e.properties.at("error_code") == base::json::Value("NoPendingLogin");
             });
    }));
    auto missing = call(app, "matrix_complete_oidc_login");
    EXPECT_FALSE(missing.ok());
    return 0;
  });
}


}  // namespace
}  // namespace app::testing

namespace app::testing {
namespace {

TEST_F(SessionCommandsTest, AConfigurationThatGetsNoAnswerIsTheEmptyOne) {
  sign_in_beforehand("alice", "pw-a", false);
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_restore_session").json(), signed_in("alice", "Alice"));
    auto analytics = app.state<analytics::AnalyticsManager>();
    EXPECT_TRUE(analytics);
    if (!analytics) return 1;
    analytics->configure(std::string("https://collector.example/"));
    const std::string config = "/\\.well-known/tamsi-messenger/config";
    hs_->drop("GET", config, 5);
    auto down = call(app, "matrix_get_tamsi_config");
    EXPECT_TRUE(down.ok()) << down.json();
    EXPECT_EQ(down.json().find("could not be fetched"), std::string::npos) << down.json();
    // The empty configuration names no collector.
    EXPECT_EQ(analytics->current_endpoint(), std::nullopt);
    hs_->clear_faults();
    // A homeserver that answers it publishes nothing: the same configuration.
    auto answered = call(app, "matrix_get_tamsi_config");
    EXPECT_TRUE(answered.ok()) << answered.json();
    EXPECT_EQ(down.json(), answered.json());
    return 0;
  });
}

}  // namespace
}  // namespace app::testing

// The sign-in through the system browser: the authorization address goes to the shell's opener,
// the "browser" (plain HTTP) signs in at the homeserver's login form, and the way back arrives
// as a deep link through the single-instance path of the running app.

#include "app/signin/oidc_sign_in.hpp"

#include "app/commands/core/app_state.hpp"
#include "app/signin/native_login_session.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "signin/signin_fixture.hpp"
#include "support/log_capture.hpp"
#include "testkit/homeserver/sso_browser.hpp"

namespace app::testing {
namespace {

using matrix_core::CoreError;
using matrix_core::CoreResult;
using matrix_core::LoginStateDto;

// Starts the sign-in on the app's runtime; the handle gives its outcome.
base::JoinHandle<CoreResult<LoginStateDto>> start_sign_in(shell::FakeApp& app,
                                                          std::string homeserver,
                                                          bool new_account) {
  auto state = app.state<commands::AppState>();
  auto core = app.state<matrix_core::MatrixCore>();
  return base::spawn(
      *app.state<base::Runtime>(),
      signin::matrix_start_oidc_login_inner(state, *core, std::move(homeserver), new_account));
}

TEST_F(SignInTest, SigningInThroughTheBrowserRevealsTheMainWindowAndComesBackAsADeepLink) {
  LogCapture log;
  ASSERT_TRUE(log.installed());
  run_with([&](shell::FakeApp& app) {
    auto sign_in = start_sign_in(app, hs_->base_url(), false);
    EXPECT_TRUE(pump_until(app, [&] { return !app.opened_urls().empty(); }));
    // Nothing of the application would be on screen beside the browser: the main window is.
    EXPECT_TRUE(
        pump_until(app, [&] { return app.fake_window("main")->is_visible().value_or(false); }));
    // A second start while this one waits for the browser is refused at once.
    auto second = start_sign_in(app, hs_->base_url(), false);
    std::optional<CoreResult<LoginStateDto>> refused;
    EXPECT_TRUE(pump_until(app, [&] { return second.is_finished(); }));
    refused = base::testing::block_on(*app.state<base::Runtime>(), second.join()).value();
    EXPECT_FALSE(*refused);
    EXPECT_EQ(refused->error().display(), "A sign-in is already in progress");

    auto back = testkit::sso_browser_sign_in(app.opened_urls().at(0), "alice", "pw-a");
    EXPECT_TRUE(back) << back.error();
    // The desktop starts the app again with the link; the running instance gets it over D-Bus.
    app.second_instance({"tovra", back.value_or("")}, "/");
    EXPECT_TRUE(pump_until(app, [&] { return sign_in.is_finished(); }));
    auto outcome = base::testing::block_on(*app.state<base::Runtime>(), sign_in.join());
    EXPECT_TRUE(outcome && *outcome) << (outcome && !*outcome ? outcome->error().display() : "");
    if (outcome && *outcome) {
      EXPECT_EQ((*outcome)->user_id, "@alice:localhost");
    }

    EXPECT_TRUE(
        pump_until(app, [&] { return app.fake_window("main")->is_visible().value_or(false); }));
    // The main window came with the browser, so the completion has nothing to announce.
    EXPECT_FALSE(last_event(app, "app:login-completing").has_value());
    EXPECT_FALSE(app.state<commands::AppState>()->startup_sign_in_active.load());
    auto session = last_event(app, "matrix:session-changed").value_or("");
    EXPECT_NE(session.find(R"("userId":"@alice:localhost")"), std::string::npos) << session;
    return 0;
  });
  auto registry = registry_on_disk();
  ASSERT_EQ(registry.accounts.size(), 1u);
  EXPECT_EQ(registry.accounts[0].user_id, "@alice:localhost");
  // The homeserver signs in on its own page and sends the browser to no provider: there is no
  // provider's logout to learn, and nothing failed.
  EXPECT_FALSE(log.has({"failed to locate SSO logout configuration"}));
}

// The provider's logout address is still being looked for when the way back arrives: the sign-in
// waits 2 seconds for it, then completes without it.
TEST_F(SignInTest, AWayBackDuringTheLogoutDiscoveryWaitsTwoSecondsThenGoesOnWithoutIt) {
  const std::string redirect = "/_matrix/client/(v3|r0)/login/sso/redirect.*";
  // The first request for the authorization address is the discovery's: it hangs.
  hs_->delay("GET", redirect, std::chrono::seconds(60));
  hs_->clear_requests();
  LogCapture log;
  ASSERT_TRUE(log.installed());
  run_with([&](shell::FakeApp& app) {
    auto sign_in = start_sign_in(app, hs_->base_url(), false);
    EXPECT_TRUE(pump_until(app, [&] { return !app.opened_urls().empty(); }));
    EXPECT_TRUE(hs_->wait_for_requests("GET", redirect, 1, std::chrono::seconds(10)));
    auto back = testkit::sso_browser_sign_in(app.opened_urls().at(0), "alice", "pw-a");
    EXPECT_TRUE(back) << back.error();
    app.second_instance({"tovra", back.value_or("")}, "/");
    EXPECT_TRUE(pump_until(app, [&] { return sign_in.is_finished(); }));
    auto outcome = base::testing::block_on(*app.state<base::Runtime>(), sign_in.join());
    EXPECT_TRUE(outcome && *outcome) << (outcome && !*outcome ? outcome->error().display() : "");
    return 0;
  });
  EXPECT_TRUE(log.has({"DEBUG", "SSO logout discovery is still running; skipping it"}));
  EXPECT_EQ(registry_on_disk().accounts.size(), 1u);
}

// A way back that carries another state (a browser tab of an earlier sign-in) is passed over:
// the sign-in goes on waiting and the right way back still completes it.
// Once the session is committed the main window comes and the sign-in window goes, though it
// refuses to be closed while its login is committed.
TEST_F(SignInTest, TheCommittedSignInRevealsTheMainWindowAndClosesTheSignInWindow) {
  run_with([&](shell::FakeApp& app) {
    shell::WindowOptions o;
    o.label = "auth-native-login";
    auto built = app.build_window(o);
    EXPECT_TRUE(built);
    if (!built) return 1;
    (*built)->on_event([](const shell::WindowEvent& e) {
      if (e.kind == shell::WindowEventKind::CloseRequested) e.prevent_close();
    });
    EXPECT_TRUE(app.fake_window("main")->hide());
    signin::reveal_after_commit(app);
    EXPECT_FALSE(app.window("auth-native-login"));
    EXPECT_TRUE(app.fake_window("main")->is_visible().value_or(false));
    return 0;
  });
}

// The sign-in window is closed by asking the shell, as the user's close would: the window hears the
// request and may refuse it; without a window nothing happens.
TEST_F(SignInTest, TheNativeSignInWindowIsAskedToClose) {
  run_with([&](shell::FakeApp& app) {
    signin::native_login::close(app);
    for (const bool refuses : {true, false}) {
      shell::WindowOptions o;
      o.label = "auth-native-login";
      auto built = app.build_window(o);
      EXPECT_TRUE(built);
      if (!built) return 1;
      int requests = 0;
      (*built)->on_event([&requests, refuses](const shell::WindowEvent& e) {
        if (e.kind != shell::WindowEventKind::CloseRequested) return;
        ++requests;
        if (refuses) e.prevent_close();
      });
      signin::native_login::close(app);
      EXPECT_EQ(requests, 1) << refuses;
      EXPECT_EQ(app.window("auth-native-login") != nullptr, refuses);
      if (refuses) (void)(*built)->destroy();
    }
    return 0;
  });
}

TEST_F(SignInTest, AWayBackOfAnotherSignInLeavesTheSignInWaitingForItsOwn) {
  run_with([&](shell::FakeApp& app) {
    auto sign_in = start_sign_in(app, hs_->base_url(), false);
    EXPECT_TRUE(pump_until(app, [&] { return !app.opened_urls().empty(); }));
    const auto& slot = *app.state<commands::AppState>()->oauth_callback;
    EXPECT_TRUE(pump_until(app, [&] { return slot.waiting(); }));
    app.second_instance({"tovra", "tamsi.messenger://oauth-callback?state=earlier&loginToken=t"},
                        "/");
    // The way back was taken from the slot, and the sign-in waits on it again.
    EXPECT_TRUE(pump_until(app, [&] { return slot.waiting() || sign_in.is_finished(); }));
    EXPECT_FALSE(sign_in.is_finished());
    auto back = testkit::sso_browser_sign_in(app.opened_urls().at(0), "alice", "pw-a");
    EXPECT_TRUE(back) << back.error();
    app.second_instance({"tovra", back.value_or("")}, "/");
    EXPECT_TRUE(pump_until(app, [&] { return sign_in.is_finished(); }));
    auto outcome = base::testing::block_on(*app.state<base::Runtime>(), sign_in.join());
    EXPECT_TRUE(outcome && *outcome) << (outcome && !*outcome ? outcome->error().display() : "");
    if (outcome && *outcome) {
      EXPECT_EQ((*outcome)->user_id, "@alice:localhost");
    }
    return 0;
  });
  auto registry = registry_on_disk();
  ASSERT_EQ(registry.accounts.size(), 1u);
  EXPECT_EQ(registry.accounts[0].user_id, "@alice:localhost");
}

TEST_F(SignInTest, SigningInAgainAsASavedUserSwitchesToThatAccount) {
  sign_in_beforehand("alice", "pw-a", false);
  sign_in_beforehand("bob", "pw-b", true);
  run_with([&](shell::FakeApp& app) {
    EXPECT_NE(window_restore(app).find(R"("hasSession":true)"), std::string::npos);
    auto sign_in = start_sign_in(app, hs_->base_url(), true);
    EXPECT_TRUE(pump_until(app, [&] { return !app.opened_urls().empty(); }));
    auto back = testkit::sso_browser_sign_in(app.opened_urls().at(0), "alice", "pw-a");
    EXPECT_TRUE(back) << back.error();
    app.second_instance({"tovra", back.value_or("")}, "/");
    EXPECT_TRUE(pump_until(app, [&] { return sign_in.is_finished(); }));
    auto outcome = base::testing::block_on(*app.state<base::Runtime>(), sign_in.join());
    EXPECT_TRUE(outcome && *outcome);
    if (outcome && *outcome) {
      EXPECT_EQ((*outcome)->user_id, "@alice:localhost");
    }
    return 0;
  });
  auto registry = registry_on_disk();
  ASSERT_EQ(registry.accounts.size(), 2u);
  for (const auto& a : registry.accounts) {
    if (a.user_id == "@alice:localhost") {
      EXPECT_EQ(registry.active_account_id, a.id);
    }
  }
}

TEST_F(SignInTest, ABrowserThatCannotBeOpenedEndsTheSignInAndLeavesNoAccount) {
  run_with([&](shell::FakeApp& app) {
    app.set_fail_open_url(true);
    auto sign_in = start_sign_in(app, hs_->base_url(), false);
    EXPECT_TRUE(pump_until(app, [&] { return sign_in.is_finished(); }));
    auto outcome = base::testing::block_on(*app.state<base::Runtime>(), sign_in.join());
    EXPECT_TRUE(outcome && !*outcome);
    if (outcome && !*outcome) {
      EXPECT_TRUE(outcome->error().text().starts_with("open oauth window: "));
    }
    return 0;
  });
  EXPECT_TRUE(registry_on_disk().accounts.empty());
  EXPECT_TRUE(std::filesystem::is_empty(data_dir() / "accounts"));
}

// A way back with this sign-in's state that the core refuses (not the app's callback address)
// ends the run with the refusal; the pending login stays for the right way back, which the window
// can still complete.
TEST_F(SignInTest, AWayBackTheCoreRefusesEndsTheRunAndLeavesThePendingLogin) {
  run_with([&](shell::FakeApp& app) {
    auto sign_in = start_sign_in(app, hs_->base_url(), false);
    EXPECT_TRUE(pump_until(app, [&] { return !app.opened_urls().empty(); }));
    auto& slot = *app.state<commands::AppState>()->oauth_callback;
    EXPECT_TRUE(pump_until(app, [&] { return slot.waiting(); }));
    auto back = testkit::sso_browser_sign_in(app.opened_urls().at(0), "alice", "pw-a");
    EXPECT_TRUE(back) << back.error();
    if (!back) return 1;
    std::string elsewhere = *back;
    const std::string host = "://oauth-callback";
    EXPECT_NE(elsewhere.find(host), std::string::npos) << elsewhere;
    if (elsewhere.find(host) == std::string::npos) return 1;
    elsewhere.replace(elsewhere.find(host), host.size(), "://elsewhere");
    EXPECT_TRUE(slot.deliver(elsewhere));
    EXPECT_TRUE(pump_until(app, [&] { return sign_in.is_finished(); }));
    auto outcome = base::testing::block_on(*app.state<base::Runtime>(), sign_in.join());
    EXPECT_TRUE(outcome && !*outcome);
    if (outcome && !*outcome) {
      EXPECT_EQ(outcome->error(), CoreError::invalid_argument("oauth callback url"))
          << outcome->error().display();
    }
    auto completed =
        app.invoke("main", "tovra://localhost/index.html", "matrix_complete_oidc_login",
                   R"({"callbackUrl":")" + *back + R"("})");
    EXPECT_TRUE(pump_until(app, [&] { return completed.answered(); }));
    EXPECT_TRUE(completed.ok()) << completed.json();
    return 0;
  });
  auto registry = registry_on_disk();
  ASSERT_EQ(registry.accounts.size(), 1u);
  EXPECT_EQ(registry.accounts[0].user_id, "@alice:localhost");
}

}  // namespace
}  // namespace app::testing

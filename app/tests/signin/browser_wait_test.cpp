// The first start's sign-in as the user sees it: the main window is there as soon as nothing else
// of the application is (the sign-in failed, or went on in the system browser), reached from the
// main thread only; and the wait for the browser can be given up from it.

#include <fstream>
#include <sstream>

#include "app/commands/core/app_state.hpp"
#include "signin/session_commands_fixture.hpp"
#include "testkit/homeserver/sso_browser.hpp"

namespace app::testing {
namespace {

class BrowserWaitTest : public SessionCommandsTest {
 protected:
  static shell::FakeCall start(shell::FakeApp& app, const std::string& homeserver,
                               bool new_account = false) {
    return app.invoke("main", kPage, "matrix_start_oidc_login",
                      R"({"homeserver":)" + quote(homeserver) + R"(,"newAccount":)" +
                          (new_account ? "true" : "false") + "}");
  }

  static bool main_visible(shell::FakeApp& app) {
    auto main = app.fake_window("main");
    return main && main->is_visible().value_or(false);
  }

  static bool startup_pending(shell::FakeApp& app) {
    return app.state<commands::AppState>()->startup_sign_in_active.load();
  }

  // Every line the application logged (read once it has ended).
  std::string logged() const {
    std::string out;
    for (const auto& file :
         std::filesystem::directory_iterator(root_ / "state" / "tamsi.messenger" / "logs")) {
      std::ifstream in(file.path());
      std::stringstream text;
      text << in.rdbuf();
      out += text.str();
    }
    return out;
  }

  bool no_account_left() {
    const auto accounts = data_dir() / "accounts";
    return registry_on_disk().accounts.empty() &&
           (!std::filesystem::exists(accounts) || std::filesystem::is_empty(accounts));
  }
};

TEST_F(BrowserWaitTest, AFailedStartUpSignInShowsTheMainWindowAtOnceFromTheMainThread) {
  run_with([&](shell::FakeApp& app) {
    EXPECT_FALSE(main_visible(app));
    EXPECT_TRUE(startup_pending(app));
    // Both ways of resolving the homeserver fail.
    hs_->fail_with_error("GET", "/_matrix/client/versions", 502, "M_UNKNOWN", "bad gateway", 2);
    auto c = start(app, hs_->base_url());
    EXPECT_TRUE(pump_until(app, [&] { return c.answered(); }));
    EXPECT_FALSE(c.ok());
    EXPECT_TRUE(pump_until(app, [&] { return main_visible(app); }));
    EXPECT_FALSE(startup_pending(app));
    EXPECT_EQ(app.off_main_thread_window_operations(), std::vector<std::string>{});
    EXPECT_FALSE(app.exit_code());
    return 0;
  });
}

TEST_F(BrowserWaitTest, TheBrowserSignInShowsTheMainWindowAndItsWaitEndsOnCancel) {
  run_with([&](shell::FakeApp& app) {
    auto c = start(app, hs_->base_url());
    EXPECT_TRUE(pump_until(app, [&] { return !app.opened_urls().empty(); }));
    // The browser shows the homeserver's page; the main window is there beside it.
    EXPECT_TRUE(pump_until(app, [&] { return main_visible(app); }));
    EXPECT_FALSE(startup_pending(app));
    EXPECT_FALSE(c.answered());

    auto cancel = call(app, "matrix_cancel_oidc_login");
    EXPECT_TRUE(cancel.ok());
    EXPECT_EQ(cancel.json(), "null");
    EXPECT_TRUE(pump_until(app, [&] { return c.answered(); }));
    EXPECT_FALSE(c.ok());
    EXPECT_NE(c.json().find(R"("code":"LoginCancelled")"), std::string::npos) << c.json();
    // Giving up the browser is not giving up the application.
    EXPECT_FALSE(app.exit_code());
    EXPECT_TRUE(main_visible(app));
    EXPECT_EQ(app.off_main_thread_window_operations(), std::vector<std::string>{});
    // The browser coming back late finds nothing waiting.
    auto back = testkit::sso_browser_sign_in(app.opened_urls().back(), "alice", "pw-a");
    EXPECT_TRUE(back) << back.error();
    app.second_instance({"tovra", back.value_or("")}, "/");
    app.fake_main_thread().run_pending();
    EXPECT_EQ(call(app, "matrix_get_login_state").json(), kSignedOut);
    return 0;
  });
  EXPECT_TRUE(no_account_left());
  EXPECT_NE(logged().find("OIDC login cancelled"), std::string::npos);
}

TEST_F(BrowserWaitTest, CancellingWithNothingPendingAnswersNullAndSpoilsNoLaterSignIn) {
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_cancel_oidc_login").json(), "null");
    EXPECT_EQ(call(app, "matrix_cancel_oidc_login").json(), "null");
    auto c = sign_in(app, "alice", "pw-a", false);
    EXPECT_EQ(c.json(), signed_in("alice", "Alice"));
    EXPECT_EQ(call(app, "matrix_cancel_oidc_login").json(), "null");
    EXPECT_EQ(call(app, "matrix_get_login_state").json(), signed_in("alice", "Alice"));
    return 0;
  });
  EXPECT_EQ(registry_on_disk().accounts.size(), 1u);
}

TEST_F(BrowserWaitTest, ACancelBeforeTheBrowserOpensKeepsItShut) {
  sign_in_beforehand("bob", "pw-b", false);
  run_with([&](shell::FakeApp& app) {
    EXPECT_TRUE(main_visible(app));
    // The homeserver answers slowly while the sign-in of another account starts.
    hs_->clear_requests();
    hs_->delay("GET", "/_matrix/client/versions", std::chrono::milliseconds(1500));
    auto c = start(app, hs_->base_url(), true);
    // The cancel comes while this sign-in runs and waits for the homeserver: bob's own client
    // may be the one that asked it for its versions.
    EXPECT_TRUE(pump_until(app, [&] { return app.state<commands::AppState>()->sign_in_lock.load(); }));
    EXPECT_TRUE(
        hs_->wait_for_requests("GET", "/_matrix/client/versions", 1, std::chrono::seconds(10)));
    EXPECT_EQ(call(app, "matrix_cancel_oidc_login").json(), "null");
    EXPECT_TRUE(pump_until(app, [&] { return c.answered(); }));
    EXPECT_NE(c.json().find(R"("code":"LoginCancelled")"), std::string::npos) << c.json();
    EXPECT_TRUE(app.opened_urls().empty());
    EXPECT_FALSE(app.fake_window("auth-native-login"));
    EXPECT_FALSE(app.exit_code());
    return 0;
  });
  // Only the account saved before is left.
  auto registry = registry_on_disk();
  ASSERT_EQ(registry.accounts.size(), 1u);
  EXPECT_EQ(registry.accounts[0].user_id, "@bob:localhost");
  std::size_t folders = 0;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir() / "accounts")) {
    (void)entry;
    ++folders;
  }
  EXPECT_EQ(folders, 1u);
}

}  // namespace
}  // namespace app::testing

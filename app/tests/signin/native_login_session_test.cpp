// The native sign-in session against the sign-in service double (HTTPS on loopback) in the fake
// shell's sign-in window: a completed transaction, a closed window, the remembered organization.
// A failed discovery and the device authentication are in native_login_fallback_test.cpp, the
// retries and the fallback page's link in native_login_rules_test.cpp.

#include "app/signin/native_login_session.hpp"

#include "app/settings/settings.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "base/url/url.hpp"
#include "signin/native_login_fixture.hpp"

namespace app::testing {
namespace {

TEST_F(NativeLoginSessionTest, ASignedInTransactionCompletesAtTheAppsCallback) {
  const std::string expected = "tamsi.messenger://oauth-callback?state=S1";
  // The completion goes back through the homeserver's side to the app.
  redirect_from("/sso/back", "tamsi.messenger://oauth-callback?state=S1&loginToken=T1");
  service_->set_completion_redirect(service_->front().url("/sso/back"));
  run_with([&](shell::FakeApp& app) {
    auto session = signin::NativeLoginSession::create(app, ca_->ca_cert_file());
    EXPECT_TRUE(session);
    if (!session) return 1;
    auto& s = **session;
    auto main = app.fake_window("main");
    EXPECT_TRUE(main);
    if (!main) return 1;
    EXPECT_TRUE(main->set_position({100, 60}));
    EXPECT_TRUE(main->set_inner_size({1200, 800}));
    EXPECT_TRUE(await(app, s.show_window(std::string(signin::kNativeLoginShellPage))));
    auto window = app.fake_window("auth-native-login");
    EXPECT_TRUE(window);
    if (!window) return 1;
    // Over the main window, not in the middle of the screen.
    auto at = window->outer_position();
    EXPECT_TRUE(at && at->x == 100 + (1200 - 520) / 2 && at->y == 60 + (800 - 660) / 2)
        << (at ? std::to_string(at->x) + "," + std::to_string(at->y) : "no position");
    EXPECT_TRUE(window->options().ephemeral);
    EXPECT_FALSE(window->options().resizable);
    // A link that asks for a new window never gets one: an https link goes to the system's
    // browser, anything else nowhere.
    {
      struct Case {
        std::string url;
        bool opened;
      };
      const Case cases[] = {{"https://help.example/sign-in", true},
                            {"http://help.example/sign-in", false},
                            {"https://user:pw@help.example/", false},
                            {"mailto:help@example.org", false}};
      for (const auto& c : cases) {
        const std::size_t before = app.opened_urls().size();
        shell::NavigationRequest request;
        request.url = c.url;
        EXPECT_EQ(window->options().on_new_window(request), shell::NewWindowDecision::Deny)
            << c.url;
        EXPECT_EQ(app.opened_urls().size(), before + (c.opened ? 1 : 0)) << c.url;
        if (c.opened && app.opened_urls().size() > before) {
          EXPECT_EQ(app.opened_urls().back(), c.url);
        }
      }
    }
    // Before a transaction only the shell page may load, from any form of the app's own origin.
    {
      struct Case {
        const char* url;
        bool allowed;
      };
      const Case cases[] = {{"tovra://localhost/native-login-shell.html", true},
                            {"http://tovra.localhost/native-login-shell.html", true},
                            {"https://tovra.localhost/native-login-shell.html", true},
                            {"tovra://elsewhere/native-login-shell.html", false},
                            {"http://localhost/native-login-shell.html", false},
                            {"http://tovra.localhost/index.html", false},
                            {"http://tovra.localhost/native-login-shell.html?next=x", false},
                            {"http://tovra.localhost/native-login-shell.html#top", false},
                            {"http://user:pw@tovra.localhost/native-login-shell.html", false},
                            {"https://elsewhere.example/", false}};
      for (const auto& c : cases) EXPECT_EQ(s.allows_navigation(c.url), c.allowed) << c.url;
    }

    auto found = await(app, s.discover_with_retry(service_->start_url()));
    EXPECT_TRUE(found && *found);
    if (!found || !*found) return 1;
    auto transaction = **found;
    EXPECT_TRUE(s.install_transaction(transaction));
    EXPECT_TRUE(await(app, s.show_window(transaction->page_url)));
    EXPECT_TRUE(s.allows_navigation(transaction->page_url));
    EXPECT_FALSE(s.allows_navigation("tovra://localhost/native-login-shell.html"));
    // The transaction's rule alone decides: other pages of the homeserver's client API are not
    // sign-in pages.
    if (auto start = base::url::Url::parse(service_->start_url())) {
      const std::string origin = start->origin().serialize();
      EXPECT_FALSE(s.allows_navigation(origin + "/_matrix/client/v3/account/whoami"));
      EXPECT_FALSE(s.allows_navigation(origin + "/_matrix/client/v3/rooms/x/messages"));
    }
    EXPECT_EQ(app.window_labels().size(), 2u);  // the same window, navigated

    service_->update(transaction->transaction_id,
                     [](testkit::SigninService::TransactionState& t) { t.status = "ready"; });
    auto done = await(app, s.drive(service_->start_url(), transaction, expected));
    EXPECT_TRUE(done && *done) << (done ? "none" : done.error().display());
    if (done && *done) {
      EXPECT_EQ((*done)->callback_url, "tamsi.messenger://oauth-callback?state=S1&loginToken=T1");
      EXPECT_EQ((*done)->logout_url, transaction->logout_url);
    }
    EXPECT_TRUE(service_->state(transaction->transaction_id).completed);
    auto close = base::spawn(*app.state<base::Runtime>(), s.close_window());
    EXPECT_TRUE(pump_fake_main_until(app, [&] { return close.is_finished(); }));
    EXPECT_EQ(app.fake_window("auth-native-login"), nullptr);
    return 0;
  });
}

TEST_F(NativeLoginSessionTest, ClosingTheWindowCancelsTheSignInUnlessItIsBeingCommitted) {
  run_with([&](shell::FakeApp& app) {
    auto session = signin::NativeLoginSession::create(app, ca_->ca_cert_file());
    if (!session) return 1;
    auto& s = **session;
    EXPECT_TRUE(await(app, s.show_window(std::string(signin::kNativeLoginShellPage))));
    auto found = await(app, s.discover_with_retry(service_->start_url()));
    if (!found || !*found) return 1;
    auto transaction = **found;
    EXPECT_TRUE(s.install_transaction(transaction));
    auto window = app.fake_window("auth-native-login");

    // While the login is committed the window stays.
    auto token = s.current_cancellation();
    EXPECT_TRUE(token &&
                (*token)->transition(matrix_core::accounts::NativeLoginCancellation::kCommitting));
    (void)window->close();
    EXPECT_FALSE(s.window_closed());
    s.release_commit_lock();

    auto drive = base::spawn(
        *app.state<base::Runtime>(),
        s.drive(service_->start_url(), transaction, "tamsi.messenger://oauth-callback?state=S"));
    EXPECT_TRUE(
        pump_fake_main_until(app, [&] { return service_->service().request_count() >= 2; }));
    (void)window->close();
    EXPECT_TRUE(pump_fake_main_until(app, [&] { return drive.is_finished(); }));
    auto outcome = *base::testing::block_on(*app.state<base::Runtime>(), drive.join());
    EXPECT_FALSE(outcome);
    if (!outcome) {
      EXPECT_EQ(outcome.error().kind(), matrix_core::CoreError::Kind::LoginCancelled);
    }
    EXPECT_TRUE(service_->state(transaction->transaction_id).cancelled);
    return 0;
  });
}

// A transaction found after the user closed the window is not shown: it is cancelled at the
// service and the sign-in ends as cancelled.
TEST_F(NativeLoginSessionTest, ATransactionFoundAfterTheWindowClosedIsCancelled) {
  run_with([&](shell::FakeApp& app) {
    auto session = signin::NativeLoginSession::create(app, ca_->ca_cert_file());
    if (!session) return 1;
    auto& s = **session;
    EXPECT_TRUE(await(app, s.show_window(std::string(signin::kNativeLoginShellPage))));
    auto found = await(app, s.discover_with_retry(service_->start_url()));
    if (!found || !*found) return 1;
    auto transaction = **found;
    auto window = app.fake_window("auth-native-login");
    if (!window) return 1;
    (void)window->close();
    auto taken = await(app, s.take_transaction(transaction));
    EXPECT_FALSE(taken);
    if (!taken) {
      EXPECT_EQ(taken.error().kind(), matrix_core::CoreError::Kind::LoginCancelled);
    }
    EXPECT_TRUE(service_->state(transaction->transaction_id).cancelled);
    EXPECT_FALSE(s.has_window());
    return 0;
  });
}

TEST_F(NativeLoginSessionTest, TheRememberedOrganizationGoesWithEachDiscoveryAndFollowsTheStatus) {
  auto organization_headers = [&] {
    std::vector<std::string> sent;
    // Told to the sign-in service only, not to the start address.
    for (const auto& r : service_->front().requests()) {
      EXPECT_FALSE(r.has_header("x-messenger-organization"));
    }
    for (const auto& r : service_->service().requests()) {
      if (r.has_header("x-messenger-organization")) {
        sent.push_back(r.header("x-messenger-organization"));
      }
    }
    return sent;
  };
  run_with([&](shell::FakeApp& app) {
    auto organization = [&] {
      return settings::read_native_login_organization(app).value_or(std::nullopt);
    };
    settings::persist_remembered_organization(app, settings::Remember{"org-a.example"});
    auto session = signin::NativeLoginSession::create(app, ca_->ca_cert_file());
    if (!session) return 1;
    auto& s = **session;
    EXPECT_TRUE(await(app, s.show_window(std::string(signin::kNativeLoginShellPage))));
    auto found = await(app, s.discover_with_retry(service_->start_url()));
    if (!found || !*found) return 1;
    EXPECT_EQ(organization_headers(), std::vector<std::string>{"https://org-a.example"});
    auto transaction = **found;
    EXPECT_TRUE(s.install_transaction(transaction));

    // A status answer names another organisation: it is remembered while the sign-in goes on.
    service_->update(transaction->transaction_id,
                     [](auto& t) { t.remembered_organization = "https://org-b.example"; });
    auto drive = base::spawn(
        *app.state<base::Runtime>(),
        s.drive(service_->start_url(), transaction, "tamsi.messenger://oauth-callback?state=S"));
    EXPECT_TRUE(pump_fake_main_until(app, [&] {
      return organization() == std::optional<std::string>("https://org-b.example");
    }));
    // The last look at the status when the window closes still counts: here it forgets.
    service_->update(transaction->transaction_id,
                     [](auto& t) { t.remembered_organization = "null"; });
    (void)app.fake_window("auth-native-login")->close();
    EXPECT_TRUE(pump_fake_main_until(app, [&] { return drive.is_finished(); }));
    EXPECT_EQ(organization(), std::nullopt);

    // The next discovery reads the settings again.
    settings::persist_remembered_organization(app, settings::Remember{"https://org-c.example/"});
    EXPECT_TRUE(await(app, s.show_window(std::string(signin::kNativeLoginShellPage))));
    auto again = await(app, s.discover_with_retry(service_->start_url()));
    EXPECT_TRUE(again && *again);
    EXPECT_EQ(organization_headers(),
              (std::vector<std::string>{"https://org-a.example", "https://org-c.example"}));
    return 0;
  });
}


// A window of before that reports its end late (its close came after the next window opened)
// ends no wait on the window shown now.
TEST_F(NativeLoginSessionTest, EachWindowHasAClosingSignalOfItsOwn) {
  run_with([&](shell::FakeApp& app) {
    auto session = signin::NativeLoginSession::create(app, ca_->ca_cert_file());
    if (!session) return 1;
    auto& s = **session;
    EXPECT_TRUE(await(app, s.show_window(std::string(signin::kNativeLoginShellPage))));
    auto first = app.fake_window("auth-native-login");
    EXPECT_TRUE(first);
    if (!first) return 1;
    EXPECT_TRUE(first->user_close());
    EXPECT_TRUE(s.window_closed());

    EXPECT_TRUE(await(app, s.show_window(std::string(signin::kNativeLoginShellPage))));
    auto second = app.fake_window("auth-native-login");
    EXPECT_TRUE(second && second != first);
    shell::WindowEvent late;
    late.kind = shell::WindowEventKind::Destroyed;
    late.label = "auth-native-login";
    first->fire(late);
    EXPECT_FALSE(s.window_closed());

    EXPECT_TRUE(second && second->user_close());
    EXPECT_TRUE(s.window_closed());
    return 0;
  });
}

// The window's links follow its own external-link script and new-window rule only: the shell's
// link handling, which asks the app over IPC (refused in this window), is not in its pages, so a
// link to its own origin with the target "_blank" still reaches the new-window rule.
TEST_F(NativeLoginSessionTest, TheWindowsLinksFollowItsOwnScriptAlone) {
  run_with([&](shell::FakeApp& app) {
    auto session = signin::NativeLoginSession::create(app, ca_->ca_cert_file());
    if (!session) return 1;
    EXPECT_TRUE(await(app, (*session)->show_window(std::string(signin::kNativeLoginShellPage))));
    auto window = app.fake_window("auth-native-login");
    EXPECT_TRUE(window);
    if (!window) return 1;
    EXPECT_FALSE(window->options().intercept_external_links);
    const auto& scripts = window->options().init_scripts;
    EXPECT_EQ(scripts.size(), 1u);
    EXPECT_TRUE(!scripts.empty() &&
                scripts[0].find("__messengerExternalLinkClicks") != std::string::npos);
    return 0;
  });
}
}  // namespace
}  // namespace app::testing

namespace app::testing {
namespace {

TEST_F(NativeLoginSessionTest, TheSignInPagesSpeakTheAppsLanguageWhateverTheEnvironmentSays) {
  struct Case {
    std::string_view setting;
    std::string_view lang;
    std::string_view sent;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"en", "C.UTF-8", "en"}, {"en", "zh_CN.UTF-8", "en"}, {"zh-CN", "en_US.UTF-8", "zh"}}) {
    setenv("LANG", std::string(c.lang).c_str(), 1);
    run_with([&](shell::FakeApp& app) {
      EXPECT_TRUE(settings::write_language(app, c.setting));
      auto session = signin::NativeLoginSession::create(app, ca_->ca_cert_file());
      if (!session) return 1;
      auto found = await(app, (*session)->discover_with_retry(service_->start_url()));
      EXPECT_TRUE(found && *found);
      return 0;
    });
    std::vector<std::string> sent;
    for (const auto& r : service_->service().requests()) {
      if (r.has_header("x-messenger-language")) sent.push_back(r.header("x-messenger-language"));
    }
    ASSERT_FALSE(sent.empty()) << c.setting;
    EXPECT_EQ(sent.back(), c.sent) << c.setting << " with LANG=" << c.lang;
  }
  unsetenv("LANG");
}

}  // namespace
}  // namespace app::testing

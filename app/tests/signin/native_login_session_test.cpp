// The native sign-in session against the sign-in service double (HTTPS on loopback) in the fake
// shell's sign-in window.

#include <httplib.h>

#include "app/signin/native_login_session.hpp"

#include "app/settings/settings.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "signin/signin_fixture.hpp"
#include "testkit/signin_service.hpp"
#include "testkit/test_ca.hpp"

namespace app::testing {
namespace {

class NativeLoginSessionTest : public EntryTest {
 protected:
  void SetUp() override {
    EntryTest::SetUp();
    save_account_record();
    auto ca = testkit::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    ca_.emplace(std::move(*ca));
    auto service = testkit::SigninService::start(*ca_);
    ASSERT_TRUE(service) << service.error();
    service_ = std::move(*service);
  }

  template <class T>
  static T await(shell::FakeApp& app, base::Task<T> task) {
    auto handle = base::spawn(*app.state<base::Runtime>(), std::move(task));
    EXPECT_TRUE(pump_fake_main_until(app, [&] { return handle.is_finished(); }));
    return *base::testing::block_on(*app.state<base::Runtime>(), handle.join());
  }

  std::optional<testkit::TestCa> ca_;
  std::unique_ptr<testkit::SigninService> service_;
};

TEST_F(NativeLoginSessionTest, ASignedInTransactionCompletesAtTheAppsCallback) {
  const std::string expected = "tamsi.messenger://oauth-callback?state=S1";
  // The completion goes back through the homeserver's side to the app.
  service_->front().get("/sso/back", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "tamsi.messenger://oauth-callback?state=S1&loginToken=T1");
  });
  service_->set_completion_redirect(service_->front().url("/sso/back"));
  run_with([&](shell::FakeApp& app) {
    auto session = signin::NativeLoginSession::create(app, ca_->ca_cert_file());
    EXPECT_TRUE(session);
    if (!session) return 1;
    auto& s = **session;
    EXPECT_TRUE(await(app, s.show_window(std::string(signin::kNativeLoginShellPage))));
    auto window = app.fake_window("auth-native-login");
    EXPECT_TRUE(window);
    if (!window) return 1;
    EXPECT_TRUE(window->options().ephemeral);
    EXPECT_FALSE(window->options().resizable);
    // Before a transaction only the shell page may load.
    EXPECT_TRUE(s.allows_navigation("tovra://localhost/native-login-shell.html"));
    EXPECT_FALSE(s.allows_navigation("https://elsewhere.example/"));

    auto found = await(app, s.discover_with_retry(service_->start_url()));
    EXPECT_TRUE(found && *found);
    if (!found || !*found) return 1;
    auto transaction = **found;
    EXPECT_TRUE(s.install_transaction(transaction));
    EXPECT_TRUE(await(app, s.show_window(transaction->page_url)));
    EXPECT_TRUE(s.allows_navigation(transaction->page_url));
    EXPECT_FALSE(s.allows_navigation("tovra://localhost/native-login-shell.html"));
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

// Each step: 'S' a failed start (the wait in ms, 0 when the sign-in gives up) or 'C' a failed
// commit (1 when the sign-in starts again, 0 when it gives up).
TEST(SignInRetries, StartsAndCommitsAreRetriedInTheWindowUntilTheThirdFailure) {
  struct Case {
    const char* steps;
    std::vector<long> expected;
  };
  const Case cases[] = {
      {"SSS", {1000, 2000, 0}},
      {"CCC", {1, 1, 0}},
      // A restart counts start failures afresh but the delay goes on growing, to at most 10 s.
      {"SSCSSS", {1000, 2000, 1, 4000, 8000, 0}},
      {"SSCSSCSS", {1000, 2000, 1, 4000, 8000, 1, 10000, 10000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    signin::SignInRetries retries;
    std::vector<long> got;
    for (const char* step = c.steps; *step; ++step) {
      if (*step == 'S') {
        auto wait = retries.start_failed();
        got.push_back(wait ? static_cast<long>(wait->count()) : 0);
      } else {
        got.push_back(retries.commit_failed() ? 1 : 0);
      }
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(NativeLoginSessionTest, AFailedDiscoveryWithoutAWindowIsReturnedAtOnce) {
  run_with([&](shell::FakeApp& app) {
    auto session = signin::NativeLoginSession::create(app, ca_->ca_cert_file());
    if (!session) return 1;
    service_->answer_next_discovery(503, "text/html", "down");
    auto found = await(app, (*session)->discover_with_retry(service_->start_url()));
    EXPECT_FALSE(found);
    if (!found) {
      EXPECT_EQ(found.error().display(), "Login service is unavailable");
    }
    return 0;
  });
}

}  // namespace
}  // namespace app::testing

namespace app::testing {
namespace {

TEST(SsoFallbackAuthorization, OneQualifyingLinkIsTakenAndTwoDifferentOnesNone) {
  const std::string good =
      "https://hs.example/authorize?response_type=code&amp;client_id=c&amp;redirect_uri="
      "https%3A%2F%2Fhs.example%2Fcb";
  const std::string other =
      "https://hs.example/authorize?response_type=code&amp;client_id=d&amp;redirect_uri="
      "https%3A%2F%2Fhs.example%2Fcb";
  auto one =
      signin::sso_fallback_authorization("<a href=\"" + good + "\">x</a><a href='" + good + "'>");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->second, "https://hs.example/cb");
  EXPECT_FALSE(
      signin::sso_fallback_authorization("<a href=\"" + good + "\"><a href=\"" + other + "\">"));
  EXPECT_FALSE(
      signin::sso_fallback_authorization("<a href=\"https://hs.example/?response_type=token\">"));
  EXPECT_FALSE(signin::sso_fallback_authorization(
      "<a "
      "href=\"http://hs.example/"
      "a?response_type=code&amp;client_id=c&amp;redirect_uri=https%3A%2F%2Fh%2Fcb\">"));
}

TEST_F(NativeLoginSessionTest, ADeviceAuthenticationFinishesAtTheHomeserversFallbackCallback) {
  const std::string callback = service_->front().url("/fallback/callback");
  // The redirect_uri is written percent-encoded, as a page does.
  std::string encoded;
  for (char c : callback) {
    if (c == ':' || c == '/') {
      encoded += c == ':' ? "%3A" : "%2F";
    } else {
      encoded += c;
    }
  }
  const std::string link = service_->front().url(
      "/_matrix/client/v3/login/sso/redirect?response_type=code&amp;client_id=c&amp;redirect_uri=" +
      encoded);
  service_->front().get("/_matrix/client/v3/auth/m.login.sso/fallback/web",
                        [link](const httplib::Request&, httplib::Response& res) {
                          res.set_content("<a href=\"" + link + "\">Continue</a>", "text/html");
                        });
  service_->front().get("/fallback/callback", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<p>done</p>", "text/html");
  });
  service_->set_completion_redirect(callback);
  const std::string fallback =
      service_->front().url("/_matrix/client/v3/auth/m.login.sso/fallback/web?session=S");
  run_with([&](shell::FakeApp& app) {
    auto session = signin::NativeLoginSession::create(app, ca_->ca_cert_file());
    if (!session) return 1;
    auto& s = **session;
    EXPECT_TRUE(await(app, s.show_window(std::string(signin::kNativeLoginShellPage))));
    auto found = await(app, s.discover_with_retry(fallback, /*device_auth=*/true));
    EXPECT_TRUE(found && *found) << (found ? "none" : found.error().display());
    if (!found || !*found) return 1;
    auto transaction = **found;
    EXPECT_TRUE(s.install_transaction(transaction));
    EXPECT_TRUE(s.allows_navigation(callback));
    service_->update(transaction->transaction_id,
                     [](testkit::SigninService::TransactionState& t) { t.status = "ready"; });
    auto done = await(app, s.drive_sso_fallback(fallback, transaction));
    EXPECT_TRUE(done && *done) << (done ? "false" : done.error().display());
    return 0;
  });
}

}  // namespace
}  // namespace app::testing

// The native sign-in session against the sign-in service double, continued: a failed discovery
// without a window, and a device authentication that finishes at the homeserver's fallback
// callback.

#include <httplib.h>

#include "app/signin/native_login_session.hpp"
#include "base/runtime/spawn.hpp"
#include "support/log_capture.hpp"

#include "signin/native_login_fixture.hpp"

namespace app::testing {
namespace {

// The test never calls show_window, so the 503 has to come back as the error of this one call
// instead of leading to another attempt.
TEST_F(NativeLoginSessionTest, AFailedDiscoveryWithoutAWindowIsReturnedAtOnce) {
  run_with([&](shell::FakeApp& app) {
    auto session = signin::NativeLoginSession::create(app, ca_->ca_cert_file());
    // The ASSERT_ macros return without a value and cannot be used in a lambda that returns an
    // int, so a step the rest depends on ends the run by hand with 1.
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

// One address ties the parts together: `callback` is the redirect_uri in the fallback page's link
// and also the place the service sends the completion to, so the drive passes it and yields true.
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
  // The link stands inside an href attribute, so its query separators are written as "&amp;" and
  // become "&" only when the page's references are decoded.
  const std::string link = service_->front().url(
      "/_matrix/client/v3/login/sso/redirect?response_type=code&amp;client_id=c&amp;redirect_uri=" +
      encoded);
  // The handler is held by service_, a fixture member that outlives the locals of this test, so it
  // keeps its own copy of the link.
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
    // Two levels are checked: `found` is false on an error, while `*found` is empty when the
    // discovery succeeded without finding a transaction.
    EXPECT_TRUE(found && *found) << (found ? "none" : found.error().display());
    if (!found || !*found) return 1;
    auto transaction = **found;
    EXPECT_TRUE(s.install_transaction(transaction));
    // The window itself never goes to the callback: the completion is followed by the app.
    EXPECT_FALSE(s.allows_navigation(callback));
    EXPECT_FALSE(s.allows_navigation(callback + "?anything=1"));
    // The status has to be ready before the drive starts, because await does not return to this
    // code until the task has finished.
    service_->update(transaction->transaction_id,
                     [](testkit::SigninService::TransactionState& t) { t.status = "ready"; });
    auto done = await(app, s.drive_sso_fallback(fallback, transaction));
    EXPECT_TRUE(done && *done) << (done ? "false" : done.error().display());
    return 0;
  });
}

// A page of the sign-in window that asks for a new window gets none: an address that may be
// opened outside goes to the system's opener, and a failed opening is logged.
TEST_F(NativeLoginSessionTest, ANewWindowOfTheSignInPageGoesToTheSystemsOpener) {
  // Installed before the run starts, so that the warning logged inside it is captured.
  LogCapture log;
  ASSERT_TRUE(log.installed());
  run_with([&](shell::FakeApp& app) {
    auto session = signin::NativeLoginSession::create(app, ca_->ca_cert_file());
    if (!session) return 1;
    EXPECT_TRUE(await(app, (*session)->show_window(std::string(signin::kNativeLoginShellPage))));
    auto window = app.fake_window("auth-native-login");
    EXPECT_TRUE(window && window->options().on_new_window);
    if (!window || !window->options().on_new_window) return 1;
    for (const char* url : {"https://help.example/a", "javascript:alert(1)"}) {
      shell::NavigationRequest request;
      request.url = url;
      EXPECT_EQ(window->options().on_new_window(request), shell::NewWindowDecision::Deny) << url;
    }
    // Comparing the whole list also proves that the javascript: address was not passed on,
    // although both requests got the same Deny.
    EXPECT_EQ(app.opened_urls(), std::vector<std::string>{"https://help.example/a"});
    app.set_fail_open_url(true);
    shell::NavigationRequest failing;
    failing.url = "https://help.example/b";
    // The decision stays Deny when the opener fails; the failure shows in the log alone.
    EXPECT_EQ(window->options().on_new_window(failing), shell::NewWindowDecision::Deny);
    EXPECT_TRUE(log.has({" WARN ", "open external link failed", "https://help.example/b"}));
    return 0;
  });
}

// A transaction whose page cannot be shown is cancelled at the service, and the window goes.
TEST_F(NativeLoginSessionTest, ATransactionWhosePageCannotBeShownIsCancelled) {
  run_with([&](shell::FakeApp& app) {
    auto session = signin::NativeLoginSession::create(app, ca_->ca_cert_file());
    if (!session) return 1;
    auto& s = **session;
    EXPECT_TRUE(await(app, s.show_window(std::string(signin::kNativeLoginShellPage))));
    auto found = await(app, s.discover_with_retry(service_->start_url()));
    EXPECT_TRUE(found && *found) << (found ? "none" : found.error().display());
    if (!found || !*found) return 1;
    auto transaction = **found;
    auto window = app.fake_window("auth-native-login");
    EXPECT_TRUE(window);
    if (!window) return 1;
    // Set only after the shell page is shown and the transaction is found, so the first navigation
    // to fail is the one to the transaction's page.
    window->set_fail_navigation(true);
    auto opened = await(app, s.open_transaction(transaction));
    EXPECT_FALSE(opened);
    if (!opened) {
      EXPECT_EQ(opened.error().display(),
                "Unable to reopen the sign-in window: navigate: the webview refused");
    }
    // The failed opening has to clean up on both sides: the transaction is cancelled at the
    // service and the session no longer holds a window.
    EXPECT_TRUE(service_->state(transaction->transaction_id).cancelled);
    EXPECT_FALSE(s.has_window());
    return 0;
  });
}

// A completion chain that ends on a page without passing the homeserver's fallback callback is a
// failure named with the status and its reason phrase; the authentication starts again in the
// window, and closing it ends the device authentication as cancelled.
TEST_F(NativeLoginSessionTest, ADeviceAuthenticationThatMissesTheCallbackNamesTheStatusAndRestarts) {
  const std::string callback = service_->front().url("/fallback/callback");
  // Here the redirect_uri is not percent-encoded. ':' and '/' may stand as they are in a query
  // value, so the link is still accepted and the discovery finds a transaction.
  const std::string link = service_->front().url(
      "/_matrix/client/v3/login/sso/redirect?response_type=code&amp;client_id=c&amp;redirect_uri=" +
      callback);
  service_->front().get("/_matrix/client/v3/auth/m.login.sso/fallback/web",
                        [link](const httplib::Request&, httplib::Response& res) {
                          res.set_content("<a href=\"" + link + "\">Continue</a>", "text/html");
                        });
  // This page answers without setting a status, so the chain ends with 200, which is the "(200
  // OK)" expected in the log below. A successful page is still a failure here, since the callback
  // was not passed.
  service_->front().get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<p>not the callback</p>", "text/html");
  });
  service_->set_completion_redirect(service_->front().url("/elsewhere"));
  const std::string fallback =
      service_->front().url("/_matrix/client/v3/auth/m.login.sso/fallback/web?session=S");
  LogCapture log;
  ASSERT_TRUE(log.installed());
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
    service_->update(transaction->transaction_id,
                     [](testkit::SigninService::TransactionState& t) { t.status = "ready"; });
    // Spawned instead of awaited: after the failure the drive starts again and goes on until the
    // window is closed, so the test needs control back while the task is still running.
    auto drive = base::spawn(*app.state<base::Runtime>(), s.drive_sso_fallback(fallback, transaction));
    // Waiting for the restart line before closing makes sure that the close meets the restarted
    // authentication and not the first attempt.
    EXPECT_TRUE(pump_fake_main_until(app, [&] {
      return log.has({"restarting the device authentication", "reason="});
    }));
    EXPECT_TRUE(log.has({" WARN ", "finishing the device authentication failed",
                         "The homeserver did not finish the device authentication at ",
                         "(200 OK)"}));
    if (auto window = app.fake_window("auth-native-login")) (void)window->close();
    // The pump has to go on after the close, because the drive still needs the fake main thread to
    // come to its end.
    EXPECT_TRUE(pump_fake_main_until(app, [&] { return drive.is_finished(); }));
    return 0;
  });
}

}  // namespace
}  // namespace app::testing

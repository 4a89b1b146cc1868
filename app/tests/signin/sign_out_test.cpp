// Signing out: the account is discarded and its session revoked, the main window waits for a
// sign-in when no account is left, and the identity provider's logout page, opened in the
// browser, comes back as a deep link with "flow" "logout".

#include <httplib.h>

#include "app/commands/account/session_commands.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/commands/core/meeting_state.hpp"
#include "app/signin/sso_logout.hpp"
#include "base/http/test_trust.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "base/url/url.hpp"
#include "matrix_core/session/session.hpp"
#include "signin/session_commands_fixture.hpp"
#include "signin/signin_fixture.hpp"
#include "support/log_capture.hpp"
#include "testkit/homeserver/sso_browser.hpp"
#include "testkit/http_server.hpp"
#include "testkit/test_ca.hpp"

namespace app::testing {
namespace {

// The provider: its logout page sends the browser back to the app with the state it was given.
std::unique_ptr<testkit::HttpServer> identity_provider() {
  auto idp = testkit::HttpServer::start();
  EXPECT_TRUE(idp);
  if (!idp) return nullptr;
  (*idp)->get("/session/end", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "tamsi.messenger://oauth-callback?flow=logout&state=" +
                                   req.get_param_value("state"));
  });
  return std::move(*idp);
}

// The active account's session holds the provider's logout address; its account folder.
std::filesystem::path with_logout_address(const testkit::HttpServer& idp,
                                          const std::filesystem::path& data,
                                          const matrix_core::account::AccountRegistry& r) {
  auto folder = data / "accounts" / r.active_account_id.value_or("");
  auto stored = matrix_core::session::load_session(folder);
  EXPECT_TRUE(stored && *stored);
  if (!stored || !*stored) return folder;
  // The product opens https addresses only; the test's browser reaches the page by its path.
  (*stored)->client_session.sso_logout_url =
      "https://127.0.0.1:" + std::to_string(idp.port()) + "/session/end";
  EXPECT_TRUE(matrix_core::session::save_session(folder, **stored));
  return folder;
}

TEST_F(SignInTest, SigningOutTheLastAccountEndsTheProviderSessionAndKeepsTheSignInPageShown) {
  sign_in_beforehand("alice", "pw-a", false);
  auto idp = identity_provider();
  ASSERT_TRUE(idp);
  auto folder = with_logout_address(*idp, data_dir(), registry_on_disk());

  run_with([&](shell::FakeApp& app) {
    EXPECT_NE(window_restore(app).find(R"("hasSession":true)"), std::string::npos);
    hs_->clear_requests();
    auto state = app.state<commands::AppState>();
    auto core = app.state<matrix_core::MatrixCore>();
    auto out = base::spawn(*app.state<base::Runtime>(), signin::sign_out(state, *core));
    EXPECT_TRUE(pump_until(app, [&] { return !app.opened_urls().empty(); }));
    // Signed out before the provider's logout starts; the sign-out waits for its way back, and
    // no sign-in starts meanwhile.
    EXPECT_TRUE(registry_on_disk().accounts.empty());
    EXPECT_FALSE(out.is_finished());
    EXPECT_FALSE(state->startup_sign_in_active.load());
    // The browser at the provider's logout page, which sends it back to the app.
    auto page = base::url::Url::parse(app.opened_urls().at(0));
    EXPECT_TRUE(page);
    httplib::Client browser("http://127.0.0.1:" + std::to_string(idp->port()));
    browser.set_url_encode(false);
    auto answer = browser.Get(std::string(page->pathname()) + page->search());
    EXPECT_TRUE(answer && answer->status == 302);
    std::string back = answer ? answer->get_header_value("Location") : std::string();
    app.second_instance({"tovra", back}, "/");
    EXPECT_TRUE(pump_until(app, [&] { return out.is_finished(); }));
    // No sign-in is on its way: the main window stays, with its sign-in page, rather than
    // leaving nothing on screen until the watchdog.
    EXPECT_TRUE(pump_until(app, [&] { return !state->startup_sign_in_active.load(); }));
    EXPECT_TRUE(app.fake_window("main")->is_visible().value_or(false));
    auto session = last_event(app, "matrix:session-changed").value_or("");
    EXPECT_NE(session.find(R"("hasSession":false)"), std::string::npos) << session;
    return 0;
  });
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/logout").size(), 1u);
  EXPECT_TRUE(registry_on_disk().accounts.empty());
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// A logout address that is not https is never opened, on this computer neither.
class NotHttpsLogoutAddress : public SignInTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NotHttpsLogoutAddress, IsNotOpened) {
  sign_in_beforehand("alice", "pw-a", false);
  {
    auto r = registry_on_disk();
    auto folder = data_dir() / "accounts" / r.active_account_id.value_or("");
    auto stored = matrix_core::session::load_session(folder);
    ASSERT_TRUE(stored && *stored);
    (*stored)->client_session.sso_logout_url = GetParam();
    ASSERT_TRUE(matrix_core::session::save_session(folder, **stored));
  }
  LogCapture logs;
  ASSERT_TRUE(logs.installed());
  run_with([&](shell::FakeApp& app) {
    EXPECT_NE(window_restore(app).find(R"("hasSession":true)"), std::string::npos);
    auto state = app.state<commands::AppState>();
    auto core = app.state<matrix_core::MatrixCore>();
    auto out = base::spawn(*app.state<base::Runtime>(), signin::sign_out(state, *core));
    EXPECT_TRUE(pump_until(app, [&] { return out.is_finished(); }));
    EXPECT_TRUE(app.opened_urls().empty());
    EXPECT_TRUE(
        logs.has({"SSO logout did not complete", "SSO logout url: the address is not https"}));
    return 0;
  });
  EXPECT_TRUE(registry_on_disk().accounts.empty());
}

INSTANTIATE_TEST_SUITE_P(SignOut, NotHttpsLogoutAddress,
                         ::testing::Values("http://idp.example/session/end",
                                           "http://127.0.0.1:9/session/end",
                                           "http://localhost:9/session/end"));

// Without a stored logout address the provider's is looked for from the address a sign-in
// starts at, in the path generation the homeserver's versions name (r0 before version 1.1).
TEST_F(SignInTest, ALogoutDiscoveryProbesTheSignInAddressOfTheHomeserversVersions) {
  sign_in_beforehand("alice", "pw-a", false);
  hs_->set_versions({"r0.6.1", "v1.0"});
  run_with([&](shell::FakeApp& app) {
    EXPECT_NE(window_restore(app).find(R"("hasSession":true)"), std::string::npos);
    hs_->clear_requests();
    auto state = app.state<commands::AppState>();
    auto core = app.state<matrix_core::MatrixCore>();
    auto out = base::spawn(*app.state<base::Runtime>(), signin::sign_out(state, *core));
    EXPECT_TRUE(pump_until(app, [&] { return out.is_finished(); }));
    EXPECT_TRUE(hs_->wait_for_requests("GET", "/_matrix/client/r0/login/sso/redirect", 1,
                                       std::chrono::seconds(30)));
    return 0;
  });
  EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/v3/login/sso/redirect").empty());
  EXPECT_TRUE(registry_on_disk().accounts.empty());
}

// The discovery runs while the account's client is there: the homeserver is probed before the
// session is revoked.
TEST_F(SignInTest, ALogoutDiscoveryProbesBeforeTheAccountIsSignedOut) {
  sign_in_beforehand("alice", "pw-a", false);
  run_with([&](shell::FakeApp& app) {
    EXPECT_NE(window_restore(app).find(R"("hasSession":true)"), std::string::npos);
    hs_->clear_requests();
    auto state = app.state<commands::AppState>();
    auto core = app.state<matrix_core::MatrixCore>();
    auto out = base::spawn(*app.state<base::Runtime>(), signin::sign_out(state, *core));
    EXPECT_TRUE(pump_until(app, [&] { return out.is_finished(); }));
    EXPECT_TRUE(hs_->wait_for_requests("GET", "/_matrix/client/v3/login/sso/redirect", 1,
                                       std::chrono::seconds(30)));
    return 0;
  });
  std::optional<std::size_t> logout, probe;
  auto requests = hs_->requests();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    if (!logout && r.method == "POST" && r.path == "/_matrix/client/v3/logout") logout = i;
    if (!probe && r.method == "GET" && r.path == "/_matrix/client/v3/login/sso/redirect") probe = i;
  }
  ASSERT_TRUE(logout && probe);
  EXPECT_LT(*probe, *logout);
}

TEST_F(SignInTest, SigningOutTheLastAccountWhileASignInRunsHoldsTheMainWindowBack) {
  sign_in_beforehand("alice", "pw-a", false);
  run_with([&](shell::FakeApp& app) {
    EXPECT_NE(window_restore(app).find(R"("hasSession":true)"), std::string::npos);
    auto state = app.state<commands::AppState>();
    auto core = app.state<matrix_core::MatrixCore>();
    // A sign-in of another account waits in the browser.
    EXPECT_TRUE(state->try_begin_sign_in());
    auto out = base::spawn(*app.state<base::Runtime>(), signin::sign_out(state, *core));
    EXPECT_TRUE(pump_until(app, [&] { return out.is_finished(); }));
    EXPECT_TRUE(
        pump_until(app, [&] { return !app.fake_window("main")->is_visible().value_or(true); }));
    EXPECT_TRUE(state->startup_sign_in_active.load());
    state->end_sign_in();
    return 0;
  });
  EXPECT_TRUE(registry_on_disk().accounts.empty());
}

TEST_F(SessionCommandsTest, ASignOutTheUserAskedForHoldsTheNextStartsSignInBackUntilASignIn) {
  sign_in_beforehand("alice", "pw-a", false);
  run_with([&](shell::FakeApp& app) {
    EXPECT_NE(window_restore(app).find(R"("hasSession":true)"), std::string::npos);
    auto asked = call(app, "matrix_get_signed_out_by_user");
    EXPECT_TRUE(asked.wait() && asked.ok());
    EXPECT_EQ(asked.json(), "false");
    auto meeting = app.state<commands::AppState>()->meeting;
    meeting->set_pending_join_url("https://meet.example/j/ABCD-EFGH-JKMN-PQRS");
    // The settings window closes while the sign-out runs: the mark is the back end's to keep.
    auto out = call(app, "matrix_logout");
    EXPECT_TRUE(out.ok()) << out.json();
    // A meeting link queued for after a sign-in does not wait for the next account.
    EXPECT_FALSE(meeting->take_pending_join_url());
    return 0;
  });
  ASSERT_TRUE(registry_on_disk().accounts.empty());

  // The next start: nothing signs in by itself, the main window shows its sign-in page at once.
  run_with([&](shell::FakeApp& app) {
    EXPECT_TRUE(start_result_) << start_result_.error().message;
    auto main = app.fake_window("main");
    EXPECT_TRUE(main && main->is_visible().value_or(false));
    EXPECT_FALSE(app.state<commands::AppState>()->startup_sign_in_active.load());
    auto asked = call(app, "matrix_get_signed_out_by_user");
    EXPECT_TRUE(asked.wait() && asked.ok());
    EXPECT_EQ(asked.json(), "true");
    // The user signs in when they choose to; later starts behave as before.
    auto signed_in = sign_in(app, "alice", "pw-a", false);
    EXPECT_TRUE(signed_in.ok()) << signed_in.json();
    EXPECT_TRUE(pump_until(app, [&] {
      auto again = call(app, "matrix_get_signed_out_by_user");
      return again.wait() && again.json() == "false";
    }));
    return 0;
  });
}

// The user signs out as soon as the rooms show, while the sign-in that just committed still reads
// the account's profile (held here until the sign-out is through): the sign-in's late answer and
// event must not tell the windows of a session that is gone, or the main window goes back to the
// rooms of a signed-out account and stays there.
TEST_F(SessionCommandsTest, ASignOutWhileTheSignInStillReadsTheProfileIsWhatTheWindowsAreToldLast) {
  run_with([&](shell::FakeApp& app) {
    hs_->delay("GET", "/_matrix/client/v3/profile/.*", std::chrono::seconds(45), 10);
    auto c = app.invoke("main", kPage, "matrix_start_oidc_login",
                        R"({"homeserver":)" + quote(hs_->base_url()) + R"(,"newAccount":false})");
    EXPECT_TRUE(pump_until(app, [&] { return !app.opened_urls().empty(); }));
    auto back = testkit::sso_browser_sign_in(app.opened_urls().back(), "alice", "pw-a");
    EXPECT_TRUE(back) << back.error();
    app.second_instance({"tovra", back.value_or("")}, "/");
    // Committed: the account is saved and its profile is being read.
    EXPECT_TRUE(pump_until(app, [&] {
      return !hs_->requests_to("GET", "/_matrix/client/v3/profile/.*").empty();
    }));
    EXPECT_EQ(registry_on_disk().accounts.size(), 1u);
    EXPECT_FALSE(c.answered());

    auto out = call(app, "matrix_logout");
    EXPECT_TRUE(out.ok()) << out.json();
    EXPECT_EQ(session_events(app).back(), kSignedOut);
    // The profile's answer comes now.
    EXPECT_TRUE(hs_->restart());
    EXPECT_TRUE(pump_until(app, [&] { return c.answered(); }));
    EXPECT_TRUE(c.ok()) << c.json();
    EXPECT_NE(c.json().find(R"("hasSession":false)"), std::string::npos) << c.json();
    EXPECT_EQ(session_events(app).back(), kSignedOut);
    auto state = call(app, "matrix_get_login_state");
    EXPECT_EQ(state.json(), kSignedOut);
    return 0;
  });
  EXPECT_TRUE(registry_on_disk().accounts.empty());
}

// The avatar copy is the core's to refuse: with nobody signed in it ends with its log line.
TEST_F(SessionCommandsTest, AnAvatarCopyWithNobodySignedInSaysItDidNotComplete) {
  LogCapture log;
  ASSERT_TRUE(log.installed());
  run_with([&](shell::FakeApp& app) {
    commands::spawn_avatar_sync(*app.state<matrix_core::MatrixCore>());
    EXPECT_TRUE(pump_until(app, [&] {
      return log.has({" INFO ", "avatar sync did not complete", "not logged in"});
    }));
    return 0;
  });
}

TEST(SsoLogoutCallback, OnlyTheLogoutFlowWithItsStateCounts) {
  EXPECT_TRUE(signin::is_valid_sso_logout_callback(
      "tamsi.messenger://oauth-callback?flow=logout&state=S", "S"));
  EXPECT_FALSE(signin::is_valid_sso_logout_callback(
      "tamsi.messenger://oauth-callback?flow=login&state=S", "S"));
  EXPECT_FALSE(signin::is_valid_sso_logout_callback(
      "tamsi.messenger://oauth-callback?flow=logout&state=T&state=S", "S"));
  EXPECT_FALSE(
      signin::is_valid_sso_logout_callback("https://x/oauth-callback?flow=logout&state=S", "S"));
}

TEST(SsoLogoutDiscovery, TheConfigurationIsFoundOnProviderPagesThatReturnToTheHomeserver) {
  const std::string hs = "https://hs.example/_matrix/client/v3/login/sso/redirect";
  EXPECT_EQ(signin::sso_logout_config_url_for_navigation(
                hs, "https://idp.example/login?redirect_uri=https%3A%2F%2Fhs.example%2Fcb"),
            "https://idp.example/upstream/tamsione/logout/config");
  EXPECT_FALSE(
      signin::sso_logout_config_url_for_navigation(hs, "https://hs.example/other?redirect_uri=x"));
  EXPECT_FALSE(signin::sso_logout_config_url_for_navigation(
      hs, "https://idp.example/login?redirect_uri=https%3A%2F%2Felsewhere.example%2Fcb"));
}

TEST(SsoLogoutDiscovery, TheProvidersDocumentNamesItsOwnHttpsLogoutAddressOnly) {
  auto ca = testkit::TestCa::create();
  ASSERT_TRUE(ca) << ca.error();
  base::http::set_test_ca_file(ca->ca_cert_file());
  struct ForgetTestCa {
    ~ForgetTestCa() { base::http::set_test_ca_file(std::nullopt); }
  } forget;
  auto idp = testkit::HttpServer::start({.tls = &*ca});
  ASSERT_TRUE(idp) << idp.error();
  // A provider on this computer over plain http: its address is not taken either.
  auto plain = testkit::HttpServer::start();
  ASSERT_TRUE(plain);
  std::string base = (*idp)->base_url();
  std::string plain_base = (*plain)->base_url();
  struct Case {
    testkit::HttpServer* server;
    std::string body;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {idp->get(), R"({"logout_url":")" + base + R"(/end","other":1})", base + "/end"},
      {idp->get(), R"({"logout_url":"https://elsewhere.example/end"})", std::nullopt},
      {idp->get(), R"({"other":1})", std::nullopt},
      {idp->get(), R"({"logout_url":"a","logout_url":"b"})", std::nullopt},
      {plain->get(), R"({"logout_url":")" + plain_base + R"(/end"})", std::nullopt},
  };
  base::Runtime rt;
  for (const Case& c : cases) {
    c.server->get("/upstream/tamsione/logout/config",
                  [body = c.body](const httplib::Request&, httplib::Response& res) {
                    res.set_content(body, "application/json");
                  });
    auto got = base::testing::block_on(
        rt, signin::fetch_sso_logout_url(c.server->base_url() + "/upstream/tamsione/logout/config"));
    EXPECT_EQ(got, c.address) << c.body;
  }
}

// A probe that is no redirect. At logout it must be one: any other answer, the homeserver's own
// sign-in page (a 2xx) included, is a failure logged with its status and reason. At sign-in, an
// authorization server's own sign-in page means there is no provider, which is no failure.
TEST(SsoLogoutDiscovery, AProbeThatIsNoRedirectIsLoggedWithItsStatusAndReason) {
  struct Case {
    bool at_sign_in;
    int status;
    std::optional<std::string> warning;
  };
  const Case cases[] = {
      {false, 200, "unexpected SSO discovery status 200 OK"},
      {false, 204, "unexpected SSO discovery status 204 No Content"},
      {false, 404, "unexpected SSO discovery status 404 Not Found"},
      {false, 500, "unexpected SSO discovery status 500 Internal Server Error"},
      {true, 200, std::nullopt},
      {true, 404, "unexpected SSO discovery status 404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.at_sign_in ? "at sign-in, " : "at logout, ") +
                 std::to_string(c.status));
    LogCapture log;
    ASSERT_TRUE(log.installed());
    auto homeserver = testkit::HttpServer::start();
    ASSERT_TRUE(homeserver);
    (*homeserver)->get("/sso", [status = c.status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      if (status != 204) res.set_content("<p>sign in here</p>", "text/html");
    });
    base::Runtime rt;
    std::string probe = (*homeserver)->base_url() + "/sso";
    auto found = base::testing::block_on(
        rt, c.at_sign_in ? signin::discover_sso_logout_url_at_sign_in(probe)
                         : signin::discover_sso_logout_url(probe));
    EXPECT_FALSE(found);
    if (c.warning) {
      EXPECT_TRUE(log.has({"failed to locate SSO logout configuration", *c.warning}));
    } else {
      EXPECT_FALSE(log.has({"failed to locate SSO logout configuration"}));
    }
  }
}

}  // namespace
}  // namespace app::testing

// The session commands through the dispatcher of the real entry on the fake shell, beside the
// test homeserver: signing in from the window's call to the browser's way back, the login state
// and its event in their fixed key order, restore, discovery, logout, switching and removal.

#include <httplib.h>

#include "app/commands/app_state.hpp"
#include "app/commands/session_commands.hpp"
#include "analytics/analytics.hpp"
#include "signin/signin_fixture.hpp"
#include "testkit/homeserver/sso_browser.hpp"
#include "testkit/http_server.hpp"

namespace app::testing {
namespace {

constexpr const char* kPage = "tovra://localhost/index.html";
constexpr const char* kSignedOut =
    R"({"hasSession":false,"userId":null,"displayName":null,"emailAddress":null,)"
    R"("avatarUrl":null,"homeserver":null})";

std::string quote(std::string_view text) {
  return base::json::Value(text).to_string();
}

class SessionCommandsTest : public SignInTest {
 protected:
  // Invokes a command from the main window and runs the main thread until it is answered.
  static shell::FakeCall call(shell::FakeApp& app, std::string command, std::string args = "{}") {
    auto c = app.invoke("main", kPage, std::move(command), std::move(args));
    EXPECT_TRUE(pump_until(app, [&] { return c.answered(); }));
    return c;
  }

  // The login state of `user` as the commands write it.
  std::string signed_in(const std::string& user, const std::string& name) const {
    return R"({"hasSession":true,"userId":"@)" + user + R"(:localhost","displayName":")" + name +
           R"(","emailAddress":null,"avatarUrl":null,"homeserver":)" + quote(hs_->base_url()) + "}";
  }

  // Signs in from the window: the command opens the browser, the browser signs in and the
  // desktop hands its way back to the running app.
  shell::FakeCall sign_in(shell::FakeApp& app, const std::string& user, const std::string& password,
                          bool new_account, const std::function<void()>& while_waiting = {}) {
    const std::size_t opened = app.opened_urls().size();
    auto c = app.invoke("main", kPage, "matrix_start_oidc_login",
                        R"({"homeserver":)" + quote(hs_->base_url()) + R"(,"newAccount":)" +
                            (new_account ? "true" : "false") + "}");
    EXPECT_TRUE(pump_until(app, [&] { return app.opened_urls().size() > opened; }));
    if (while_waiting) while_waiting();
    if (app.opened_urls().size() > opened) {
      auto back = testkit::sso_browser_sign_in(app.opened_urls().back(), user, password);
      EXPECT_TRUE(back) << back.error();
      app.second_instance({"tovra", back.value_or("")}, "/");
    }
    EXPECT_TRUE(pump_until(app, [&] { return c.answered(); }));
    return c;
  }

  static std::vector<std::string> session_events(shell::FakeApp& app) {
    std::vector<std::string> out;
    for (const auto& e : app.emitted()) {
      if (e.event == "matrix:session-changed") out.push_back(e.payload);
    }
    return out;
  }

  static void open_window(shell::FakeApp& app, std::string label) {
    shell::WindowOptions options;
    options.label = std::move(label);
    options.url = shell::WindowUrl::app("index.html");
    app.fake_main_thread().post([&app, options] { (void)app.build_window(options); });
    app.fake_main_thread().run_pending();
  }

  static bool window_open(shell::FakeApp& app, std::string_view label) {
    auto w = app.fake_window(label);
    return w && w->is_alive();
  }
};

TEST_F(SessionCommandsTest, SigningInFromTheWindowAnswersAndAnnouncesTheLoginStateInItsKeyOrder) {
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_get_login_state").json(), kSignedOut);
    open_window(app, "settings");
    open_window(app, "media-preview");
    open_window(app, "Settings");

    auto c = sign_in(app, "alice", "pw-a", false, [&] {
      // A second start while the browser is out is refused; the held-back main window stays so.
      auto second = call(app, "matrix_start_oidc_login",
                         R"({"homeserver":)" + quote(hs_->base_url()) + R"(,"newAccount":false})");
      EXPECT_NE(second.json().find("A sign-in is already in progress"), std::string::npos);
      EXPECT_FALSE(app.fake_window("main")->is_visible().value_or(true));
    });
    EXPECT_TRUE(c.ok()) << c.json();
    EXPECT_EQ(c.json(), signed_in("alice", "Alice"));
    EXPECT_EQ(session_events(app).back(), signed_in("alice", "Alice"));
    EXPECT_TRUE(pump_until(app, [&] { return !window_open(app, "media-preview"); }));
    // Labels are compared exactly: only "settings" stays through a sign-in.
    EXPECT_TRUE(window_open(app, "settings"));
    EXPECT_FALSE(window_open(app, "Settings"));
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
    EXPECT_TRUE(pump_until(app, [&] { return !session_events(app).empty(); }));
    // Discovering the homeserver names no collector before a sign-in.
    call(app, "matrix_discover_homeserver", R"({"homeserver":)" + quote(hs_->base_url()) + "}");
    EXPECT_EQ(analytics->current_endpoint(), std::nullopt);

    auto c = sign_in(app, "alice", "pw-a", false);
    EXPECT_EQ(c.json(), signed_in("alice", "Alice"));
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
    auto c = sign_in(app, "alice", "pw-a", true);
    std::string expected = signed_in("alice", "Alice");
    expected.pop_back();
    EXPECT_EQ(c.json(), expected + R"(,"switchedAccountId":)" + quote(alice) + "}");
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

TEST_F(SessionCommandsTest, RestoringWithoutAStoredSessionAnswersTheSignedOutStateAndClearsAnalytics) {
  run_with([&](shell::FakeApp& app) {
    auto analytics = app.state<analytics::AnalyticsManager>();
    EXPECT_TRUE(analytics);
    if (!analytics) return 1;
    EXPECT_TRUE(pump_until(app, [&] { return !session_events(app).empty(); }));
    analytics->configure("https://collector.example/");
    EXPECT_EQ(call(app, "matrix_restore_session").json(), kSignedOut);
    EXPECT_EQ(analytics->current_endpoint(), std::nullopt);
    return 0;
  });
}

TEST_F(SessionCommandsTest, CompletingWithoutAPendingSignInFailsAndIsRecorded) {
  run_with([&](shell::FakeApp& app) {
    auto analytics = app.state<analytics::AnalyticsManager>();
    EXPECT_TRUE(analytics);
    if (!analytics) return 1;
    // After the start-up restore, which settles the analytics configuration of its own.
    EXPECT_TRUE(pump_until(app, [&] { return !session_events(app).empty(); }));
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

TEST_F(SessionCommandsTest, DiscoveryReportsTheHomeserverAndItsSingleSignOn) {
  run_with([&](shell::FakeApp& app) {
    auto c = call(app, "matrix_discover_homeserver",
                  R"({"homeserver":)" + quote("  " + hs_->base_url() + " ") + "}");
    EXPECT_TRUE(c.ok()) << c.json();
    EXPECT_TRUE(c.json().starts_with(R"({"homeserver":)" + quote(hs_->base_url()) +
                                     R"(,"tamsiConfig":{)"))
        << c.json();
    EXPECT_TRUE(c.json().ends_with(R"(,"oidcAvailable":true,"oidcClientId":null})")) << c.json();

    struct Refused {
      std::string typed;
      std::string text;
    };
    const Refused refused[] = {
        {"   ", "homeserver is required"},
        {"http://hs.example.org", "homeserver must use https unless it runs on this computer"},
    };
    for (const auto& r : refused) {
      auto bad = call(app, "matrix_discover_homeserver", R"({"homeserver":)" + quote(r.typed) + "}");
      EXPECT_FALSE(bad.ok());
      EXPECT_NE(bad.json().find(quote(r.text)), std::string::npos) << bad.json();
      EXPECT_NE(bad.json().find(R"("code":"InvalidArgument")"), std::string::npos) << bad.json();
    }
    return 0;
  });
}

// A homeserver with password logins only that publishes an application configuration.
TEST_F(SessionCommandsTest, DiscoveryCarriesThePublishedConfigurationAndNoSingleSignOn) {
  auto server = testkit::HttpServer::start();
  ASSERT_TRUE(server);
  auto json = [](std::string body) {
    return [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/json");
    };
  };
  (*server)->get("/_matrix/client/versions", json(R"({"versions":["v1.11"]})"));
  (*server)->get("/_matrix/client/v3/login", json(R"({"flows":[{"type":"m.login.password"}]})"));
  (*server)->get("/.well-known/tamsi-messenger/config",
                 json(R"({"analytics":{"base_url":"https://collector.example/"},)"
                      R"("tamsi":{"allowed_organization_ids":["org-1"]},)"
                      R"("bridges":[{"id":"b","name":"Bridge","bot_prefixes":["@b_"]},{"id":"x"}]})"));
  run_with([&](shell::FakeApp& app) {
    auto c = call(app, "matrix_discover_homeserver",
                  R"({"homeserver":)" + quote((*server)->base_url()) + "}");
    EXPECT_TRUE(c.ok()) << c.json();
    auto reply = base::json::parse(c.json());
    EXPECT_TRUE(reply);
    if (!reply) return 1;
    EXPECT_EQ(*reply->find("oidcAvailable"), base::json::Value(false));
    const auto* config = reply->find("tamsiConfig");
    EXPECT_TRUE(config);
    if (!config) return 1;
    EXPECT_EQ(config->find("analytics")->to_string(), R"({"baseUrl":"https://collector.example/"})");
    EXPECT_EQ(config->find("tamsi")->to_string(), R"({"allowedOrganizationIds":["org-1"]})");
    // A bridge without a name is left out.
    EXPECT_EQ(config->find("bridges")->to_string(),
              R"([{"botPrefixes":["@b_"],"id":"b","name":"Bridge"}])");
    // Discovery before a sign-in names no collector yet.
    EXPECT_EQ(app.state<analytics::AnalyticsManager>()->current_endpoint(), std::nullopt);
    return 0;
  });
}

TEST_F(SessionCommandsTest, LoggingOutTheLastAccountAnnouncesTheSignedOutStateAndWaitsForASignIn) {
  sign_in_beforehand("alice", "pw-a", false);
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_restore_session").json(), signed_in("alice", "Alice"));
    open_window(app, "settings");
    // The meeting and the invitations of the account do not outlive it.
    auto state = app.state<commands::AppState>();
    state->meeting->set_session("meet-code", "https://meet.example/meet-code");
    commands::PendingMeetingInvitation invitation;
    invitation.event_id = "$invite";
    invitation.code = "other-code";
    auto dismissed = state->meeting_invitations->add(invitation);
    auto c = call(app, "matrix_logout");
    EXPECT_TRUE(c.ok()) << c.json();
    EXPECT_EQ(c.json(), "null");
    EXPECT_EQ(session_events(app).back(), kSignedOut);
    EXPECT_FALSE(state->meeting->prepare_active_invitation());
    EXPECT_TRUE(state->meeting_invitations->snapshot().empty());
    EXPECT_TRUE(dismissed.borrow());
    // Every auxiliary window closes on a logout, the settings window too.
    EXPECT_TRUE(pump_until(app, [&] { return !window_open(app, "settings"); }));
    EXPECT_TRUE(app.state<commands::AppState>()->startup_sign_in_active.load());
    EXPECT_EQ(call(app, "matrix_get_login_state").json(), kSignedOut);
    return 0;
  });
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/logout").size(), 1u);
  EXPECT_TRUE(registry_on_disk().accounts.empty());
}

TEST_F(SessionCommandsTest, SwitchingMovesToTheSavedAccountAndAFailedSwitchAnnouncesWhoStayed) {
  sign_in_beforehand("alice", "pw-a", false);
  sign_in_beforehand("bob", "pw-b", true);
  auto registry = registry_on_disk();
  std::string alice;
  for (const auto& a : registry.accounts) {
    if (a.user_id == "@alice:localhost") alice = a.id;
  }
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_restore_session").json(), signed_in("bob", "Bob"));
    auto c = call(app, "matrix_switch_account", R"({"accountId":)" + quote(alice) + "}");
    EXPECT_EQ(c.json(), signed_in("alice", "Alice"));
    EXPECT_EQ(session_events(app).back(), signed_in("alice", "Alice"));

    const std::size_t events = session_events(app).size();
    auto bad = call(app, "matrix_switch_account",
                    R"({"accountId":"00000000-0000-4000-8000-000000000000"})");
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(session_events(app).size(), events + 1);
    EXPECT_EQ(session_events(app).back(), signed_in("alice", "Alice"));
    return 0;
  });
  EXPECT_EQ(registry_on_disk().active_account_id, alice);
}

TEST_F(SessionCommandsTest, RemovingAccountsKeepsTheActiveOneAndNeedsASignOutFirst) {
  sign_in_beforehand("alice", "pw-a", false);
  sign_in_beforehand("bob", "pw-b", true);
  auto registry = registry_on_disk();
  std::string alice, bob;
  for (const auto& a : registry.accounts) (a.user_id == "@alice:localhost" ? alice : bob) = a.id;
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_restore_session").json(), signed_in("bob", "Bob"));
    auto active = call(app, "matrix_remove_account",
                       R"({"accountId":)" + quote(bob) + R"(,"localOnly":true})");
    EXPECT_NE(active.json().find("the active account cannot be removed from account management"),
              std::string::npos)
        << active.json();
    auto logged_in = call(app, "matrix_remove_logged_out_account");
    EXPECT_NE(logged_in.json().find("sign out before removing an active session"),
              std::string::npos)
        << logged_in.json();
    auto removed = call(app, "matrix_remove_account",
                        R"({"accountId":)" + quote(alice) + R"(,"localOnly":false})");
    EXPECT_EQ(removed.json(), "null");
    return 0;
  });
  // The removed account's session was ended at the homeserver; bob stays signed in.
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/logout").size(), 1u);
  auto after = registry_on_disk();
  ASSERT_EQ(after.accounts.size(), 1u);
  EXPECT_EQ(after.accounts[0].id, bob);
}

TEST_F(SessionCommandsTest, ALoggedOutActiveAccountIsRemovedAndTheOtherOneTakesOver) {
  sign_in_beforehand("alice", "pw-a", false);
  sign_in_beforehand("bob", "pw-b", true);
  auto registry = registry_on_disk();
  // Bob's session is gone: his session file is removed, so the restore finds nobody signed in.
  std::filesystem::remove(data_dir() / "accounts" / *registry.active_account_id / "session.json");
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_restore_session").json(), kSignedOut);
    auto c = call(app, "matrix_remove_logged_out_account");
    EXPECT_EQ(c.json(), signed_in("alice", "Alice"));
    EXPECT_EQ(session_events(app).back(), signed_in("alice", "Alice"));
    return 0;
  });
  auto after = registry_on_disk();
  ASSERT_EQ(after.accounts.size(), 1u);
  EXPECT_EQ(after.accounts[0].user_id, "@alice:localhost");
}

}  // namespace
}  // namespace app::testing

// The session commands through the dispatcher of the real entry on the fake shell, continued:
// discovery of a homeserver, logout of the last account, switching and removal of accounts.

#include <httplib.h>

#include "analytics/analytics.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/commands/core/meeting_state.hpp"
#include "signin/session_commands_fixture.hpp"
#include "testkit/http_server.hpp"

namespace app::testing {
namespace {

// The typed address is padded with two spaces in front and one behind, and the reply has to name
// it without them. Only the two ends of the reply are compared, so the content of tamsiConfig is
// left open here.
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
    // Three spaces count as no address at all. The last entry is a public name that merely begins
    // like a loopback address: a check that looked only at the leading "127." would let plain http
    // through to another computer.
    const Refused refused[] = {
        {"   ", "homeserver is required"},
        {"http://hs.example.org", "homeserver must use https unless it runs on this computer"},
        {"http://127.example.org", "homeserver must use https unless it runs on this computer"},
    };
    for (const auto& r : refused) {
      auto bad = call(app, "matrix_discover_homeserver", R"({"homeserver":)" + quote(r.typed) + "}");
      EXPECT_FALSE(bad.ok());
      // The expected text is searched for with its JSON quotes, so it has to be a whole string
      // value of the error and not just part of a longer message.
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
  // The handler holds its own copy of the body, because the server calls it later, when the
  // parameter of this helper no longer exists.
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
    // ASSERT_* returns without a value and so cannot be used in a lambda that returns int. The
    // failure is recorded by EXPECT_TRUE and the lambda is left by hand before the missing value
    // is dereferenced.
    if (!reply) return 1;
    EXPECT_EQ(*reply->find("oidcAvailable"), base::json::Value(false));
    const auto* config = reply->find("tamsiConfig");
    EXPECT_TRUE(config);
    if (!config) return 1;
    // The server publishes snake_case keys and the reply carries camelCase ones: base_url arrives
    // as baseUrl, and likewise allowed_organization_ids as allowedOrganizationIds.
    EXPECT_EQ(config->find("analytics")->to_string(), R"({"baseUrl":"https://collector.example/"})");
    EXPECT_EQ(config->find("tamsi")->to_string(), R"({"allowedOrganizationIds":["org-1"]})");
    // A bridge without a name is left out.
    EXPECT_EQ(config->find("bridges")->to_string(),
              R"([{"botPrefixes":["@b_"],"id":"b","name":"Bridge"}])");
    // Nobody is signed in: the collector is taken at the sign-in, not from a discovery.
    EXPECT_EQ(app.state<analytics::AnalyticsManager>()->current_endpoint(), std::nullopt);
    return 0;
  });
}

// The invitation is put straight into the app's state, so the test needs no message from a
// homeserver. Changing the server has to do two things: empty the list and signal the dismissal to
// whoever still holds the invitation's handle.
TEST_F(SessionCommandsTest, AnotherMeetingServerDropsTheInvitationsOfTheOldOne) {
  sign_in_beforehand("alice", "pw-a", false);
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_restore_session").json(), signed_in("alice", "Alice"));
    auto state = app.state<commands::AppState>();
    commands::MeetingInvitation invitation;
    invitation.event_id = "$invite";
    invitation.code = "old-code";
    // The handle is taken before the command runs, since the invitation is gone from the list
    // afterwards. It has to exist and read true at the end.
    auto dismissed = state->meeting_invitations->add(invitation);
    auto c = call(app, "settings_set_custom_meeting_server",
                  R"({"enabled":true,"server":"https://meet.example.org"})");
    EXPECT_TRUE(c.ok()) << c.json();
    EXPECT_TRUE(state->meeting_invitations->snapshot().empty());
    EXPECT_TRUE(dismissed && dismissed->borrow());
    return 0;
  });
}

// One logout has to clean up in several places: the meeting, the invitations, the auxiliary
// windows, the saved registry and the session at the homeserver. The state is filled first, so
// that each check afterwards sees a real change.
TEST_F(SessionCommandsTest, LoggingOutTheLastAccountAnnouncesTheSignedOutStateAndKeepsTheSignInPageShown) {
  sign_in_beforehand("alice", "pw-a", false);
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_restore_session").json(), signed_in("alice", "Alice"));
    open_window(app, "settings");
    // The meeting and the invitations of the account do not outlive it.
    auto state = app.state<commands::AppState>();
    // The setter reports true only because no meeting context was there before; that makes the
    // later check for a missing code meaningful.
    EXPECT_TRUE(state->meeting->set_meeting_context_if_missing("meet-code", "https://meet.example/meet-code"));
    state->meeting->set_session();
    commands::MeetingInvitation invitation;
    invitation.event_id = "$invite";
    invitation.code = "other-code";
    auto dismissed = state->meeting_invitations->add(invitation);
    auto c = call(app, "matrix_logout");
    EXPECT_TRUE(c.ok()) << c.json();
    EXPECT_EQ(c.json(), "null");
    // The latest announcement is compared, since the restore at the start may have announced alice
    // as signed in.
    EXPECT_EQ(session_events(app).back(), kSignedOut);
    EXPECT_FALSE(state->meeting->is_in_room());
    EXPECT_FALSE(state->meeting->current_meeting_code());
    EXPECT_TRUE(state->meeting_invitations->snapshot().empty());
    EXPECT_TRUE(dismissed && dismissed->borrow());
    // Every auxiliary window closes on a logout, the settings window too.
    EXPECT_TRUE(pump_until(app, [&] { return !window_open(app, "settings"); }));
    // With no sign-in on its way, the main window stays on screen with its sign-in page.
    EXPECT_TRUE(pump_until(app, [&] { return !state->startup_sign_in_active.load(); }));
    EXPECT_TRUE(app.fake_window("main")->is_visible().value_or(false));
    // The signed-out state is also asked for by command, so the event and the state the app
    // answers with are shown to agree.
    EXPECT_EQ(call(app, "matrix_get_login_state").json(), kSignedOut);
    return 0;
  });
  // Exactly one request means that the session was ended at the homeserver too, and not ended
  // twice. The registry is read from disk after the run.
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/logout").size(), 1u);
  EXPECT_TRUE(registry_on_disk().accounts.empty());
}

// Bob was signed in last and is the active account, so the restore brings him back and the switch
// goes to alice. The second switch fails and must leave her in place, both in the announcement and
// on disk.
TEST_F(SessionCommandsTest, SwitchingMovesToTheSavedAccountAndAFailedSwitchAnnouncesWhoStayed) {
  const std::string alice = alice_saved_beside_bob();
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_restore_session").json(), signed_in("bob", "Bob"));
    auto meeting = app.state<commands::AppState>()->meeting;
    meeting->set_pending_join_url("https://meet.example/j/ABCD-EFGH-JKMN-PQRS");
    auto c = call(app, "matrix_switch_account", R"({"accountId":)" + quote(alice) + "}");
    EXPECT_EQ(c.json(), signed_in("alice", "Alice"));
    // A meeting link queued for bob does not open for alice.
    EXPECT_FALSE(meeting->take_pending_join_url());
    EXPECT_EQ(session_events(app).back(), signed_in("alice", "Alice"));

    // The announcement after the failed switch has the same text as the one before it. Only the
    // count tells them apart: it has to grow by exactly one.
    const std::size_t events = session_events(app).size();
    // This id belongs to neither of the saved accounts, so there is nothing to switch to.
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
  // The conditional yields one of the two strings itself, not a copy, so the id is assigned to the
  // chosen variable: alice's id lands in alice, the other one in bob.
  for (const auto& a : registry.accounts) (a.user_id == "@alice:localhost" ? alice : bob) = a.id;
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_restore_session").json(), signed_in("bob", "Bob"));
    // Asking for a local removal only does not get round the rule: bob is active, so he is refused
    // all the same.
    auto active = call(app, "matrix_remove_account",
                       R"({"accountId":)" + quote(bob) + R"(,"localOnly":true})");
    EXPECT_NE(active.json().find("the active account cannot be removed from account management"),
              std::string::npos)
        << active.json();
    // This command takes no account id. It is about the active account, and bob still has a
    // session, so it is refused as well.
    auto logged_in = call(app, "matrix_remove_logged_out_account");
    EXPECT_NE(logged_in.json().find("sign out before removing an active session"),
              std::string::npos)
        << logged_in.json();
    // Alice is saved but not active, so she can go. With localOnly false her session is also ended
    // at the homeserver, which the request count after the run confirms.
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

// The removal's client renews the account's tokens on the way; when the homeserver then refuses the
// logout, the account stays saved with the renewed tokens and can still be switched to.
TEST_F(SessionCommandsTest, AnAccountWhoseRevocationFailsKeepsTheTokensRenewedOnTheWay) {
  const std::string alice = alice_saved_beside_bob();
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_restore_session").json(), signed_in("bob", "Bob"));
    // The first logout finds the token stale, so the client refreshes it; the second is refused.
    hs_->fail_with_error("POST", "/_matrix/client/v3/logout", 500, "M_UNKNOWN", "logout is down");
    // Set up last, this answer is the one given first. The 1 limits it to a single request, after
    // which the 500 set up before it applies. In the Matrix protocol soft_logout says that the
    // token has expired while the session can still be continued, which is what sends the client
    // to refresh.
    hs_->fail_with_error("POST", "/_matrix/client/v3/logout", 401, "M_UNKNOWN_TOKEN", "expired", 1,
                         base::json::Value::object({{"soft_logout", true}}));
    auto removed = call(app, "matrix_remove_account",
                        R"({"accountId":)" + quote(alice) + R"(,"localOnly":false})");
    EXPECT_NE(removed.json().find("AccountSessionRevocationFailed"), std::string::npos)
        << removed.json();
    // A single refresh shows that the token was renewed once and that the 500 did not lead to
    // another renewal.
    EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/refresh").size(), 1u);
    auto switched = call(app, "matrix_switch_account", R"({"accountId":)" + quote(alice) + "}");
    EXPECT_EQ(switched.json(), signed_in("alice", "Alice"));
    return 0;
  });
  // Neither the refused removal nor the switch after it took an account out of the registry.
  EXPECT_EQ(registry_on_disk().accounts.size(), 2u);
}

// Bob signs in second, so he is the active account whose session file is deleted below. Removing
// him has to hand over to alice without a separate switch.
TEST_F(SessionCommandsTest, ALoggedOutActiveAccountIsRemovedAndTheOtherOneTakesOver) {
  sign_in_beforehand("alice", "pw-a", false);
  sign_in_beforehand("bob", "pw-b", true);
  auto registry = registry_on_disk();
  // Bob's session is gone: his session file is removed, so the restore finds nobody signed in.
  std::filesystem::remove(data_dir() / "accounts" / *registry.active_account_id / "session.json");
  run_with([&](shell::FakeApp& app) {
    // Alice is saved with a session of her own, yet the restore does not fall back to her: it
    // looks at the active account and reports nobody signed in.
    EXPECT_EQ(call(app, "matrix_restore_session").json(), kSignedOut);
    auto meeting = app.state<commands::AppState>()->meeting;
    meeting->set_pending_join_url("https://meet.example/j/ABCD-EFGH-JKMN-PQRS");
    auto c = call(app, "matrix_remove_logged_out_account");
    // The reply is the login state of the account that took over, where a plain removal answers
    // null.
    EXPECT_EQ(c.json(), signed_in("alice", "Alice"));
    // The link was queued while bob was the active account, so it must not survive the change to
    // alice.
    EXPECT_FALSE(meeting->take_pending_join_url());
    EXPECT_EQ(session_events(app).back(), signed_in("alice", "Alice"));
    return 0;
  });
  auto after = registry_on_disk();
  ASSERT_EQ(after.accounts.size(), 1u);
  EXPECT_EQ(after.accounts[0].user_id, "@alice:localhost");
}

}  // namespace
}  // namespace app::testing

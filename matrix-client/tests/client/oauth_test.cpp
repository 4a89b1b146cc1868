/*
 * Runs a client through OAuth sign-in, token refresh and logout against the fixture's homeserver,
 * hs_. A session comes either step by step, where start_login gives a URL, browser follows it to
 * the redirect and finish_login turns that redirect into a session, or in one call from signed_in.
 * The tests then expire, rotate or revoke tokens and check the result from three sides: the
 * client's own session, the requests hs_ recorded, and the chain of errors. Where requests are
 * counted, clear_requests has to run just before the step under test.
 */
#include <httplib.h>

#include "oauth_fixture.hpp"

#include <httplib.h>

#include <thread>

#include "mxc/api/responses.hpp"
#include "mxc/client/oauth_loopback.hpp"
#include "mxc/client/results.hpp"

namespace mxc {
namespace oauth_testing {

TEST_F(OAuthTest, SignsInThroughTheBrowserForEachKindOfRedirect) {
  // The two URIs differ only for loopback: registered goes into the client registration, used is
  // the address the browser is really sent to. fragment says whether the answer is expected after
  // '#' instead of in the query.
  struct Case {
    std::string registered;
    std::string used;
    bool fragment;
  };
  const Case cases[] = {
      {std::string(kScheme), std::string(kScheme), false},
      // Loopback redirects are registered without a port and used with the app's.
      {"http://127.0.0.1/callback", "http://127.0.0.1:43123/callback", false},
      {"https://app.tovra.example/callback", "https://app.tovra.example/callback", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.used);
    // c refers into the array, so the pointer difference is the index, and the cases run as
    // alice-0, alice-1 and alice-2 without sharing a client name.
    auto client = build("alice-" + std::to_string(&c - cases));
    auto auth = start_login(*client, registering(c.used, {c.registered}));
    EXPECT_EQ(query_param(auth.url, "state"), auth.state);
    EXPECT_EQ(query_param(auth.url, "code_challenge_method"), "S256");
    EXPECT_EQ(query_param(auth.url, "response_mode"), c.fragment ? "fragment" : "query");
    std::string scope = query_param(auth.url, "scope");
    ASSERT_TRUE(scope.starts_with("urn:matrix:client:api:* urn:matrix:client:device:")) << scope;
    // The device id is whatever follows the last colon of the scope, so a scope ending in
    // "device:ABC" gives "ABC". The client picks it before login, and the session and whoami below
    // must both report the same one.
    std::string device = scope.substr(scope.rfind(':') + 1);

    std::string back = browser(auth.url);
    ASSERT_TRUE(back.starts_with(c.used)) << back;
    EXPECT_EQ(back.find('#') != std::string::npos, c.fragment);
    auto s = run(client->oauth().finish_login(back));
    ASSERT_TRUE(s) << s.error().full_message();
    EXPECT_EQ(s->user.user_id, "@alice:localhost");
    EXPECT_EQ(s->user.device_id, device);
    EXPECT_TRUE(s->user.refresh_token);
    // finish_login must also install the session it returns, not just hand it back.
    EXPECT_EQ(client->oauth().session(), *s);
    EXPECT_EQ(s->client_id, query_param(auth.url, "client_id"));

    // The homeserver takes the tokens.
    auto who = run(client->whoami());
    ASSERT_TRUE(who) << who.error().full_message();
    EXPECT_EQ(who->device_id, device);
    SyncSettings quick;
    // A zero timeout makes the server answer the sync at once instead of holding the request open
    // for new events.
    quick.timeout = std::chrono::milliseconds(0);
    ASSERT_TRUE(run(client->sync_once(quick)));
  }
}

TEST_F(OAuthTest, TheLoopbackRedirectReceivesTheBrowserAndAnswersIt) {
  auto loopback = oauth::LoopbackRedirect::listen(rt_.executor(), "/callback");
  ASSERT_TRUE(loopback) << loopback.error().full_message();
  auto& lb = **loopback;
  EXPECT_EQ(lb.registered_uri(), "http://127.0.0.1/callback");
  auto client = build("alice");
  auto auth = start_login(*client, registering(lb.redirect_uri(), {lb.registered_uri()}));
  std::string back = browser(auth.url);
  // The '?' checks that the answer arrives in the query. A fragment is not sent to an HTTP server,
  // so the listener could not receive it.
  ASSERT_TRUE(back.starts_with(lb.redirect_uri() + "?")) << back;

  // The browser asks for an icon first, then follows the redirect.
  int icon = 0, page = 0;
  std::string body;
  // wait() blocks this thread until the redirect arrives, so the requests have to come from
  // another one. That thread writes icon, page and body, which are read here only after the join.
  std::thread browser_side([&] {
    httplib::Client http(lb.redirect_uri().substr(0, lb.redirect_uri().rfind('/')));
    // The redirect's query is already percent-encoded. Encoding it again would change the text,
    // and it could no longer equal back.
    http.set_url_encode(false);
    if (auto r = http.Get("/favicon.ico")) icon = r->status;
    if (auto r = http.Get(back.substr(back.find("/callback")))) {
      page = r->status;
      body = r->body;
    }
  });
  auto received = run(lb.wait());
  // Join before the first ASSERT: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable terminates the program.
  browser_side.join();
  ASSERT_TRUE(received) << received.error().full_message();
  EXPECT_EQ(*received, back);
  // The icon request is answered with 404 and does not end the wait, which goes on until the
  // callback path is asked for.
  EXPECT_EQ(icon, 404);
  EXPECT_EQ(page, 200);
  EXPECT_NE(body.find("go back to the app"), std::string::npos);
  ASSERT_TRUE(run(client->oauth().finish_login(*received)));

  lb.close();
  auto closed = run(lb.wait());
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind, ErrorKind::Transport);
}

TEST_F(OAuthTest, RefreshesAtTheTokenEndpointWithTheSessionBroadcast) {
  auto [client, session] = signed_in("alice");
  std::vector<Session> saved;
  client->set_session_hooks({nullptr, [&](const Session& s) -> std::expected<void, Error> {
                               saved.push_back(s);
                               return {};
                             }});
  // Subscribed before the token expires, so that both broadcasts of the refresh are in the queue
  // when try_recv looks for them.
  auto changes = client->subscribe_session_changes();
  hs_->clear_requests();
  ASSERT_TRUE(hs_->expire_access_token(session.user.access_token));

  // The call succeeds although its token has expired: the client refreshes and repeats it without
  // the caller noticing.
  auto who = run(client->whoami());
  ASSERT_TRUE(who) << who.error().full_message();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_NE(saved[0].access_token, session.user.access_token);
  // The refresh token is replaced together with the access token, so a hook that saved only the
  // access token would leave a spent refresh token behind.
  EXPECT_NE(saved[0].refresh_token, session.user.refresh_token);
  EXPECT_EQ(saved[0].device_id, session.user.device_id);
  EXPECT_EQ(client->oauth().session()->user, saved[0]);
  // The order matters to subscribers: first the token is reported unknown, then the new tokens are
  // announced.
  auto first = changes.try_recv();
  auto second = changes.try_recv();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(std::holds_alternative<api::UnknownToken>(*first));
  EXPECT_TRUE(std::holds_alternative<api::TokensRefreshed>(*second));
  EXPECT_EQ(hs_->requests_to("POST", "/oauth2/token").size(), 1u);
  // The pattern covers both v1 and v3 of the Matrix refresh endpoint, which an OAuth session must
  // not use.
  EXPECT_TRUE(hs_->requests_to("POST", "/_matrix/client/v[13]/refresh").empty());

  // An explicit refresh goes the same way.
  auto again = run(client->oauth().refresh());
  ASSERT_TRUE(again) << again.error().full_message();
  EXPECT_NE(again->access_token, saved[0].access_token);
  EXPECT_EQ(saved.size(), 2u);
}

TEST_F(OAuthTest, ASavedSessionIsRestoredAndRevokedAtLogout) {
  std::string json;
  {
    // Only the JSON text leaves this block, so the client built below has nothing but the saved
    // session to start from.
    auto [client, session] = signed_in("alice");
    json = base::json::to_json(session);
  }
  auto v = base::json::parse(json);
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->find("client_id") && v->find("user") && v->find("user")->find("refresh_token"));
  auto saved = base::json::read<OAuthSession>(json);
  ASSERT_TRUE(saved) << saved.error().message;

  auto client = build("alice");
  ASSERT_TRUE(run(client->oauth().restore_session(*saved)));
  EXPECT_EQ(client->oauth().session(), *saved);
  // Refreshing a restored session needs its client id at the token endpoint.
  hs_->expire_access_tokens("@alice:localhost");
  ASSERT_TRUE(run(client->whoami()));
  // Taken after whoami, which has just refreshed the tokens; those in saved are out of date by
  // now.
  auto current = *client->oauth().session();

  auto url = run(client->oauth().account_management_url(oauth::AccountAction::DeviceDelete,
                                                        current.user.device_id));
  // Two layers are checked: the call succeeded, and the server does offer an account page.
  ASSERT_TRUE(url && *url);
  EXPECT_EQ(**url, hs_->base_url() + "/account?action=org.matrix.device_delete&device_id=" +
                       current.user.device_id);

  hs_->clear_requests();
  auto out = run(client->oauth().logout());
  ASSERT_TRUE(out) << out.error().full_message();
  EXPECT_FALSE(client->session());
  EXPECT_FALSE(client->oauth().session());
  auto revoked = hs_->requests_to("POST", "/oauth2/revoke");
  // One request is enough. It names the access token, and the stale copy below shows that the
  // refresh token died with it.
  ASSERT_EQ(revoked.size(), 1u);
  EXPECT_NE(revoked[0].body.find("token_type_hint=access_token"), std::string::npos);

  // Both tokens of the session are dead: the access token is refused, the refresh is refused.
  auto stale = copy_of(*client, "alice", "stale");
  ASSERT_TRUE(run(stale->oauth().restore_session(current)));
  auto who = run(stale->whoami());
  ASSERT_FALSE(who);
  // The copy's access token is refused, its refresh is tried and refused too, and that second
  // refusal is what the caller sees.
  EXPECT_TRUE(who.error().is_refresh_refused()) << who.error().full_message();
  EXPECT_TRUE(who.error().find(ErrorKind::InvalidGrant));
}

TEST_F(OAuthTest, AStolenOldRefreshTokenIsRefusedAsInvalidGrant) {
  auto [client, session] = signed_in("alice");
  ASSERT_TRUE(run(client->oauth().refresh()));
  ASSERT_TRUE(run(client->oauth().refresh()));

  // The first refresh token, two rotations old, comes back from a copy of the saved session.
  auto copy = copy_of(*client, "alice", "copy");
  // session still holds the tokens from sign-in, since the refreshes above changed the client and
  // not this value.
  ASSERT_TRUE(run(copy->oauth().restore_session(session)));
  auto r = run(copy->oauth().refresh());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::RefreshFailed);
  EXPECT_TRUE(r.error().is_refresh_refused());
  // The outer error says that the refresh failed. The server's own reason sits deeper in the
  // chain, where find gets it by kind.
  const Error* grant = r.error().find(ErrorKind::InvalidGrant);
  ASSERT_TRUE(grant);
  EXPECT_EQ(grant->errcode, "invalid_grant");
  // The server took the session as stolen and ended it.
  auto who = run(client->whoami());
  ASSERT_FALSE(who);
  EXPECT_TRUE(who.error().is_refresh_refused());
}

TEST_F(OAuthTest, ATokenEndpointThatFailsForAWhileLosesNoSession) {
  auto [client, session] = signed_in("alice");
  const std::pair<const char*, testkit::Fault> faults[] = {
      {"server error", testkit::Fault::respond(503, "<html>down</html>", "text/html")},
      {"dropped", testkit::Fault::drop()},
  };
  for (const auto& [what, fault] : faults) {
    SCOPED_TRACE(what);
    // Twice: a connection closed before any answer is tried once more by the HTTP client.
    hs_->fail("POST", "/oauth2/token", fault, 2);
    auto r = run(client->oauth().refresh());
    // Removes any fault left over: an answered 503 may use just one of the two, and the other
    // would hit the next case.
    hs_->clear_faults();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::RefreshFailed);
    // This tells an outage from a refusal. A caller that took a 503 for a refusal would drop a
    // session that still works.
    EXPECT_FALSE(r.error().is_refresh_refused()) << r.error().full_message();
  }
  // The same refresh token works once the server is back.
  EXPECT_EQ(client->oauth().session(), session);
  auto r = run(client->oauth().refresh());
  ASSERT_TRUE(r) << r.error().full_message();
}

}  // namespace oauth_testing
}  // namespace mxc

/*
 * Checks what an OAuth sign-in refuses, and a few neighbouring cases that must work. The sign-in
 * tests follow the fixture's path from start_login through the browser to finish_login and alter
 * one step: the callback, its state, the user's decision or the server's discovery. Another test
 * runs the whole life of a session with logging at its most detailed. The last two need no server
 * and call the URL and metadata validators directly.
 */
#include "oauth_fixture.hpp"

#include <mutex>

#include "base/log/log.hpp"
#include "base/url/url.hpp"
#include "mxc/api/responses.hpp"

namespace mxc {
namespace oauth_testing {

TEST_F(OAuthTest, CallbacksThatAreNotOursAreRefused) {
  auto client = build("alice");
  auto auth = start_login(*client, registering());
  std::string back = browser(auth.url);

  // The first two carry no matching state. The next two keep the right state and change the
  // redirect or the issuer, and the last does not parse at all.
  const std::pair<const char*, std::string> foreign[] = {
      {"another state", with_param(back, "state", "not-the-state")},
      {"no state", "example.tovra:/callback?code=" + query_param(back, "code")},
      {"another redirect", "example.tovra:/elsewhere" + base::url::Url::parse(back)->search()},
      {"another issuer", with_param(back, "iss", "https://evil.example/")},
      {"not a URL", "::"},
  };
  for (const auto& [what, url] : foreign) {
    SCOPED_TRACE(what);
    auto r = run(client->oauth().finish_login(url));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::StateMismatch) << r.error().full_message();
  }
  EXPECT_FALSE(client->session());

  // A sign-in whose state was matched is used up, whatever the rest of the callback held.
  auto second = start_login(*client, registering());
  std::string other = browser(second.url);
  ASSERT_FALSE(run(client->oauth().finish_login(with_param(other, "iss", "https://evil/"))));
  auto replay = run(client->oauth().finish_login(other));
  ASSERT_FALSE(replay);
  EXPECT_EQ(replay.error().kind, ErrorKind::StateMismatch);
}

// finish_login picks the pending sign-in by state. Giving the first callback the second sign-in's
// state therefore sends the first code with the second verifier; it does not fit the challenge the
// server stored with that code, and the server answers with an invalid grant.
TEST_F(OAuthTest, ACodeRedeemedWithAnotherSignInsVerifierIsRefused) {
  auto client = build("alice");
  auto first = start_login(*client, registering());
  // The second sign-in of the same registered client has its own state and PKCE verifier.
  oauth::LoginRequest again;
  again.redirect_uri = std::string(kScheme);
  // Reusing the registered client id matters: with a second registration, the refusal could come
  // from a code issued to a different client.
  again.client_id = query_param(first.url, "client_id");
  auto second = start_login(*client, again);
  ASSERT_NE(query_param(first.url, "code_challenge"), query_param(second.url, "code_challenge"));

  std::string back = browser(first.url);
  auto r = run(client->oauth().finish_login(with_param(back, "state", second.state)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::InvalidGrant) << r.error().full_message();
  EXPECT_FALSE(client->session());
}

TEST_F(OAuthTest, ANewAccountIsCreatedWhereTheServerOffersIt) {
  auto client = build("carol");
  auto request = registering();
  request.create_account = true;
  auto auth = start_login(*client, request);
  EXPECT_EQ(query_param(auth.url, "prompt"), "create");
  // Calls the testkit directly because the fixture's browser() signs in as alice, while carol has
  // no account on this server yet.
  auto back = testkit::oauth_browser_sign_in(auth.url, "carol", "pw-c");
  ASSERT_TRUE(back) << back.error();
  auto s = run(client->oauth().finish_login(*back));
  ASSERT_TRUE(s) << s.error().full_message();
  EXPECT_EQ(s->user.user_id, "@carol:localhost");
}

// The callback is genuine and its code unused; it is refused because abort_login has dropped the
// state it would be matched against.
TEST_F(OAuthTest, AnAbortedSignInTakesNoCallback) {
  auto client = build("alice");
  auto auth = start_login(*client, registering());
  std::string back = browser(auth.url);
  client->oauth().abort_login(auth.state);
  auto r = run(client->oauth().finish_login(back));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::StateMismatch);
}

// A denial still carries the right state, so it is reported as an OAuth error with the server's
// own code and not as a StateMismatch.
TEST_F(OAuthTest, ADeniedSignInIsTheServersError) {
  auto client = build("alice");
  auto auth = start_login(*client, registering());
  auto r = run(client->oauth().finish_login(browser(auth.url, testkit::OAuthDecision::Deny)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::OAuth);
  EXPECT_EQ(r.error().errcode, "access_denied");
  EXPECT_FALSE(client->session());
}

TEST_F(OAuthTest, TheOlderDiscoveryIsUsedWhereTheServerOnlyHasThat) {
  // Replaces the server that SetUp started, so the client has to be built after this call to get
  // the new address.
  start(testkit::OAuthMode::OlderDiscovery);
  auto client = build("alice");
  auto m = run(client->oauth().server_metadata());
  ASSERT_TRUE(m) << m.error().full_message();
  EXPECT_EQ(m->issuer, hs_->base_url() + "/");
  EXPECT_EQ(hs_->requests_to("GET", "/\\.well-known/openid-configuration").size(), 1u);
  auto auth = start_login(*client, registering());
  ASSERT_TRUE(run(client->oauth().finish_login(browser(auth.url))));

  start(testkit::OAuthMode::Off);
  auto plain = build("plain");
  auto none = run(plain->oauth().server_metadata());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::Discovery);
}

// Walks through sign-in, replay, refresh, logout and a failed refresh at trace level, collecting
// the code and both generations of tokens on the way, then searches every captured line for them.
TEST_F(OAuthTest, TokensAndCodesStayOutOfTheLog) {
  std::mutex mu;
  std::vector<std::string> lines;
  base::log::LoggerOptions options;
  options.filter = *base::log::Filter::parse("trace");
  options.color = false;
  options.output = [&](std::string&& line) {
    std::lock_guard lock(mu);
    lines.push_back(std::move(line));
  };
  auto logger = std::make_shared<const base::log::Logger>(std::move(options));
  ASSERT_TRUE(base::log::install_logger(logger));

  std::vector<std::string> secrets;
  auto client = build("alice");
  auto auth = start_login(*client, registering());
  std::string back = browser(auth.url);
  secrets.push_back(query_param(back, "code"));
  auto s = run(client->oauth().finish_login(back));
  // A refused refresh and a failed exchange log too.
  auto refused = run(client->oauth().finish_login(back));
  // A plain branch with EXPECTs instead of an ASSERT: an early return would skip uninstall_logger
  // and leave the logger writing into destroyed locals.
  if (s) {
    secrets.push_back(s->user.access_token);
    secrets.push_back(*s->user.refresh_token);
    // With its access token expired, whoami succeeds by refreshing first, so the session read
    // afterwards holds a second pair of tokens to look for.
    hs_->expire_access_token(s->user.access_token);
    EXPECT_TRUE(run(client->whoami()));
    auto now = *client->oauth().session();
    secrets.push_back(now.user.access_token);
    secrets.push_back(*now.user.refresh_token);
    EXPECT_TRUE(run(client->oauth().logout()));
    // Logout has ended the session, so a copy that restores its tokens has a refresh refused,
    // which exercises the logging of that failure.
    auto stale = copy_of(*client, "alice", "stale");
    EXPECT_TRUE(run(stale->oauth().restore_session(now)));
    EXPECT_FALSE(run(stale->oauth().refresh()));
  }
  base::log::uninstall_logger(logger.get());
  ASSERT_TRUE(s) << s.error().full_message();
  EXPECT_FALSE(refused);

  std::lock_guard lock(mu);
  EXPECT_FALSE(lines.empty());
  for (const auto& line : lines) {
    for (const auto& secret : secrets) {
      // An empty string is found at position 0 of any line, which would make the next check fail
      // for the wrong reason.
      ASSERT_FALSE(secret.empty());
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

TEST(OAuthMetadata, EndpointsMustBeHttpsOrLoopback) {
  const std::pair<const char*, bool> urls[] = {
      {"https://auth.example/token", true},
      {"http://127.0.0.1:8080/token", true},
      {"http://[::1]/token", true},
      {"http://localhost/token", true},
      {"http://auth.example/token", false},
      {"https://user:pw@auth.example/token", false},
      {"https://auth.example/token#x", false},
      {"ftp://auth.example/token", false},
      {"not a url", false},
  };
  for (const auto& [url, ok] : urls) {
    EXPECT_EQ(oauth::validate_endpoint("token endpoint", url).has_value(), ok) << url;
  }
  oauth::ServerMetadata m;
  m.issuer = "https://auth.example/";
  m.authorization_endpoint = "https://auth.example/authorize";
  m.token_endpoint = "https://auth.example/token";
  m.response_types_supported = {"code"};
  m.code_challenge_methods_supported = {"S256"};
  EXPECT_TRUE(oauth::validate(m));
  auto plain = m;
  // A server that offers no S256 is refused, as "plain" would send the verifier itself as the
  // challenge.
  plain.code_challenge_methods_supported = {"plain"};
  EXPECT_FALSE(oauth::validate(plain));
  auto revocation = m;
  revocation.revocation_endpoint = "http://auth.example/revoke";
  EXPECT_FALSE(oauth::validate(revocation));

  m.account_management_uri = "https://auth.example/account?lang=en";
  m.account_management_actions_supported = std::vector<std::string>{"org.matrix.profile"};
  EXPECT_TRUE(m.supports_action(oauth::AccountAction::Profile));
  EXPECT_FALSE(m.supports_action(oauth::AccountAction::DeviceDelete));
  // The query already in the URI is kept, and the space in the device id becomes "+". The URL is
  // built although DeviceView is not among the listed actions, so a caller has to ask
  // supports_action itself.
  EXPECT_EQ(m.account_management_url(oauth::AccountAction::DeviceView, "A B"),
            "https://auth.example/account?lang=en&action=org.matrix.device_view&device_id=A+B");
}

// For a native app the private scheme must be the host of client_uri reversed: tovra.example gives
// example.tovra. Further labels may follow, so "example.tovra.app" passes, while "example.tovrax"
// fails because the match ends at a label boundary. The https hosts follow the same rule:
// "app.tovra.example" passes, "eviltovra.example" does not.
TEST(OAuthRedirect, RedirectURIsAreCheckedAsTheServerWillBeforeRegistering) {
  EXPECT_EQ(oauth::private_use_redirect_uri("example.tovra", "callback"), kScheme);
  const std::pair<const char*, bool> native[] = {
      {"example.tovra:/callback", true},
      {"example.tovra.app:/callback", true},
      {"example.tovra:callback", true},
      {"example.tovra://callback", false},
      {"example.tovrax:/callback", false},
      {"tovra.example:/callback", false},
      {"http://127.0.0.1/callback", true},
      {"http://localhost/callback", true},
      {"http://localhost:1234/callback", false},
      {"http://tovra.example/callback", false},
      {"https://tovra.example/callback", true},
      {"https://app.tovra.example/callback", true},
      {"https://eviltovra.example/callback", false},
      {"https://tovra.example/callback#x", false},
      {"not a url", false},
  };
  for (const auto& [uri, ok] : native) {
    EXPECT_EQ(oauth::validate_redirect_uri(uri, app()).has_value(), ok) << uri;
  }
  auto web = app();
  // A web client may use the https address but not the private scheme that a native app is
  // allowed.
  web.application_type = "web";
  EXPECT_TRUE(oauth::validate_redirect_uri("https://tovra.example/callback", web));
  EXPECT_FALSE(oauth::validate_redirect_uri("example.tovra:/callback", web));
  // After "//" the word "callback" would be read as a host and not as a path, so the error has to
  // show the single-slash form.
  auto authority = oauth::validate_redirect_uri("example.tovra://callback", app());
  ASSERT_FALSE(authority);
  EXPECT_NE(authority.error().message.find("example.tovra:/path"), std::string::npos)
      << authority.error().message;
}

}  // namespace oauth_testing
}  // namespace mxc

#include "mxc/client/oauth.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "base/log/log.hpp"
#include "base/runtime/testing.hpp"
#include "base/url/form_urlencoded.hpp"
#include "base/url/url.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/oauth_loopback.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/oauth_browser.hpp"

namespace mxc {
namespace {

using oauth::OAuthSession;

constexpr std::string_view kScheme = "example.tovra:/callback";

oauth::ClientMetadata app(std::vector<std::string> redirects = {std::string(kScheme)}) {
  oauth::ClientMetadata m;
  m.client_uri = "https://tovra.example/";
  m.client_name = "Tovra";
  m.redirect_uris = std::move(redirects);
  return m;
}

std::string query_param(std::string_view url, std::string_view name) {
  auto u = base::url::Url::parse(url);
  for (const auto& [k, v] : base::url::form_urlencoded_parse(u->query().value_or(""))) {
    if (k == name) return v;
  }
  return {};
}

// `url` with the value of one query or fragment parameter replaced.
std::string with_param(std::string_view url, std::string_view name, std::string_view value) {
  auto u = base::url::Url::parse(url);
  bool in_fragment = u->fragment().has_value();
  auto pairs = base::url::form_urlencoded_parse(in_fragment ? *u->fragment() : *u->query());
  for (auto& [k, v] : pairs) {
    if (k == name) v = value;
  }
  std::string text = base::url::form_urlencoded_serialize(pairs);
  if (in_fragment) {
    u->set_hash(text);
  } else {
    u->set_query(text);
  }
  return u->href();
}

class OAuthTest : public ::testing::Test {
 protected:
  void SetUp() override { start(testkit::OAuthMode::On); }
  // A store connection still closing on the blocking pool may remove its own files meanwhile.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void start(testkit::OAuthMode mode) {
    testkit::HomeserverOptions opts;
    opts.oauth = mode;
    opts.access_token_lifetime = std::chrono::hours(1);
    hs_.reset();
    auto hs = testkit::Homeserver::start(opts);
    ASSERT_TRUE(hs) << hs.error();
    hs_ = std::move(*hs);
    ASSERT_TRUE(hs_->register_user("alice", "pw-a"));
    dir_ = std::filesystem::temp_directory_path() /
           ("mxc-oauth-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }

  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }
  std::shared_ptr<Client> build(const std::string& name) {
    return run([&]() -> base::Task<std::shared_ptr<Client>> {
      ClientBuilder builder(rt_.executor());
      builder.homeserver_url(hs_->base_url());
      // A raw key: no key derivation to wait for.
      builder.store_folder(dir_ / name, store::RawKey{{7, 7, 7}});
      auto c = co_await builder.build();
      EXPECT_TRUE(c) << c.error().full_message();
      co_return c ? *c : nullptr;
    }());
  }
  oauth::AuthorizationRequest start_login(Client& c, oauth::LoginRequest request) {
    auto r = run(c.oauth().login(std::move(request)));
    EXPECT_TRUE(r) << r.error().full_message();
    return r ? *r : oauth::AuthorizationRequest{};
  }
  static oauth::LoginRequest registering(std::string redirect = std::string(kScheme),
                                         std::vector<std::string> registered = {
                                             std::string(kScheme)}) {
    oauth::LoginRequest r;
    r.redirect_uri = std::move(redirect);
    r.registration = app(std::move(registered));
    return r;
  }
  std::string browser(const std::string& url,
                      testkit::OAuthDecision d = testkit::OAuthDecision::Allow) {
    auto back = testkit::oauth_browser_sign_in(url, "alice", "pw-a", d);
    EXPECT_TRUE(back) << back.error();
    return back.value_or("");
  }
  // A client signed in through the browser.
  std::pair<std::shared_ptr<Client>, OAuthSession> signed_in(const std::string& name) {
    auto c = build(name);
    auto auth = start_login(*c, registering());
    auto s = run(c->oauth().finish_login(browser(auth.url)));
    EXPECT_TRUE(s) << s.error().full_message();
    return {c, s.value_or(OAuthSession{})};
  }

  base::Runtime rt_;
  std::unique_ptr<testkit::Homeserver> hs_;
  std::filesystem::path dir_;
};

TEST_F(OAuthTest, SignsInThroughTheBrowserForEachKindOfRedirect) {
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
    auto client = build("alice-" + std::to_string(&c - cases));
    auto auth = start_login(*client, registering(c.used, {c.registered}));
    EXPECT_EQ(query_param(auth.url, "state"), auth.state);
    EXPECT_EQ(query_param(auth.url, "code_challenge_method"), "S256");
    EXPECT_EQ(query_param(auth.url, "response_mode"), c.fragment ? "fragment" : "query");
    std::string scope = query_param(auth.url, "scope");
    ASSERT_TRUE(scope.starts_with("urn:matrix:client:api:* urn:matrix:client:device:")) << scope;
    std::string device = scope.substr(scope.rfind(':') + 1);

    std::string back = browser(auth.url);
    ASSERT_TRUE(back.starts_with(c.used)) << back;
    EXPECT_EQ(back.find('#') != std::string::npos, c.fragment);
    auto s = run(client->oauth().finish_login(back));
    ASSERT_TRUE(s) << s.error().full_message();
    EXPECT_EQ(s->user.user_id, "@alice:localhost");
    EXPECT_EQ(s->user.device_id, device);
    EXPECT_TRUE(s->user.refresh_token);
    EXPECT_EQ(client->oauth().session(), *s);
    EXPECT_EQ(s->client_id, query_param(auth.url, "client_id"));

    // The homeserver takes the tokens.
    auto who = run(client->whoami());
    ASSERT_TRUE(who) << who.error().full_message();
    EXPECT_EQ(who->device_id, device);
    SyncSettings quick;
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
  ASSERT_TRUE(back.starts_with(lb.redirect_uri() + "?")) << back;

  // The browser asks for an icon first, then follows the redirect.
  int icon = 0, page = 0;
  std::string body;
  std::thread browser_side([&] {
    httplib::Client http(lb.redirect_uri().substr(0, lb.redirect_uri().rfind('/')));
    http.set_url_encode(false);
    if (auto r = http.Get("/favicon.ico")) icon = r->status;
    if (auto r = http.Get(back.substr(back.find("/callback")))) {
      page = r->status;
      body = r->body;
    }
  });
  auto received = run(lb.wait());
  browser_side.join();
  ASSERT_TRUE(received) << received.error().full_message();
  EXPECT_EQ(*received, back);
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
  auto changes = client->subscribe_session_changes();
  hs_->clear_requests();
  ASSERT_TRUE(hs_->expire_access_token(session.user.access_token));

  auto who = run(client->whoami());
  ASSERT_TRUE(who) << who.error().full_message();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_NE(saved[0].access_token, session.user.access_token);
  EXPECT_NE(saved[0].refresh_token, session.user.refresh_token);
  EXPECT_EQ(saved[0].device_id, session.user.device_id);
  EXPECT_EQ(client->oauth().session()->user, saved[0]);
  auto first = changes.try_recv();
  auto second = changes.try_recv();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(std::holds_alternative<api::UnknownToken>(*first));
  EXPECT_TRUE(std::holds_alternative<api::TokensRefreshed>(*second));
  EXPECT_EQ(hs_->requests_to("POST", "/oauth2/token").size(), 1u);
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
  auto current = *client->oauth().session();

  auto url = run(client->oauth().account_management_url(oauth::AccountAction::DeviceDelete,
                                                        current.user.device_id));
  ASSERT_TRUE(url && *url);
  EXPECT_EQ(**url, hs_->base_url() + "/account?action=org.matrix.device_delete&device_id=" +
                       current.user.device_id);

  hs_->clear_requests();
  auto out = run(client->oauth().logout());
  ASSERT_TRUE(out) << out.error().full_message();
  EXPECT_FALSE(client->session());
  EXPECT_FALSE(client->oauth().session());
  auto revoked = hs_->requests_to("POST", "/oauth2/revoke");
  ASSERT_EQ(revoked.size(), 1u);
  EXPECT_NE(revoked[0].body.find("token_type_hint=access_token"), std::string::npos);

  // Both tokens of the session are dead: the access token is refused, the refresh is refused.
  auto stale = build("stale");
  ASSERT_TRUE(run(stale->oauth().restore_session(current)));
  auto who = run(stale->whoami());
  ASSERT_FALSE(who);
  EXPECT_TRUE(who.error().is_refresh_refused()) << who.error().full_message();
  EXPECT_TRUE(who.error().find(ErrorKind::InvalidGrant));
}

TEST_F(OAuthTest, AStolenOldRefreshTokenIsRefusedAsInvalidGrant) {
  auto [client, session] = signed_in("alice");
  ASSERT_TRUE(run(client->oauth().refresh()));
  ASSERT_TRUE(run(client->oauth().refresh()));

  // The first refresh token, two rotations old, comes back from a copy of the saved session.
  auto copy = build("copy");
  ASSERT_TRUE(run(copy->oauth().restore_session(session)));
  auto r = run(copy->oauth().refresh());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::RefreshFailed);
  EXPECT_TRUE(r.error().is_refresh_refused());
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
    hs_->clear_faults();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::RefreshFailed);
    EXPECT_FALSE(r.error().is_refresh_refused()) << r.error().full_message();
  }
  // The same refresh token works once the server is back.
  EXPECT_EQ(client->oauth().session(), session);
  auto r = run(client->oauth().refresh());
  ASSERT_TRUE(r) << r.error().full_message();
}

TEST_F(OAuthTest, CallbacksThatAreNotOursAreRefused) {
  auto client = build("alice");
  auto auth = start_login(*client, registering());
  std::string back = browser(auth.url);

  const std::pair<const char*, std::string> foreign[] = {
      {"another state", with_param(back, "state", "not-the-state")},
      {"no state", "example.tovra:/callback?code=" + query_param(back, "code")},
      {"another redirect",
       "example.tovra:/elsewhere" + base::url::Url::parse(back)->search()},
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

TEST_F(OAuthTest, ACodeRedeemedWithAnotherSignInsVerifierIsRefused) {
  auto client = build("alice");
  auto first = start_login(*client, registering());
  // The second sign-in of the same registered client has its own state and PKCE verifier.
  oauth::LoginRequest again;
  again.redirect_uri = std::string(kScheme);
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
  auto back = testkit::oauth_browser_sign_in(auth.url, "carol", "pw-c");
  ASSERT_TRUE(back) << back.error();
  auto s = run(client->oauth().finish_login(*back));
  ASSERT_TRUE(s) << s.error().full_message();
  EXPECT_EQ(s->user.user_id, "@carol:localhost");
}

TEST_F(OAuthTest, AnAbortedSignInTakesNoCallback) {
  auto client = build("alice");
  auto auth = start_login(*client, registering());
  std::string back = browser(auth.url);
  client->oauth().abort_login(auth.state);
  auto r = run(client->oauth().finish_login(back));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::StateMismatch);
}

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
  if (s) {
    secrets.push_back(s->user.access_token);
    secrets.push_back(*s->user.refresh_token);
    hs_->expire_access_token(s->user.access_token);
    EXPECT_TRUE(run(client->whoami()));
    auto now = *client->oauth().session();
    secrets.push_back(now.user.access_token);
    secrets.push_back(*now.user.refresh_token);
    EXPECT_TRUE(run(client->oauth().logout()));
    auto stale = build("stale");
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
  plain.code_challenge_methods_supported = {"plain"};
  EXPECT_FALSE(oauth::validate(plain));
  auto revocation = m;
  revocation.revocation_endpoint = "http://auth.example/revoke";
  EXPECT_FALSE(oauth::validate(revocation));

  m.account_management_uri = "https://auth.example/account?lang=en";
  m.account_management_actions_supported = std::vector<std::string>{"org.matrix.profile"};
  EXPECT_TRUE(m.supports_action(oauth::AccountAction::Profile));
  EXPECT_FALSE(m.supports_action(oauth::AccountAction::DeviceDelete));
  EXPECT_EQ(m.account_management_url(oauth::AccountAction::DeviceView, "A B"),
            "https://auth.example/account?lang=en&action=org.matrix.device_view&device_id=A+B");
}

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
  web.application_type = "web";
  EXPECT_TRUE(oauth::validate_redirect_uri("https://tovra.example/callback", web));
  EXPECT_FALSE(oauth::validate_redirect_uri("example.tovra:/callback", web));
  auto authority = oauth::validate_redirect_uri("example.tovra://callback", app());
  ASSERT_FALSE(authority);
  EXPECT_NE(authority.error().message.find("example.tovra:/path"), std::string::npos)
      << authority.error().message;
}

}  // namespace
}  // namespace mxc

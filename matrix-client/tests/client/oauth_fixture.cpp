/*
 * Gives each test its own homeserver with one account, alice, and a temporary folder for client
 * stores. A sign-in runs through start_login, which yields the authorization URL, then browser,
 * which plays the user and returns the callback URL, then the client's finish_login. The helpers
 * record a test failure and return an empty value when a step fails.
 */
#include "oauth_fixture.hpp"

#include <unistd.h>

#include "base/url/form_urlencoded.hpp"
#include "base/url/url.hpp"

namespace mxc::oauth_testing {

oauth::ClientMetadata app(std::vector<std::string> redirects) {
  oauth::ClientMetadata m;
  m.client_uri = "https://tovra.example/";
  m.client_name = "Tovra";
  m.redirect_uris = std::move(redirects);
  return m;
}

// Returns the first match, decoded, or an empty string if there is none. The URL must parse, since
// the result is used unchecked.
std::string query_param(std::string_view url, std::string_view name) {
  auto u = base::url::Url::parse(url);
  for (const auto& [k, v] : base::url::form_urlencoded_parse(u->query().value_or(""))) {
    if (k == name) return v;
  }
  return {};
}

// If the URL has a fragment, that is edited and the query left alone; otherwise the URL must have
// a query. A name that does not occur is not added.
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

void OAuthTest::SetUp() { start(testkit::OAuthMode::On); }

void OAuthTest::TearDown() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void OAuthTest::start(testkit::OAuthMode mode) {
  testkit::HomeserverOptions opts;
  opts.oauth = mode;
  opts.access_token_lifetime = std::chrono::hours(1);
  // Stops the previous server before a new one starts, so a test may call start() again for
  // another mode; the store folder is emptied below as well.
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

std::shared_ptr<Client> OAuthTest::build(const std::string& name) {
  // The coroutine refers to its lambda's captures; this is sound because run() blocks until it
  // finishes, within the same full expression.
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

oauth::AuthorizationRequest OAuthTest::start_login(Client& c, oauth::LoginRequest request) {
  auto r = run(c.oauth().login(std::move(request)));
  EXPECT_TRUE(r) << r.error().full_message();
  return r ? *r : oauth::AuthorizationRequest{};
}

oauth::LoginRequest OAuthTest::registering(std::string redirect,
                                           std::vector<std::string> registered) {
  oauth::LoginRequest r;
  r.redirect_uri = std::move(redirect);
  r.registration = app(std::move(registered));
  return r;
}

std::string OAuthTest::browser(const std::string& url, testkit::OAuthDecision d) {
  auto back = testkit::oauth_browser_sign_in(url, "alice", "pw-a", d);
  EXPECT_TRUE(back) << back.error();
  return back.value_or("");
}

std::pair<std::shared_ptr<Client>, OAuthSession> OAuthTest::signed_in(const std::string& name) {
  auto c = build(name);
  auto auth = start_login(*c, registering());
  auto s = run(c->oauth().finish_login(browser(auth.url)));
  EXPECT_TRUE(s) << s.error().full_message();
  return {c, s.value_or(OAuthSession{})};
}

std::shared_ptr<Client> OAuthTest::copy_of(Client& c, const std::string& from,
                                           const std::string& to) {
  // Pausing must come before the copy, and the copy before build(), which would otherwise open a
  // folder without the device's state. Nothing here resumes `c`.
  run(c.pause());
  std::filesystem::copy(dir_ / from, dir_ / to, std::filesystem::copy_options::recursive);
  return build(to);
}

}  // namespace mxc::oauth_testing

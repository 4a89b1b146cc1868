#pragma once
// The fixture and helpers shared by the test files of oauth_test.

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "base/log/log.hpp"
#include "base/runtime/testing.hpp"
#include "base/url/form_urlencoded.hpp"
#include "base/url/url.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/oauth.hpp"
#include "mxc/client/oauth_loopback.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/oauth_browser.hpp"

namespace mxc {
namespace oauth_testing {

using oauth::OAuthSession;

constexpr std::string_view kScheme = "example.tovra:/callback";

inline oauth::ClientMetadata app(std::vector<std::string> redirects = {std::string(kScheme)}) {
  oauth::ClientMetadata m;
  m.client_uri = "https://tovra.example/";
  m.client_name = "Tovra";
  m.redirect_uris = std::move(redirects);
  return m;
}

inline std::string query_param(std::string_view url, std::string_view name) {
  auto u = base::url::Url::parse(url);
  for (const auto& [k, v] : base::url::form_urlencoded_parse(u->query().value_or(""))) {
    if (k == name) return v;
  }
  return {};
}

// `url` with the value of one query or fragment parameter replaced.
inline std::string with_param(std::string_view url, std::string_view name, std::string_view value) {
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

}  // namespace oauth_testing
}  // namespace mxc

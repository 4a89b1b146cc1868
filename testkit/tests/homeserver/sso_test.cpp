// Single sign-on: the identity provider's login form, the way back with a login token, and the
// token's exchange at /login.

#include "client.hpp"
#include "testkit/homeserver/sso_browser.hpp"

namespace testkit::hs_test {
namespace {

// Takes everything after "loginToken=", whose length is the 11 added below, so the token has to be
// the last parameter: "a:b?loginToken=xyz" gives "xyz". Without the parameter the result is empty.
std::string token_of(const std::string& location) {
  auto at = location.find("loginToken=");
  return at == std::string::npos ? std::string() : location.substr(at + 11);
}

TEST_F(HomeserverTest, SsoLoginFormSignsInWhoeverGivesTheirPassword) {
  // The redirect address has a query of its own and must be encoded whole to stay one parameter.
  std::string start = server->base_url() + kC + "/login/sso/redirect?redirectUrl=" +
                      encode("tamsi.messenger://oauth-callback?state=S");
  auto wrong = sso_browser_sign_in(start, "alice", "nope");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("403"), std::string::npos) << wrong.error();

  auto back = sso_browser_sign_in(start, "alice", "alice-password");
  ASSERT_TRUE(back) << back.error();
  // The address already had a query, so the token is joined with "&" and the state comes back
  // untouched.
  ASSERT_TRUE(back->starts_with("tamsi.messenger://oauth-callback?state=S&loginToken=")) << *back;

  Client anon(server->port());
  // The body is kept in a variable because the second exchange must send the very same token.
  Value body = Value::object({{"type", "m.login.token"}, {"token", token_of(*back)}});
  Reply login = anon.post(kC + "/login", body);
  ASSERT_EQ(login.status, 200) << login.body;
  EXPECT_EQ(login.str("user_id"), alice_user.user_id);
  // Single use.
  EXPECT_EQ(anon.post(kC + "/login", body).errcode(), "M_FORBIDDEN");
}

TEST_F(HomeserverTest, SsoLoginFormRefusesWhatTheApiRefuses) {
  Client anon(server->port());
  // Shown once per request: a submitted form cannot be replayed.
  Reply page = anon.get(kC + "/login/sso/redirect?redirectUrl=" + encode("http://127.0.0.1:1/x"));
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<form"), std::string::npos);
  EXPECT_EQ(anon.get(kC + "/login/sso/redirect?redirectUrl=not%20a%20url").errcode(),
            "M_INVALID_PARAM");
  // A parameter given twice counts as missing; neither value is picked.
  EXPECT_EQ(anon.get(kC + "/login/sso/redirect?redirectUrl=a:b&redirectUrl=c:d").errcode(),
            "M_MISSING_PARAM");
  Value unknown = Value::object({{"type", "m.login.token"}, {"token", "made-up"}});
  EXPECT_EQ(anon.post(kC + "/login", unknown).errcode(), "M_FORBIDDEN");
}

}  // namespace
}  // namespace testkit::hs_test

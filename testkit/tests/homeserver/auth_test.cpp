// Discovery, registration, login, tokens, refresh, logout and devices.

#include "client.hpp"

namespace testkit::hs_test {
namespace {

TEST_F(HomeserverTest, DiscoveryAnnouncesVersionsAndBaseUrl) {
  Client anon(server->port());
  Reply versions = anon.get("/_matrix/client/versions");
  ASSERT_EQ(versions.status, 200);
  const auto& list = *versions.json.find("versions")->as_array();
  EXPECT_NE(std::find(list.begin(), list.end(), Value("v1.11")), list.end());

  Reply wk = anon.get("/.well-known/matrix/client");
  ASSERT_EQ(wk.status, 200);
  EXPECT_EQ(wk.json.find("m.homeserver")->find("base_url")->to_string(),
            Value(server->base_url()).to_string());

  // Takes effect on the running server and replaces the whole list, in the order given.
  server->set_versions({"v1.1", "v1.2"});
  versions = anon.get("/_matrix/client/versions");
  EXPECT_EQ(versions.json.find("versions")->to_string(), R"(["v1.1","v1.2"])");
}

TEST_F(HomeserverTest, RegisterGoesThroughDummyAuth) {
  Client anon(server->port());
  Value body = Value::object({{"username", "carol"}, {"password", "pw"}});
  Reply challenge = anon.post(kC + "/register", body);
  // Here 401 is a challenge and not a refusal: it lists the stages to complete and a session to
  // quote, and carries no errcode. A wrong attempt, by contrast, does have one, as the device
  // deletion test shows.
  ASSERT_EQ(challenge.status, 401) << challenge.body;
  EXPECT_EQ(challenge.json.find("flows")->to_string(), R"([{"stages":["m.login.dummy"]}])");
  std::string session = challenge.str("session");
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(challenge.json.find("errcode"), nullptr);

  // The second request repeats the original fields and adds auth with the session, which ties it
  // to the challenge.
  body.set("auth", Value::object({{"type", "m.login.dummy"}, {"session", session}}));
  Reply done = anon.post(kC + "/register", body);
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.str("user_id"), "@carol:localhost");
  Client carol(server->port(), done.str("access_token"));
  // The token from registration works without a separate login and belongs to the device named in
  // the same answer.
  EXPECT_EQ(carol.get(kC + "/account/whoami").str("device_id"), done.str("device_id"));

  // Body still holds the completed auth, yet the taken name is what gets reported, with 400 and
  // not a new 401 challenge.
  Reply again = anon.post(kC + "/register", body);
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.errcode(), "M_USER_IN_USE");
}

TEST_F(HomeserverTest, PasswordLogin) {
  Client anon(server->port());
  // Each call names the same device, PHONE, which the revocation check at the end depends on. The
  // user may be a full id or just the local part, and both forms are used below.
  auto login = [&](std::string user, std::string password) {
    return anon.post(
        kC + "/login",
        Value::object({{"type", "m.login.password"},
                       {"identifier", Value::object({{"type", "m.id.user"}, {"user", user}})},
                       {"password", password},
                       {"device_id", "PHONE"},
                       {"initial_device_display_name", "Phone"}}));
  };
  Reply bad = login("alice", "wrong");
  EXPECT_EQ(bad.status, 403);
  EXPECT_EQ(bad.errcode(), "M_FORBIDDEN");
  // An unknown user gets the same status as a wrong password.
  EXPECT_EQ(login("nobody", "x").status, 403);

  Reply ok = login("@alice:localhost", "alice-password");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.str("user_id"), "@alice:localhost");
  EXPECT_EQ(ok.str("device_id"), "PHONE");
  // A refresh token is given only on request, and this login did not ask for one.
  EXPECT_EQ(ok.json.find("refresh_token"), nullptr);
  Client phone(server->port(), ok.str("access_token"));
  Reply who = phone.get(kC + "/account/whoami");
  EXPECT_EQ(who.str("user_id"), "@alice:localhost");
  EXPECT_EQ(who.str("device_id"), "PHONE");

  // A second login on the same device revokes the device's earlier token.
  Reply again = login("alice", "alice-password");
  ASSERT_EQ(again.status, 200);
  // The phone client still carries the token of the first login, so 401 here shows that the second
  // login replaced it.
  EXPECT_EQ(phone.get(kC + "/account/whoami").status, 401);

  Reply flows = anon.get(kC + "/login");
  EXPECT_NE(flows.body.find("m.login.sso"), std::string::npos);
}

TEST_F(HomeserverTest, TokenErrorsTellMissingUnknownAndExpiredApart) {
  Client anon(server->port());
  Reply missing = anon.get(kC + "/account/whoami");
  EXPECT_EQ(missing.status, 401);
  EXPECT_EQ(missing.errcode(), "M_MISSING_TOKEN");

  Client stranger(server->port(), "syt_not_a_token");
  Reply unknown = stranger.get(kC + "/account/whoami");
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(unknown.errcode(), "M_UNKNOWN_TOKEN");
  // soft_logout is what separates the two M_UNKNOWN_TOKEN cases: false for a token the server
  // never issued, true for one that has expired. A client may keep its local data and log in again
  // only in the second case.
  EXPECT_EQ(unknown.json.find("soft_logout")->to_string(), "false");

  // Returns how many tokens were expired. Alice has only the one from registration, and the last
  // line checks that Bob's is untouched.
  EXPECT_EQ(server->expire_access_tokens(alice_user.user_id), 1u);
  Reply expired = alice->get(kC + "/account/whoami");
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.errcode(), "M_UNKNOWN_TOKEN");
  EXPECT_EQ(expired.json.find("soft_logout")->to_string(), "true");
  EXPECT_EQ(bob->get(kC + "/account/whoami").status, 200);
}

TEST_F(HomeserverTest, RefreshReplacesBothTokens) {
  // The fixture has already started a server with default options, so it is dropped first. start()
  // then registers the users anew and rebuilds their clients for the new port.
  server.reset();
  HomeserverOptions options;
  options.access_token_lifetime = std::chrono::minutes(5);
  start(options);
  Client anon(server->port());
  // The user is given at the top level here, not inside an identifier object, and the server
  // accepts that form as well.
  Reply login = anon.post(kC + "/login", Value::object({{"type", "m.login.password"},
                                                        {"user", "alice"},
                                                        {"password", "alice-password"},
                                                        {"refresh_token", true}}));
  ASSERT_EQ(login.status, 200) << login.body;
  std::string refresh = login.str("refresh_token");
  ASSERT_FALSE(refresh.empty());
  // The five minute lifetime in milliseconds: 5 * 60 * 1000 = 300000.
  EXPECT_EQ(login.json.find("expires_in_ms")->to_string(), "300000");

  Client device(server->port(), login.str("access_token"));
  // Expires the token at once, so the test need not wait out the five minutes.
  ASSERT_TRUE(server->expire_access_token(login.str("access_token")));
  EXPECT_EQ(device.get(kC + "/account/whoami").json.find("soft_logout")->to_string(), "true");

  Reply renewed = anon.post(kC + "/refresh", Value::object({{"refresh_token", refresh}}));
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  EXPECT_NE(renewed.str("refresh_token"), refresh);
  device.set_token(renewed.str("access_token"));
  // Refreshing renews the tokens of the existing device and does not create another one.
  EXPECT_EQ(device.get(kC + "/account/whoami").str("device_id"), login.str("device_id"));

  // The first refresh used this token up, so a second attempt is refused even though the token was
  // once valid.
  Reply reused = anon.post(kC + "/refresh", Value::object({{"refresh_token", refresh}}));
  EXPECT_EQ(reused.status, 401);
  EXPECT_EQ(reused.errcode(), "M_UNKNOWN_TOKEN");

  // A server that predates refresh tokens does not know the endpoint.
  server->set_versions({"r0.6.1", "v1.1", "v1.2"});
  // The bogus token "x" plays no part: the endpoint itself is unrecognized, giving 404, where a
  // known endpoint answers a bad token with 401 as above.
  Reply old = anon.post(kC + "/refresh", Value::object({{"refresh_token", "x"}}));
  EXPECT_EQ(old.status, 404);
  EXPECT_EQ(old.errcode(), "M_UNRECOGNIZED");
}

TEST_F(HomeserverTest, SsoRedirectGivesASingleUseLoginToken) {
  // Chooses who the SSO login signs in, so the redirect comes back at once with no login page in
  // between.
  server->set_sso_user("bob");
  Client anon(server->port());
  // The target holds "?" and "=" of its own and must be encoded to survive as one query value. The
  // client does not follow redirects by default, so the 302 itself can be examined.
  Reply redirect =
      anon.get(kC + "/login/sso/redirect?redirectUrl=" + encode("http://127.0.0.1:1/done?x=1"));
  ASSERT_EQ(redirect.status, 302);
  std::string location;
  for (const auto& [k, v] : redirect.headers) {
    if (k == "Location") location = v;
  }
  // The target already has a query, so the token is appended with "&", and the existing "x=1" has
  // to be preserved.
  const std::string prefix = "http://127.0.0.1:1/done?x=1&loginToken=";
  ASSERT_TRUE(location.starts_with(prefix)) << location;
  std::string token = location.substr(prefix.size());

  Value body = Value::object({{"type", "m.login.token"}, {"token", token}, {"device_id", "SSO"}});
  Reply login = anon.post(kC + "/login", body);
  ASSERT_EQ(login.status, 200) << login.body;
  EXPECT_EQ(login.str("user_id"), bob_user.user_id);
  EXPECT_EQ(login.str("device_id"), "SSO");
  // The body is identical to the one that just succeeded, so the refusal can only come from the
  // token having been spent.
  EXPECT_EQ(anon.post(kC + "/login", body).status, 403);

  EXPECT_EQ(anon.get(kC + "/login/sso/redirect").errcode(), "M_MISSING_PARAM");
}

TEST_F(HomeserverTest, LogoutEndsTheDevice) {
  // Creates Alice's second device directly on the server, without going through the HTTP login.
  auto second = server->login(alice_user.user_id, "laptop");
  ASSERT_TRUE(second);
  Client laptop(server->port(), second->access_token);
  ASSERT_EQ(laptop.post(kC + "/logout", Value::empty_object()).status, 200);
  EXPECT_EQ(laptop.get(kC + "/account/whoami").errcode(), "M_UNKNOWN_TOKEN");
  Reply devices = alice->get(kC + "/devices");
  // Logout removes the device along with its token, leaving only the one from Alice's
  // registration.
  EXPECT_EQ(devices.json.find("devices")->as_array()->size(), 1u);
}

TEST_F(HomeserverTest, DevicesCanBeRenamedAndDeletedWithPasswordAuth) {
  auto second = server->login(alice_user.user_id, "laptop");
  ASSERT_TRUE(second);
  std::string dev = second->device_id;
  ASSERT_EQ(alice->put(kC + "/devices/" + dev, Value::object({{"display_name", "Work"}})).status,
            200);
  EXPECT_EQ(alice->get(kC + "/devices/" + dev).str("display_name"), "Work");
  EXPECT_EQ(alice->get(kC + "/devices/NOPE").errcode(), "M_NOT_FOUND");

  Value body = Value::object({{"devices", Value::array({dev})}});
  Reply challenge = alice->post(kC + "/delete_devices", body);
  ASSERT_EQ(challenge.status, 401) << challenge.body;
  // Two alternative flows of one stage each: completing either is enough, and this test uses the
  // password.
  EXPECT_EQ(challenge.json.find("flows")->to_string(),
            R"([{"stages":["m.login.password"]},{"stages":["m.login.sso"]}])");
  std::string session = challenge.str("session");

  // Captures session by reference, so a call uses whatever value it holds at that moment.
  auto auth = [&](std::string password) {
    return Value::object(
        {{"type", "m.login.password"},
         {"identifier", Value::object({{"type", "m.id.user"}, {"user", alice_user.user_id}})},
         {"password", password},
         {"session", session}});
  };
  body.set("auth", auth("wrong"));
  Reply wrong = alice->post(kC + "/delete_devices", body);
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.errcode(), "M_FORBIDDEN");
  // A failed attempt keeps the session open, so the client can retry in it without a new
  // challenge. The correct password below does exactly that.
  EXPECT_EQ(wrong.str("session"), session);
  Client laptop(server->port(), second->access_token);
  // The laptop's token still works, which shows that the failed attempt deleted nothing.
  EXPECT_EQ(laptop.get(kC + "/account/whoami").status, 200);

  body.set("auth", auth("alice-password"));
  Reply done = alice->post(kC + "/delete_devices", body);
  ASSERT_EQ(done.status, 200) << done.body;
  // Deleting a device also ends its access token, just as a logout does.
  EXPECT_EQ(laptop.get(kC + "/account/whoami").errcode(), "M_UNKNOWN_TOKEN");
  EXPECT_EQ(alice->get(kC + "/devices/" + dev).status, 404);

  // Bob's password does not delete Alice's devices.
  Reply single = alice->del(kC + "/devices/" + alice_user.device_id);
  ASSERT_EQ(single.status, 401);
  // This deletion is a separate operation with its own challenge, so the session from the earlier
  // one is replaced.
  session = single.str("session");
  Value bobs = Value::object({{"auth", Value::object({{"type", "m.login.password"},
                                                      {"user", bob_user.user_id},
                                                      {"password", "bob-password"},
                                                      {"session", session}})}});
  // Bob's credentials are correct in themselves. They are refused because the stage must be
  // completed by the user who owns the access token.
  EXPECT_EQ(alice->del(kC + "/devices/" + alice_user.device_id, bobs).errcode(), "M_FORBIDDEN");
}

}  // namespace
}  // namespace testkit::hs_test

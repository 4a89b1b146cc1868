// The authorisation server beside the homeserver, spoken to as RFC 6749, 7591, 7636 and 7009 and
// the Matrix OAuth 2.0 API define it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/url/form_urlencoded.hpp"
#include "base/url/url.hpp"
#include "homeserver/client.hpp"
#include "testkit/homeserver/oauth_browser.hpp"

namespace testkit::hs_test {
namespace {

constexpr const char* kRedirect = "example.tovra:/callback";
// The PKCE pair of RFC 7636's appendix B.
constexpr const char* kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// Under S256 the challenge is the base64url form of the verifier's SHA-256, so the two constants
// can only be changed together.
constexpr const char* kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// Keeps the pairs in the order given. The encoding is left to the helper, so callers pass values
// as they are, such as scopes with spaces and colons.
std::string form(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) base::url::form_urlencoded_append(out, k, v);
  return out;
}

// Reads the fragment if the URL has one and the query otherwise. A URL that cannot be parsed gives
// an empty map, and of a name that occurs twice the last value stays. Callers use [], so a missing
// parameter reads as an empty string.
std::map<std::string, std::string> params_of(const std::string& location) {
  auto u = base::url::Url::parse(location);
  std::map<std::string, std::string> out;
  if (!u) return out;
  auto part = u->fragment() ? u->fragment() : u->query();
  for (auto& [k, v] : base::url::form_urlencoded_parse(part.value_or(""))) out[k] = v;
  return out;
}

// The helpers follow the flow of a sign-in: client_id() registers a client, code_for() signs Alice
// in and returns a code, exchange() turns it into tokens, and refresh() renews them. The OAuth
// requests go through anon, which is bound to the port of the server it was made for, so a test
// that starts another server on another port has to make it anew.
class OAuthServerTest : public HomeserverTest {
 protected:
  void SetUp() override {
    HomeserverOptions options;
    options.oauth = OAuthMode::On;
    start(options);
    anon = std::make_unique<Client>(server->port());
  }

  Reply register_client(Value body) { return anon->post("/oauth2/registration", body); }
  // A registration that passes every check. Tests change one field of it to see which rule refuses
  // it.
  Value native_app(std::vector<std::string> redirects = {kRedirect}) {
    base::json::Array uris;
    for (auto& r : redirects) uris.push_back(r);
    return Value::object({{"client_uri", "https://tovra.example/"},
                          {"application_type", "native"},
                          {"redirect_uris", Value(std::move(uris))},
                          {"token_endpoint_auth_method", "none"},
                          {"response_types", Value::array({"code"})},
                          {"grant_types", Value::array({"authorization_code", "refresh_token"})}});
  }
  // Registers a new client on each call, which tests use when they need a second client that is
  // valid but not the one a code or token belongs to.
  std::string client_id() {
    Reply r = register_client(native_app());
    EXPECT_EQ(r.status, 201) << r.body;
    return r.str("client_id");
  }
  // An empty scope stands for the usual one, with the API and a single device, while an empty
  // challenge is sent as it is. Tests use both to leave one thing wrong at a time.
  std::string authorize_path(const std::string& client, std::string scope = {},
                             std::string challenge = kChallenge,
                             std::string method = "S256") {
    if (scope.empty()) scope = "urn:matrix:client:api:* urn:matrix:client:device:DEVICE1";
    return "/oauth2/authorize?" + form({{"response_type", "code"},
                                        {"client_id", client},
                                        {"redirect_uri", kRedirect},
                                        {"scope", scope},
                                        {"state", "st4te"},
                                        {"code_challenge", challenge},
                                        {"code_challenge_method", method}});
  }
  // The code of a sign-in as Alice.
  std::string code_for(const std::string& client) {
    // Goes through the sign-in pages as a browser would and reads the code from the URL it is sent
    // back to. The state must come back unchanged and iss must name this server, so each test that
    // needs a code checks both along the way.
    auto back = oauth_browser_sign_in(server->base_url() + authorize_path(client), "alice",
                                      "alice-password");
    EXPECT_TRUE(back) << back.error();
    auto p = params_of(back.value_or(""));
    EXPECT_EQ(p["state"], "st4te");
    EXPECT_EQ(p["iss"], server->base_url() + "/");
    return p["code"];
  }
  // The token endpoint takes form data and not JSON, so this does not use the client's post().
  Reply token(const std::string& body) {
    return anon->send("POST", "/oauth2/token", body, "application/x-www-form-urlencoded");
  }
  // The redirect URI is sent again because it has to match the one the code was asked for with.
  // The usual verifier fits the challenge in authorize_path().
  Reply exchange(const std::string& client, const std::string& code,
                 std::string verifier = kVerifier) {
    return token(form({{"grant_type", "authorization_code"},
                       {"code", code},
                       {"redirect_uri", kRedirect},
                       {"client_id", client},
                       {"code_verifier", verifier}}));
  }
  Reply refresh(const std::string& client, const std::string& refresh_token) {
    return token(form({{"grant_type", "refresh_token"},
                       {"refresh_token", refresh_token},
                       {"client_id", client}}));
  }
  // Tells whether an access token still works: 200 while its session lives and 401 once it has
  // ended.
  int whoami(const std::string& access_token) {
    Client c(server->port(), access_token);
    return c.get(kC + "/account/whoami").status;
  }

  std::unique_ptr<Client> anon;
};

TEST_F(OAuthServerTest, RegistrationFollowsTheRedirectUriRules) {
  // Each row is a list of redirect URIs and whether a native client may register it. Loopback
  // hosts must use http and name no port, other https URIs must be on the client URI's host, and
  // private schemes must be that host reversed, with no authority and no fragment. An empty list
  // is refused too.
  const std::pair<std::vector<std::string>, bool> native[] = {
      {{"example.tovra:/callback", "example.tovra.app:callback"}, true},
      {{"http://127.0.0.1/callback", "http://[::1]/cb", "http://localhost/"}, true},
      {{"https://app.tovra.example/callback"}, true},
      {{"example:/callback"}, false},               // not the client URI's host reversed
      {{"example.tovra://callback"}, false},        // an authority
      {{"http://localhost:1234/callback"}, false},  // a port on loopback
      {{"http://127.0.0.1:80/callback"}, false},
      {{"https://localhost/callback"}, false},      // https off the client's host
      {{"https://other.example/callback"}, false},
      {{"example.tovra:/callback#x"}, false},
      {{}, false},
  };
  for (const auto& [uris, ok] : native) {
    // Only the first URI names the row in a failure, and the empty list has none to show.
    SCOPED_TRACE(uris.empty() ? "none" : uris[0]);
    Reply r = register_client(native_app(uris));
    EXPECT_EQ(r.status, ok ? 201 : 400) << r.body;
    if (ok) {
      EXPECT_FALSE(r.str("client_id").empty());
    } else {
      EXPECT_EQ(r.str("error"), "invalid_redirect_uri");
    }
  }
  // The very URI that a native client may register is refused for a web client, so the application
  // type decides.
  Value web = native_app({kRedirect});
  web.set("application_type", "web");
  EXPECT_EQ(register_client(web).str("error"), "invalid_redirect_uri");

  Value secret = native_app();
  secret.set("token_endpoint_auth_method", "client_secret_basic");
  Value plain_uri = native_app();
  plain_uri.set("client_uri", "http://tovra.example/");
  Value implicit = native_app();
  implicit.set("response_types", Value::array({"token"}));
  // Each body breaks one rule: a client secret, a client URI without https, and a response type
  // other than code. The redirect URIs are good, so the error has to name the metadata.
  for (const Value& body : {secret, plain_uri, implicit}) {
    Reply r = register_client(body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.str("error"), "invalid_client_metadata") << body.to_string();
  }
}

// Errors go three ways: a plain 400 when the client or redirect URI is not known, a redirect with
// an error for other bad parameters, and a refusal on the sign-in page for a wrong password.
TEST_F(OAuthServerTest, AuthorizationRequestsAreChecked) {
  std::string client = client_id();
  // Without a known client and redirect URI there is nowhere safe to send an error.
  for (const std::string& path :
       {authorize_path("client_unknown"),
        "/oauth2/authorize?" + form({{"client_id", client},
                                     {"redirect_uri", "example.tovra:/other"}})}) {
    Reply r = anon->get(path);
    EXPECT_EQ(r.status, 400);
    // The absence of Location matters as much as the status, since a redirect here would go to a
    // URI that nobody registered.
    EXPECT_EQ(r.headers.count("Location"), 0u);
  }
  // The cases are a challenge method other than S256, an empty challenge, a scope without a device
  // and a scope with two. The last two together show that exactly one device is asked for.
  const std::pair<std::string, const char*> redirected[] = {
      {authorize_path(client, {}, kChallenge, "plain"), "invalid_request"},
      {authorize_path(client, {}, ""), "invalid_request"},
      {authorize_path(client, "urn:matrix:client:api:*"), "invalid_scope"},
      {authorize_path(client,
                      "urn:matrix:client:api:* urn:matrix:client:device:A "
                      "urn:matrix:client:device:B"),
       "invalid_scope"},
  };
  for (const auto& [path, error] : redirected) {
    SCOPED_TRACE(path);
    Reply r = anon->get(path);
    ASSERT_EQ(r.status, 302) << r.body;
    auto p = params_of(r.headers.find("Location")->second);
    EXPECT_EQ(p["error"], error);
    // The state comes back with an error as well, so the client can tell which request failed.
    EXPECT_EQ(p["state"], "st4te");
  }
  // A wrong password gives no redirect, so the helper returns an error, and its text has to
  // mention the 403.
  auto denied = oauth_browser_sign_in(server->base_url() + authorize_path(client), "alice",
                                      "wrong-password");
  ASSERT_FALSE(denied);
  EXPECT_NE(denied.error().find("403"), std::string::npos) << denied.error();
}

TEST_F(OAuthServerTest, TheCodeIsExchangedOnceWithItsVerifier) {
  std::string client = client_id();
  // Every row signs in for a code of its own, so a refusal cannot come from a code spent in
  // another row. The wrong verifier has 43 characters, the shortest that RFC 7636 allows, so it
  // fails for not matching and not for its length.
  const std::pair<const char*, std::string> refused[] = {
      {"another verifier", exchange(client, code_for(client), std::string(43, 'a')).str("error")},
      {"another client", exchange(client_id(), code_for(client)).str("error")},
  };
  for (const auto& [what, error] : refused) EXPECT_EQ(error, "invalid_grant") << what;
  // An unknown client is refused with 401 before the code matters, whereas a known client with
  // another's code gets invalid_grant.
  EXPECT_EQ(exchange("client_unknown", code_for(client)).status, 401);
  Reply json = anon->post("/oauth2/token", Value::object({{"grant_type", "authorization_code"}}));
  EXPECT_EQ(json.str("error"), "invalid_request");

  std::string code = code_for(client);
  Reply t = exchange(client, code);
  ASSERT_EQ(t.status, 200) << t.body;
  EXPECT_EQ(t.str("token_type"), "Bearer");
  EXPECT_EQ(t.str("scope"), "urn:matrix:client:api:* urn:matrix:client:device:DEVICE1");
  // The device named in the scope becomes the device of the session, as whoami shows with DEVICE1.
  Client caller(server->port(), t.str("access_token"));
  Reply who = caller.get(kC + "/account/whoami");
  EXPECT_EQ(who.str("user_id"), alice_user.user_id);
  EXPECT_EQ(who.str("device_id"), "DEVICE1");

  // A code used twice was stolen: the tokens it gave end with it.
  EXPECT_EQ(exchange(client, code).str("error"), "invalid_grant");
  EXPECT_EQ(whoami(t.str("access_token")), 401);
}

// Follows one session through three sets of tokens. Using r0 gives t1, using r0 again gives t2 in
// place of t1, and a late use of t1's refresh token ends the session.
TEST_F(OAuthServerTest, RefreshTokensRotateAndALostAnswerCanBeRepeated) {
  std::string client = client_id();
  Reply t0 = exchange(client, code_for(client));
  std::string r0 = t0.str("refresh_token");
  Reply t1 = refresh(client, r0);
  ASSERT_EQ(t1.status, 200) << t1.body;
  // Refreshing ends the older access token at once, although its refresh token can still be used
  // once more.
  EXPECT_EQ(whoami(t0.str("access_token")), 401);
  // The answer with r1 was lost: r0 is taken once more and r1 is replaced.
  Reply t2 = refresh(client, r0);
  ASSERT_EQ(t2.status, 200) << t2.body;
  EXPECT_EQ(whoami(t2.str("access_token")), 200);
  // A refresh token belongs to the client it was given to, so another registered client cannot use
  // it.
  EXPECT_EQ(refresh(client_id(), t2.str("refresh_token")).str("error"), "invalid_grant");
  // r1 coming back now means someone else holds the session's tokens: it ends.
  EXPECT_EQ(refresh(client, t1.str("refresh_token")).str("error"), "invalid_grant");
  EXPECT_EQ(whoami(t2.str("access_token")), 401);
  // The newest refresh token had not been used with success, yet it is refused too, because the
  // whole session has ended and not just the token that came back.
  EXPECT_EQ(refresh(client, t2.str("refresh_token")).str("error"), "invalid_grant");
}

TEST_F(OAuthServerTest, RevokingOneTokenEndsTheSession) {
  std::string client = client_id();
  auto revoke = [&](const std::string& token, const char* hint) {
    return anon->send("POST", "/oauth2/revoke",
                      form({{"token", token}, {"token_type_hint", hint}, {"client_id", client}}),
                      "application/x-www-form-urlencoded");
  };
  // Each round signs in again, since the one before ended its session. Whichever of the two tokens
  // is revoked, both must stop working.
  for (const char* kind : {"access_token", "refresh_token"}) {
    SCOPED_TRACE(kind);
    Reply t = exchange(client, code_for(client));
    ASSERT_EQ(revoke(t.str(kind), kind).status, 200);
    EXPECT_EQ(whoami(t.str("access_token")), 401);
    EXPECT_EQ(refresh(client, t.str("refresh_token")).str("error"), "invalid_grant");
    // Revoked and unknown tokens are answered as revoked.
    EXPECT_EQ(revoke(t.str(kind), kind).status, 200);
  }
  // A request that names no token at all is an error, unlike one with a token the server does not
  // know.
  EXPECT_EQ(anon->send("POST", "/oauth2/revoke", "", "application/x-www-form-urlencoded").status,
            400);
}

// The tokens are rotated once before the restart, so the folder has to keep both the current
// refresh token and the retired one.
TEST_F(OAuthServerTest, ClientsAndGrantsAreKeptInTheDataFolder) {
  auto dir = std::filesystem::temp_directory_path() /
             ("testkit-oauth-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  HomeserverOptions options;
  options.oauth = OAuthMode::On;
  options.data_dir = dir;
  start(options);
  // The server has been replaced, so the client made in SetUp has to be made again for the new
  // port.
  anon = std::make_unique<Client>(server->port());
  std::string client = client_id();
  Reply t = exchange(client, code_for(client));
  ASSERT_EQ(t.status, 200) << t.body;
  Reply rotated = refresh(client, t.str("refresh_token"));
  ASSERT_EQ(rotated.status, 200) << rotated.body;
  std::uint16_t port = server->port();
  server.reset();

  // The new server takes the old port because anon still points to it and refresh() goes through
  // anon. The old server is ended first, which frees both the port and the folder.
  options.port = port;
  auto again = Homeserver::start(options);
  ASSERT_TRUE(again) << again.error();
  // Moved into the fixture because whoami() asks it for the port.
  server = std::move(*again);
  EXPECT_EQ(whoami(rotated.str("access_token")), 200);
  Reply after = refresh(client, rotated.str("refresh_token"));
  EXPECT_EQ(after.status, 200) << after.body;
  // The retired first refresh token is still known as such.
  EXPECT_EQ(refresh(client, t.str("refresh_token")).str("error"), "invalid_grant");
  // Since the first refresh token was retired two rotations ago, its return also ends the session
  // of the newest tokens, just as it would without a restart.
  EXPECT_EQ(whoami(after.str("access_token")), 401);
  server.reset();
  std::filesystem::remove_all(dir);
}

// The server started by SetUp has the current metadata endpoint. The one started here must deny
// that path and offer only the two steps of the older way.
TEST_F(OAuthServerTest, TheOlderDiscoveryAloneIsOffered) {
  Reply current = anon->get("/_matrix/client/v1/auth_metadata");
  ASSERT_EQ(current.status, 200);
  EXPECT_EQ(current.str("issuer"), server->base_url() + "/");

  HomeserverOptions options;
  options.oauth = OAuthMode::OlderDiscovery;
  start(options);
  Client older(server->port());
  Reply none = older.get("/_matrix/client/v1/auth_metadata");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.errcode(), "M_UNRECOGNIZED");
  // The older way first asks the homeserver for the issuer and then reads the configuration under
  // the issuer's well-known path. Both must name the same issuer, or a client would have to reject
  // the configuration.
  Reply issuer = older.get("/_matrix/client/unstable/org.matrix.msc2965/auth_issuer");
  EXPECT_EQ(issuer.str("issuer"), server->base_url() + "/");
  Reply config = older.get("/.well-known/openid-configuration");
  EXPECT_EQ(config.str("issuer"), issuer.str("issuer"));
  EXPECT_EQ(config.str("token_endpoint"), server->base_url() + "/oauth2/token");
}

}  // namespace
}  // namespace testkit::hs_test

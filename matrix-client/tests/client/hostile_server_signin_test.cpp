// The client against a homeserver that misbehaves in its queries, profiles, sign-in and discovery
// answers (which must not be taken as they come), and answers that come too slowly.
#include <httplib.h>

#include "hostile_server_fixture.hpp"
#include "mxc/api/api.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/results.hpp"
#include "testkit/http_server.hpp"
#include "testkit/test_ca.hpp"

namespace mxc::hostile_testing {

TEST_F(HostileServerTest, QueriesAreWellFormedForAStrictServer) {
  auto alice = login();
  ASSERT_TRUE(run(alice->sync_once(quick())));
  SyncSettings s = quick();
  // The second sync adds full_state, so the query is built with and without an optional part. A
  // part left empty would show as "&&" or as a leading "&".
  s.full_state = true;
  auto r = run(alice->sync_once(s));
  ASSERT_TRUE(r) << r.error().full_message();
  for (const auto& req : hs_->requests_to("GET", kSync)) {
    EXPECT_EQ(req.query.find("&&"), std::string::npos) << req.query;
    EXPECT_FALSE(req.query.starts_with("&")) << req.query;
  }
  std::string sso = alice->sso_login_url("http://localhost/cb?x=1");
  EXPECT_NE(sso.find("/login/sso/redirect?redirectUrl="), std::string::npos) << sso;

  // The server refuses what lenient parsers would hide.
  auto bad = run(alice->api().send("GET", "/_matrix/client/v3/account/whoami?&a=1", std::nullopt));
  // The stray "&" in "?&a=1" earns a 400, which shows that this server does tell a malformed query
  // from a good one, and so that the syncs above passed a real check.
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().status, 400);
}

TEST_F(HostileServerTest, AProfileIsClearedTheWayServersAccept) {
  auto alice = login();
  const std::string me = *alice->user_id();
  auto upload = run(alice->upload("image/png", "png bytes"));
  ASSERT_TRUE(upload);
  ASSERT_TRUE(run(alice->set_display_name("Alice A.")));
  ASSERT_TRUE(run(alice->set_avatar_url(upload->content_uri)));
  auto p = run(alice->get_profile(testkit::user_id(me)));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->displayname, "Alice A.");
  EXPECT_EQ(p->avatar_url, upload->content_uri);

  // A name is cleared with nullopt, an avatar first with "" and later with nullopt; afterwards the
  // profile must hold no value, not an empty one.
  auto cleared_name = run(alice->set_display_name(std::nullopt));
  ASSERT_TRUE(cleared_name) << cleared_name.error().full_message();
  auto cleared_avatar = run(alice->set_avatar_url(""));
  ASSERT_TRUE(cleared_avatar) << cleared_avatar.error().full_message();
  p = run(alice->get_profile(testkit::user_id(me)));
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->displayname);
  EXPECT_FALSE(p->avatar_url);

  // Set again first, since clearing an avatar that is already gone would prove nothing.
  ASSERT_TRUE(run(alice->set_avatar_url(upload->content_uri)));
  auto cleared_again = run(alice->set_avatar_url(std::nullopt));
  ASSERT_TRUE(cleared_again) << cleared_again.error().full_message();
  EXPECT_FALSE(run(alice->get_profile(testkit::user_id(me)))->avatar_url);
  // Covers the bodies of setting and clearing alike. The search is on plain text, so a display
  // name containing "null" would fail it too.
  for (const auto& req : hs_->requests_to("PUT", "/_matrix/client/v3/profile/.*")) {
    EXPECT_EQ(req.body.find("null"), std::string::npos) << req.body;
  }
}

TEST_F(HostileServerTest, SignInAnswersAreCheckedBeforeTheSessionStarts) {
  auto c = try_build();
  ASSERT_TRUE(c);
  auto client = *c;
  auto answer = [](std::string user, std::string device, std::string token) {
    return Value::object({{"user_id", user}, {"device_id", device}, {"access_token", token}})
        .to_string();
  };
  // In order: a user id without its server part, an empty device id, an empty token, a token whose
  // line break would add a header to later requests, a token of 100,000 characters, a device id
  // with a line break, and a refresh token with a space.
  const std::string cases[] = {
      answer("alice", "DEV", "tok"),
      answer("@alice:localhost", "", "tok"),
      answer("@alice:localhost", "DEV", ""),
      answer("@alice:localhost", "DEV", "tok\r\nX-Injected: 1"),
      answer("@alice:localhost", "DEV", std::string(100'000, 't')),
      answer("@alice:localhost", "DEV\n", "tok"),
      R"({"user_id":"@alice:localhost","device_id":"DEV","access_token":"tok",
          "refresh_token":"ref resh"})",
  };
  // The status is 200 each time, so only a check of the body can refuse the answer.
  for (const std::string& body : cases) {
    hs_->fail("POST", "/_matrix/client/v3/login", Fault::respond(200, body));
    auto r = run(client->login_password("alice", "pw-a"));
    ASSERT_FALSE(r) << body.substr(0, 120);
    EXPECT_EQ(r.error().kind, ErrorKind::Deserialization) << r.error().full_message();
    // A refused answer must leave nothing behind; otherwise the next case would start from a
    // client that is already signed in.
    EXPECT_FALSE(client->session());
  }
  // The same client still signs in after all the refusals, once the server gives its own answer.
  ASSERT_TRUE(run(client->login_password("alice", "pw-a")));
}

TEST_F(HostileServerTest, DiscoveryTakesOnlyAUsableHomeserverUrl) {
  auto site = testkit::HttpServer::start().value();
  // The route's handler holds this by reference and reads it at each request, so a call of
  // discover changes what the site serves without a new route.
  std::string document;
  site->get("/.well-known/matrix/client", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(document, "application/json");
  });
  auto discover = [&](std::string base_url) {
    document =
        Value::object({{"m.homeserver", Value::object({{"base_url", base_url}})}}).to_string();
    return run([&]() -> base::Task<std::expected<std::shared_ptr<Client>, Error>> {
      ClientBuilder builder(rt_.executor());
      builder.server_name("localhost", site->base_url());
      builder.in_memory_store();
      co_return co_await builder.build();
    }());
  };
  // Wrong schemes, text that is no URL, a login inside the URL, a query and a fragment. The last
  // two name the running homeserver, so it is the form of the URL that is refused and not a host
  // out of reach.
  for (const std::string& bad : std::vector<std::string>{
           "ftp://localhost/", "javascript:alert(1)", "not a url", "http://user:pw@127.0.0.1:1/",
           hs_->base_url() + "/?x=1", hs_->base_url() + "#frag"}) {
    auto r = discover(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, ErrorKind::Discovery) << r.error().full_message();
    EXPECT_NE(r.error().full_message().find("names no usable homeserver"), std::string::npos)
        << r.error().full_message();
  }
  EXPECT_TRUE(hs_->requests().empty()) << "no request went to a refused address";
  // A trailing slash is the one addition that is accepted.
  auto good = discover(hs_->base_url() + "/");
  ASSERT_TRUE(good) << good.error().full_message();

  // Discovery and /versions answers are small, and never redirected.
  site->fail_route("GET", "/.well-known/matrix/client", Fault::huge(4 << 20), 1);
  // The homeserver URL is a good one here, so it is the oversized answer that makes discovery fail
  // (4 << 20 is 4,194,304).
  EXPECT_FALSE(discover(hs_->base_url()));
  hs_->fail("GET", "/_matrix/client/versions", Fault::redirect(302, "https://elsewhere/"));
  // This client is given its homeserver URL directly, so no well-known document is involved and
  // the redirect met is the one on /versions.
  auto redirected = try_build();
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error().kind, ErrorKind::Discovery);
}

TEST_F(HostileServerTest, ADocumentFetchedOverHttpsMayNotSendTheClientToPlainHttp) {
  auto ca = testkit::TestCa::create();
  ASSERT_TRUE(ca) << ca.error();
  auto site = testkit::HttpServer::start({.tls = &*ca}).value();
  std::string document;
  site->get("/.well-known/matrix/client", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(document, "application/json");
  });
  base::http::ClientOptions http;
  // Lets the client accept the site's certificate; without it the TLS handshake would fail and the
  // document would never be read.
  http.ca_file = ca->ca_cert_file();
  http.proxy = "";
  auto discover = [&](std::string base_url) {
    document =
        Value::object({{"m.homeserver", Value::object({{"base_url", base_url}})}}).to_string();
    return run([&]() -> base::Task<std::expected<std::shared_ptr<Client>, Error>> {
      ClientBuilder builder(rt_.executor());
      builder.server_name("localhost", site->base_url());
      builder.in_memory_store();
      builder.http_options(http);
      co_return co_await builder.build();
    }());
  };
  // The second host only looks like a loopback address: 127.example.org is a DNS name that can
  // point anywhere, so a check for the prefix "127." would wrongly let it pass.
  for (const char* remote : {"http://matrix.example.org", "http://127.example.org"}) {
    auto downgraded = discover(remote);
    ASSERT_FALSE(downgraded) << remote;
    // The text is checked because these hosts could also fail for want of a connection, which
    // would say nothing about the downgrade rule.
    EXPECT_NE(downgraded.error().full_message().find("https downgraded to http"),
              std::string::npos)
        << downgraded.error().full_message();
  }
  // The loopback interface stays reachable, for servers on the same machine.
  auto loopback = discover(hs_->base_url());
  ASSERT_TRUE(loopback) << loopback.error().full_message();
}

TEST_F(HostileServerTest, SlowAnswersTimeOutOnEveryEndpoint) {
  base::http::ClientOptions http;
  // Far below the 30 second delays used here, so a delayed answer cannot arrive in time and each
  // wait stays short.
  http.timeout = std::chrono::milliseconds(400);
  http.proxy = "";
  auto c = try_build(http);
  ASSERT_TRUE(c) << c.error().full_message();
  auto client = *c;
  hs_->delay("POST", "/_matrix/client/v3/login", std::chrono::seconds(30));
  auto login = run(client->login_password("alice", "pw-a"));
  ASSERT_FALSE(login);
  EXPECT_TRUE(login.error().is_timeout()) << login.error().full_message();
  // The same call now succeeds: the delay held for one request, and a time-out leaves the client
  // usable.
  ASSERT_TRUE(run(client->login_password("alice", "pw-a")));
  // On the connection already open, the time-out that passed is the answer's.
  hs_->delay("GET", "/_matrix/client/v3/account/whoami", std::chrono::seconds(30));
  auto who = run(client->whoami());
  ASSERT_FALSE(who);
  EXPECT_TRUE(who.error().is_timeout());
  EXPECT_NE(who.error().full_message().find("no complete answer within 400 ms"), std::string::npos)
      << who.error().full_message();

  hs_->delay("GET", "/_matrix/client/versions", std::chrono::seconds(30));
  // Building a client asks for /versions, and the time-out there has to stay recognisable, so that
  // a caller can tell a slow server from a wrong address.
  auto slow_build = try_build(http);
  ASSERT_FALSE(slow_build);
  EXPECT_TRUE(slow_build.error().is_timeout()) << slow_build.error().full_message();
}


}  // namespace mxc::hostile_testing

// The client against a homeserver that misbehaves: answers too large, redirects, tokens that
// cannot be sent back, events a strict reader refuses, identifiers that fail their grammar, and
// sign-in and discovery answers that must not be taken as they come.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>

#include "base/runtime/testing.hpp"
#include "mxc/client/client.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/http_server.hpp"
#include "testkit/ids.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/test_ca.hpp"

namespace mxc {
namespace {

using base::json::Value;
using testkit::Fault;

constexpr const char* kSync = "/_matrix/client/v3/sync";

class HostileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto hs = testkit::Homeserver::start({});
    ASSERT_TRUE(hs) << hs.error();
    hs_ = std::move(*hs);
    ASSERT_TRUE(hs_->register_user("alice", "pw-a"));
  }

  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }
  std::expected<std::shared_ptr<Client>, Error> try_build(base::http::ClientOptions http = {}) {
    return run([&]() -> base::Task<std::expected<std::shared_ptr<Client>, Error>> {
      ClientBuilder builder(rt_.executor());
      builder.homeserver_url(hs_->base_url());
      builder.store_folder(dir_ / "alice", store::Passphrase{"secret"});
      builder.http_options(http);
      co_return co_await builder.build();
    }());
  }
  std::shared_ptr<Client> login() {
    auto c = try_build();
    EXPECT_TRUE(c) << c.error().full_message();
    auto s = run((*c)->login_password("alice", "pw-a"));
    EXPECT_TRUE(s) << s.error().full_message();
    return *c;
  }
  static SyncSettings quick() {
    SyncSettings s;
    s.timeout = std::chrono::milliseconds(0);
    return s;
  }
  // The since token of the last /sync the server received ("" for none).
  std::string last_since() const {
    auto syncs = hs_->requests_to("GET", kSync);
    if (syncs.empty()) return "<no sync>";
    auto it = syncs.back().params.find("since");
    return it == syncs.back().params.end() ? "" : it->second;
  }

  base::Runtime rt_;
  std::unique_ptr<testkit::Homeserver> hs_;
  testkit::TempDir dir_{"mxc-hostile"};
};

TEST_F(HostileServerTest, AnswersPastTheirEndpointsLimitFailWhileTheyArrive) {
  auto alice = login();
  ASSERT_TRUE(run(alice->sync_once(quick())));
  ASSERT_TRUE(run(alice->sync_once(quick())));
  const std::string stored = last_since();
  ASSERT_FALSE(stored.empty());

  // A few kilobytes that decode to more than any sync, and a plain body past the sync limit.
  for (Fault f : {Fault::gzip_bomb(api::limits::kSyncBody + (16 << 20)),
                  Fault::huge(api::limits::kSyncBody + (1 << 20))}) {
    hs_->fail("GET", kSync, f);
    auto r = run(alice->sync_once(quick()));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().has_transport(TransportKind::BodyTooLarge)) << r.error().full_message();
  }
  // Nothing was applied: the next sync goes on from the stored token.
  ASSERT_TRUE(run(alice->sync_once(quick())));
  EXPECT_EQ(last_since(), stored);

  auto upload = run(alice->upload("text/plain", "hello"));
  ASSERT_TRUE(upload) << upload.error().full_message();
  hs_->fail("GET", "/_matrix/client/v1/media/download/.*",
            Fault::huge(api::limits::kMediaBody + 1));
  auto media = run(alice->download(upload->content_uri));
  ASSERT_FALSE(media);
  EXPECT_TRUE(media.error().has_transport(TransportKind::BodyTooLarge));

  // Sign-in answers are small: a 4 MB whoami or login answer is refused.
  hs_->fail("GET", "/_matrix/client/v3/account/whoami", Fault::gzip_bomb(4 << 20, 1));
  auto who = run(alice->whoami());
  ASSERT_FALSE(who);
  EXPECT_TRUE(who.error().has_transport(TransportKind::BodyTooLarge));
  hs_->fail("POST", "/_matrix/client/v3/login", Fault::huge(4 << 20));
  auto again = run(alice->login_password("alice", "pw-a"));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().has_transport(TransportKind::BodyTooLarge));
}

TEST_F(HostileServerTest, ASyncTokenThatCannotBeSentBackIsRefusedWithItsResponse) {
  Session session;
  std::string stored;
  {
    auto alice = login();
    session = *alice->session();
    ASSERT_TRUE(run(alice->sync_once(quick())));
    ASSERT_TRUE(run(alice->sync_once(quick())));
    stored = last_since();
    for (std::string bad :
         {std::string(10 << 20, 'x'), std::string("s1\r\nX-Evil: 1"), std::string()}) {
      std::string body = R"({"next_batch":)" + Value(bad).to_string() +
                         R"(,"rooms":{"join":{"!hostile:localhost":{"timeline":{"events":[]}}}}})";
      hs_->fail("GET", kSync, Fault::respond(200, body));
      auto r = run(alice->sync_once(quick()));
      ASSERT_FALSE(r) << "a token of " << bad.size() << " bytes";
      EXPECT_EQ(r.error().kind, ErrorKind::Deserialization) << r.error().full_message();
      EXPECT_FALSE(alice->room(testkit::room_id("!hostile:localhost")))
          << "nothing of the response is applied";
    }
    auto next = run(alice->sync_once(quick()));
    ASSERT_TRUE(next) << next.error().full_message();
    EXPECT_EQ(last_since(), stored);
    hs_->fail("GET", kSync,
              Fault::respond(200, R"({"next_batch":")" + std::string(10 << 20, 'y') + R"("})"));
    EXPECT_FALSE(run(alice->sync_once(quick())));
  }
  // After a restart the stored token is the last usable one.
  auto c = try_build();
  ASSERT_TRUE(c);
  ASSERT_TRUE(run((*c)->restore_session(session)));
  hs_->clear_requests();
  auto after = run((*c)->sync_once(quick()));
  ASSERT_TRUE(after) << after.error().full_message();
  EXPECT_FALSE(last_since().empty());
  EXPECT_LT(last_since().size(), 100u);
}

TEST_F(HostileServerTest, MediaUrisWithPathStepsForServerNamesNeverReachTheServer) {
  auto alice = login();
  hs_->clear_requests();
  for (const char* uri : {"mxc://../config", "mxc://./x", "mxc://.../x", "mxc://a..b/x",
                          "mxc://.example.org/x", "mxc://example.org./x", "mxc://%2e%2e/x",
                          "mxc://example.org/..", "mxc://example.org/x/../../config"}) {
    auto d = run(alice->download(uri));
    ASSERT_FALSE(d) << uri;
    EXPECT_EQ(d.error().kind, ErrorKind::InvalidInput) << uri << ": " << d.error().full_message();
    auto t = run(alice->thumbnail(uri, 32, 32));
    ASSERT_FALSE(t) << uri;
    EXPECT_EQ(t.error().kind, ErrorKind::InvalidInput) << uri;
  }
  EXPECT_TRUE(hs_->requests_to("GET", ".*/media/.*").empty());
  EXPECT_FALSE(run(alice->set_avatar_url("mxc://../config")));
}

TEST_F(HostileServerTest, ARedirectIsAnHttpErrorForEveryRequest) {
  auto alice = login();
  auto upload = run(alice->upload("text/plain", "hello"));
  ASSERT_TRUE(upload);
  struct Case {
    const char* method;
    std::string path;
    int status;
  } cases[] = {{"GET", "/_matrix/client/v1/media/download/.*", 302},
               {"GET", kSync, 302},
               {"GET", "/_matrix/client/v3/account/whoami", 301},
               {"POST", "/_matrix/client/v3/login", 307},
               {"GET", kSync, 304}};
  for (const Case& c : cases) {
    hs_->fail(c.method, c.path, Fault::redirect(c.status, hs_->base_url() + "/elsewhere"));
    std::expected<void, Error> r;
    if (c.path.find("download") != std::string::npos) {
      auto d = run(alice->download(upload->content_uri));
      if (!d) r = std::unexpected(d.error());
    } else if (c.path == kSync) {
      auto s = run(alice->sync_once(quick()));
      if (!s) r = std::unexpected(s.error());
    } else if (c.path.find("whoami") != std::string::npos) {
      auto w = run(alice->whoami());
      if (!w) r = std::unexpected(w.error());
    } else {
      auto l = run(alice->login_password("alice", "pw-a"));
      if (!l) r = std::unexpected(l.error());
    }
    ASSERT_FALSE(r) << c.path << " " << c.status;
    EXPECT_EQ(r.error().kind, ErrorKind::Http) << r.error().full_message();
    EXPECT_EQ(r.error().status, c.status);
  }
  EXPECT_TRUE(hs_->requests_to("GET", "/elsewhere").empty()) << "redirects are not followed";
}

TEST_F(HostileServerTest, AnEventThatCannotBeReadCostsOnlyThatEvent) {
  auto alice = login();
  auto first = run(alice->sync_once(quick()));
  ASSERT_TRUE(first);
  // A token the server knows, so that the sync after this one is answered.
  const std::string token = first->response.next_batch;
  std::string deep = std::string(200, '[') + std::string(200, ']');
  std::string body = R"({"next_batch":")" + token +
                     R"(","rooms":{"join":{"!r:localhost":{
      "state":{"events":[
        {"type":"m.room.name","state_key":"","sender":"@a:localhost","event_id":"$n",
         "content":{"name":"Still here"}},
        {"type":"m.room.topic","state_key":"","sender":"@a:localhost","event_id":"$t",
         "content":{"topic":"\ud800"}}]},
      "timeline":{"events":[
        {"type":"m.room.message","sender":"@a:localhost","event_id":"$1",
         "content":{"body":"first"}},
        {"type":"m.room.message","sender":"@a:localhost","event_id":"$2",
         "content":{"body":"bad \ud800 surrogate"}},
        {"type":"m.room.message","sender":"@a:localhost","event_id":"$3",
         "content":{"body":"bad )"
                     "\xff\xfe"
                     R"( bytes"}},
        {"type":"m.room.message","sender":"@a:localhost","event_id":"$4",
         "content":{"deep":)" +
                     deep + R"(}},
        {"type":"m.room.message","sender":"@a:localhost","event_id":"$5",
         "content":{"body":"last"}}]}}}},
      "account_data":{"events":[{"type":"x.bad","content":{"v":"\udc00"}}]}})";
  hs_->fail("GET", kSync, Fault::respond(200, body));
  auto r = run(alice->sync_once(quick()));
  ASSERT_TRUE(r) << r.error().full_message();
  const auto& room = r->response.rooms.join.at("!r:localhost");
  std::vector<std::string> ids;
  for (const auto& e : room.timeline.events) ids.emplace_back(e.event_id().value_or(""));
  EXPECT_EQ(ids, (std::vector<std::string>{"$1", "$5"}));
  EXPECT_EQ(r->response.dropped.events, 5u);
  ASSERT_TRUE(r->response.dropped.first_reason);
  EXPECT_NE(r->response.dropped.first_reason->find("lone leading surrogate"), std::string::npos)
      << *r->response.dropped.first_reason;
  ASSERT_TRUE(alice->room(testkit::room_id("!r:localhost")));
  EXPECT_EQ(alice->room(testkit::room_id("!r:localhost"))->name, "Still here");
  // The account moves on.
  ASSERT_TRUE(run(alice->sync_once(quick())));
  EXPECT_EQ(last_since(), token);

  // Broken JSON still fails the response as a whole.
  hs_->fail("GET", kSync, Fault::respond(200, R"({"next_batch":"s2","rooms":{"join":{)"));
  EXPECT_FALSE(run(alice->sync_once(quick())));

  // The same holds for the member list.
  hs_->fail("GET", "/_matrix/client/v3/rooms/.*/members", Fault::respond(200, R"({"chunk":[
      {"type":"m.room.member","state_key":"@a:localhost","sender":"@a:localhost",
       "content":{"membership":"join","displayname":"\ud800"}},
      {"type":"m.room.member","state_key":"../x","sender":"@a:localhost",
       "content":{"membership":"join"}},
      {"type":"m.room.member","state_key":"@b:localhost","sender":"@b:localhost",
       "content":{"membership":"join","displayname":"Bee"}}]})"));
  auto members = run(alice->sync_members(testkit::room_id("!r:localhost")));
  ASSERT_TRUE(members) << members.error().full_message();
  ASSERT_EQ(members->size(), 1u);
  EXPECT_EQ((*members)[0].state_key(), "@b:localhost");
}

TEST_F(HostileServerTest, IdentifiersFromASyncAreCheckedAsStrictlyAsTheCallersAndSkipped) {
  auto alice = login();
  std::string body = R"({"next_batch":"s_ids","rooms":{
      "join":{"notaroom":{},"!ok:localhost":{
        "summary":{"m.heroes":["@b:localhost","not a user"]},
        "state":{"events":[
          {"type":"m.room.member","state_key":"../../x","sender":"@b:localhost",
           "content":{"membership":"join"}},
          {"type":"m.room.member","state_key":"@b:localhost","sender":"@b:localhost",
           "content":{"membership":"join","displayname":"Bee"}}]}},
        "!:localhost":{},"!x:..":{}},
      "invite":{"#alias:localhost":{}},
      "leave":{"room":{}}},
      "device_lists":{"changed":["@b:localhost","nobody"]}})";
  hs_->fail("GET", kSync, Fault::respond(200, body));
  auto r = run(alice->sync_once(quick()));
  ASSERT_TRUE(r) << r.error().full_message();
  std::vector<std::string> rooms;
  for (const auto& info : alice->rooms()) rooms.push_back(info.room_id);
  EXPECT_EQ(rooms, (std::vector<std::string>{"!ok:localhost"}));
  EXPECT_EQ(r->response.dropped.rooms, 5u);
  const auto& ok = r->response.rooms.join.at("!ok:localhost");
  EXPECT_EQ(ok.summary.heroes, (std::vector<std::string>{"@b:localhost"}));
  ASSERT_EQ(ok.state.events.size(), 1u);
  EXPECT_EQ(ok.state.events[0].state_key(), "@b:localhost");
  EXPECT_EQ(r->response.device_lists.changed, (std::vector<std::string>{"@b:localhost"}));
}

TEST_F(HostileServerTest, RetryHintsAreKeptInASaneRange) {
  auto alice = login();
  struct Case {
    const char* retry_after_ms;
    std::chrono::milliseconds expected;
  } cases[] = {{"18446744073709551615", std::chrono::hours(1)},
               {"1000000000000", std::chrono::hours(1)},
               {"2500", std::chrono::milliseconds(2500)}};
  for (const Case& c : cases) {
    hs_->fail("GET", "/_matrix/client/v3/account/whoami",
              Fault::respond(429, std::string(R"({"errcode":"M_LIMIT_EXCEEDED","error":"slow",)") +
                                      R"("retry_after_ms":)" + c.retry_after_ms + "}"));
    auto r = run(alice->whoami());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, 429);
    EXPECT_EQ(r.error().retry_after, c.expected) << c.retry_after_ms;
  }
}

TEST_F(HostileServerTest, QueriesAreWellFormedForAStrictServer) {
  auto alice = login();
  ASSERT_TRUE(run(alice->sync_once(quick())));
  SyncSettings s = quick();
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

  auto cleared_name = run(alice->set_display_name(std::nullopt));
  ASSERT_TRUE(cleared_name) << cleared_name.error().full_message();
  auto cleared_avatar = run(alice->set_avatar_url(""));
  ASSERT_TRUE(cleared_avatar) << cleared_avatar.error().full_message();
  p = run(alice->get_profile(testkit::user_id(me)));
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->displayname);
  EXPECT_FALSE(p->avatar_url);

  ASSERT_TRUE(run(alice->set_avatar_url(upload->content_uri)));
  auto cleared_again = run(alice->set_avatar_url(std::nullopt));
  ASSERT_TRUE(cleared_again) << cleared_again.error().full_message();
  EXPECT_FALSE(run(alice->get_profile(testkit::user_id(me)))->avatar_url);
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
  for (const std::string& body : cases) {
    hs_->fail("POST", "/_matrix/client/v3/login", Fault::respond(200, body));
    auto r = run(client->login_password("alice", "pw-a"));
    ASSERT_FALSE(r) << body.substr(0, 120);
    EXPECT_EQ(r.error().kind, ErrorKind::Deserialization) << r.error().full_message();
    EXPECT_FALSE(client->session());
  }
  ASSERT_TRUE(run(client->login_password("alice", "pw-a")));
}

TEST_F(HostileServerTest, DiscoveryTakesOnlyAUsableHomeserverUrl) {
  auto site = testkit::HttpServer::start().value();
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
  auto good = discover(hs_->base_url() + "/");
  ASSERT_TRUE(good) << good.error().full_message();

  // Discovery and /versions answers are small, and never redirected.
  site->fail_route("GET", "/.well-known/matrix/client", Fault::huge(4 << 20), 1);
  EXPECT_FALSE(discover(hs_->base_url()));
  hs_->fail("GET", "/_matrix/client/versions", Fault::redirect(302, "https://elsewhere/"));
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
  auto downgraded = discover("http://matrix.example.org");
  ASSERT_FALSE(downgraded);
  EXPECT_NE(downgraded.error().full_message().find("https downgraded to http"), std::string::npos)
      << downgraded.error().full_message();
  // The loopback interface stays reachable, for servers on the same machine.
  auto loopback = discover(hs_->base_url());
  ASSERT_TRUE(loopback) << loopback.error().full_message();
}

TEST_F(HostileServerTest, SlowAnswersTimeOutOnEveryEndpoint) {
  base::http::ClientOptions http;
  http.timeout = std::chrono::milliseconds(400);
  http.proxy = "";
  auto c = try_build(http);
  ASSERT_TRUE(c) << c.error().full_message();
  auto client = *c;
  hs_->delay("POST", "/_matrix/client/v3/login", std::chrono::seconds(30));
  auto login = run(client->login_password("alice", "pw-a"));
  ASSERT_FALSE(login);
  EXPECT_TRUE(login.error().is_timeout()) << login.error().full_message();
  ASSERT_TRUE(run(client->login_password("alice", "pw-a")));
  // On the connection already open, the time-out that passed is the answer's.
  hs_->delay("GET", "/_matrix/client/v3/account/whoami", std::chrono::seconds(30));
  auto who = run(client->whoami());
  ASSERT_FALSE(who);
  EXPECT_TRUE(who.error().is_timeout());
  EXPECT_NE(who.error().full_message().find("no complete answer within 400 ms"), std::string::npos)
      << who.error().full_message();

  hs_->delay("GET", "/_matrix/client/versions", std::chrono::seconds(30));
  auto slow_build = try_build(http);
  ASSERT_FALSE(slow_build);
  EXPECT_TRUE(slow_build.error().is_timeout()) << slow_build.error().full_message();
}

}  // namespace
}  // namespace mxc

// The client against a homeserver that misbehaves: answers too large, redirects, tokens that
// cannot be sent back, events a strict reader refuses, and identifiers that fail their grammar.
#include <algorithm>
#include <mutex>

#include "base/log/log.hpp"
#include "hostile_server_fixture.hpp"
#include "mxc/api/api.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/results.hpp"

namespace mxc::hostile_testing {

// Covers the size limits one endpoint at a time: sync, media download, whoami and login. An
// oversized answer must surface as a BodyTooLarge transport error, which tells it apart from a
// body that arrived whole and then failed to parse. The sync part also checks that such failures
// leave the client's position alone, so that a caller can simply sync again.
TEST_F(HostileServerTest, AnswersPastTheirEndpointsLimitFailWhileTheyArrive) {
  auto alice = login();
  // Two syncs, because the first one of a new session has no earlier token to send; the second
  // gives last_since() a value.
  ASSERT_TRUE(run(alice->sync_once(quick())));
  ASSERT_TRUE(run(alice->sync_once(quick())));
  const std::string stored = last_since();
  // An empty value here would let the comparison after the loop pass even if the client had lost
  // its token.
  ASSERT_FALSE(stored.empty());

  // A few kilobytes that decode to more than any sync, and a plain body past the sync limit.
  for (Fault f : {Fault::gzip_bomb(api::limits::kSyncBody + (16 << 20)),
                  Fault::huge(api::limits::kSyncBody + (1 << 20))}) {
    // Nothing clears a fault afterwards, yet the plain sync after the loop succeeds: a fault is
    // spent on one matching request. It has to be armed again for each pass, right before the call
    // it is meant for.
    hs_->fail("GET", kSync, f);
    auto r = run(alice->sync_once(quick()));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().has_transport(TransportKind::BodyTooLarge)) << r.error().full_message();
  }
  // Nothing was applied: the next sync goes on from the stored token.
  ASSERT_TRUE(run(alice->sync_once(quick())));
  EXPECT_EQ(last_since(), stored);

  // A real upload supplies a content URI that download() accepts, so the failure below comes from
  // the body size and not from the address.
  auto upload = run(alice->upload("text/plain", "hello"));
  ASSERT_TRUE(upload) << upload.error().full_message();
  // One byte past the limit tests the boundary itself, where the sync bodies overshoot by 1 MiB
  // and 16 MiB.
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
  // The client already has a session here; login_password still sends its request, and the
  // oversized answer is reported as that call's error.
  hs_->fail("POST", "/_matrix/client/v3/login", Fault::huge(4 << 20));
  auto again = run(alice->login_password("alice", "pw-a"));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().has_transport(TransportKind::BodyTooLarge));
}

// A sync token is sent back in the next request and kept across restarts, so a bad one that was
// accepted would spoil later syncs too. The test feeds in unusable tokens, checks that the whole
// response is refused with them, and then reopens the store to see that none was saved.
TEST_F(HostileServerTest, ASyncTokenThatCannotBeSentBackIsRefusedWithItsResponse) {
  Session session;
  std::string stored;
  {
    auto alice = login();
    // Copied out because the client is gone by the time the session is restored at the end of the
    // test.
    session = *alice->session();
    ASSERT_TRUE(run(alice->sync_once(quick())));
    ASSERT_TRUE(run(alice->sync_once(quick())));
    stored = last_since();
    for (std::string bad :
         {std::string(10 << 20, 'x'), std::string("s1\r\nX-Evil: 1"), std::string()}) {
      // Value(...).to_string() adds the quotes and escapes the CR and LF, so the body stays valid
      // JSON. The refusal is then about the token's content and not about syntax.
      std::string body = R"({"next_batch":)" + Value(bad).to_string() +
                         R"(,"rooms":{"join":{"!hostile:localhost":{"timeline":{"events":[]}}}}})";
      hs_->fail("GET", kSync, Fault::respond(200, body));
      auto r = run(alice->sync_once(quick()));
      ASSERT_FALSE(r) << "a token of " << bad.size() << " bytes";
      EXPECT_EQ(r.error().kind, ErrorKind::Deserialization) << r.error().full_message();
      // The room stands in the same response as the bad token; finding it would mean that rooms
      // were applied before the token was checked.
      EXPECT_FALSE(alice->room(testkit::room_id("!hostile:localhost")))
          << "nothing of the response is applied";
    }
    auto next = run(alice->sync_once(quick()));
    ASSERT_TRUE(next) << next.error().full_message();
    EXPECT_EQ(last_since(), stored);
    // One more oversized token as the client's last sync before it is released. Had it been
    // written to the store, the restarted client below would pick it up.
    hs_->fail("GET", kSync,
              Fault::respond(200, R"({"next_batch":")" + std::string(10 << 20, 'y') + R"("})"));
    EXPECT_FALSE(run(alice->sync_once(quick())));
  }
  // After a restart the stored token is the last usable one.
  auto c = try_build();
  ASSERT_TRUE(c);
  ASSERT_TRUE(run((*c)->restore_session(session)));
  // Drops the first client's requests, so that last_since() speaks for the restored client's sync.
  hs_->clear_requests();
  auto after = run((*c)->sync_once(quick()));
  ASSERT_TRUE(after) << after.error().full_message();
  EXPECT_FALSE(last_since().empty());
  // The non-empty check shows that the position survived the restart; the bound shows that it is
  // an ordinary short token and not one of the 10 MiB ones.
  EXPECT_LT(last_since().size(), 100u);
}

// The server name and media id of an mxc URI become steps of a request path, so ".." in either
// could lead to another endpoint. The first seven URIs spoil the server name with bare dots, empty
// labels (as in "a..b") or percent signs; the last two have a good server name and step upwards in
// the media part.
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
  // InvalidInput alone would not show when the check ran. The empty request list does: the URIs
  // were refused before anything was sent.
  EXPECT_TRUE(hs_->requests_to("GET", ".*/media/.*").empty());
  EXPECT_FALSE(run(alice->set_avatar_url("mxc://../config")));
}

// Runs one redirect status after another against different calls and folds the differing result
// types into one expected<void, Error>, so that the same checks serve them all. The reported
// status must be that of the redirect answer itself. 304 is included as a 3xx that a sync must not
// take for an empty success.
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
    // Starts out as success and is overwritten only when the call fails, so a call that accepts
    // the redirect is caught by the ASSERT_FALSE below.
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

// One unreadable event must not cost the rest of the response, or an account would be stuck on the
// same sync for good. The body mixes good events with lone surrogates, invalid UTF-8 and deep
// nesting, and the test then checks what was kept, what was counted as dropped, and that the next
// sync moves on.
TEST_F(HostileServerTest, AnEventThatCannotBeReadCostsOnlyThatEvent) {
  auto alice = login();
  auto first = run(alice->sync_once(quick()));
  ASSERT_TRUE(first);
  // A token the server knows, so that the sync after this one is answered.
  const std::string token = first->response.next_batch;
  // Correctly balanced JSON whose only trouble is its depth of 200 arrays.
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
  // An event without a readable id would show up as an empty string in the list and fail the
  // comparison, instead of going unnoticed.
  for (const auto& e : room.timeline.events) ids.emplace_back(e.event_id().value_or(""));
  EXPECT_EQ(ids, (std::vector<std::string>{"$1", "$5"}));
  // The five are the topic "$t", the messages "$2", "$3" and "$4", and the account data event
  // "x.bad".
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
  // The first member has an unreadable display name and the second a state key that is no user id,
  // which leaves "@b:localhost".
  ASSERT_EQ(members->size(), 1u);
  EXPECT_EQ((*members)[0].state_key(), "@b:localhost");
}

// The same tolerance one level up: a room with a malformed part, a room whose id is unreadable, or
// a bad top-level field is left out by itself. Warnings are captured in memory to check that each
// loss is also reported with its reason.
TEST_F(HostileServerTest, ARoomOrFieldThatCannotBeReadCostsOnlyItselfAndTheTokenMovesOn) {
  std::mutex mu;
  std::vector<std::string> warnings;
  base::log::LoggerOptions options;
  options.filter = *base::log::Filter::parse("warn");
  options.color = false;
  options.output = [&](std::string&& line) {
    // Guards the list against log lines written from the runtime's threads while the test reads
    // it.
    std::lock_guard lock(mu);
    warnings.push_back(std::move(line));
  };
  auto logger = std::make_shared<const base::log::Logger>(std::move(options));
  ASSERT_TRUE(base::log::install_logger(logger));
  auto alice = login();
  auto first = run(alice->sync_once(quick()));
  ASSERT_TRUE(first);
  const std::string token = first->response.next_batch;
  std::string deep = std::string(500, '[') + std::string(500, ']');
  // "!bad" has an object where a list belongs, and "!inv" a string. The other two bad rooms have
  // broken keys: one holds a lone surrogate, the other the byte C3 followed by 28, which is no
  // valid UTF-8 sequence.
  std::string body = R"({"next_batch":")" + token + R"(","rooms":{"join":{
      "!bad:localhost":{"timeline":{"events":{"not":"a list"}}},
      "!lone\ud800:localhost":{},
      "!bytes)" "\xc3\x28" R"(:localhost":{},
      "!good:localhost":{
        "state":{"events":[
          {"type":"m.room.name","state_key":"","sender":"@a:localhost","event_id":"$n",
           "content":{"name":"Still here"}}]},
        "timeline":{"events":[
          {"type":"m.room.message","sender":"@a:localhost","event_id":"$1",
           "content":{"body":"hello"}}]}}},
      "invite":{"!inv:localhost":{"invite_state":{"events":"none"}}}},
      "device_one_time_keys_count":{"signed_curve25519":)" +
                     deep + R"(}})";
  hs_->fail("GET", kSync, Fault::respond(200, body));
  auto r = run(alice->sync_once(quick()));
  auto next = run(alice->sync_once(quick()));
  // The logger writes into this test's locals, so it is removed before the ASSERTs below, which
  // could return early and leave it with dangling references. Both syncs run before this point so
  // that their warnings are captured.
  base::log::uninstall_logger(logger.get());
  ASSERT_TRUE(r) << r.error().full_message();
  EXPECT_EQ(r->response.next_batch, token);
  ASSERT_TRUE(alice->room(testkit::room_id("!good:localhost")));
  EXPECT_EQ(alice->room(testkit::room_id("!good:localhost"))->name, "Still here");
  EXPECT_EQ(r->response.rooms.join.at("!good:localhost").timeline.events.size(), 1u);
  EXPECT_FALSE(alice->room(testkit::room_id("!bad:localhost")));
  EXPECT_FALSE(alice->room(testkit::room_id("!inv:localhost")));
  // "!bad", the two unreadable ids and "!inv" make four; the deeply nested key count is the one
  // dropped field.
  EXPECT_EQ(r->response.dropped.rooms, 4u);
  EXPECT_EQ(r->response.dropped.fields, 1u);
  // The next request goes on from the response's token.
  ASSERT_TRUE(next) << next.error().full_message();
  EXPECT_EQ(last_since(), token);
  // Each part left out is named in the log, with why.
  auto logged = [&](std::string_view text) {
    std::lock_guard lock(mu);
    return std::ranges::count_if(warnings, [&](const std::string& line) {
      // One line for each, besides the summary.
      return line.find("sync: left out") != std::string::npos &&
             line.find("; the first:") == std::string::npos &&
             line.find(text) != std::string::npos;
    });
  };
  EXPECT_EQ(logged(R"(room "!bad:localhost" in rooms.join: invalid type: map)"), 1);
  EXPECT_EQ(logged(R"(room "!inv:localhost" in rooms.invite)"), 1);
  // These ids cannot be quoted in a message, so the lone surrogate and the invalid bytes yield the
  // same text, hence two matches.
  EXPECT_EQ(logged("a room in rooms.join whose id could not be read"), 2);
  EXPECT_EQ(logged("field device_one_time_keys_count: recursion limit exceeded"), 1);
}

// Here the JSON reads well, but identifiers break their grammar. A bad room id costs its room,
// while a bad user id inside a good room or in device_lists costs just its own entry. No sync
// follows, so the made-up token "s_ids" never has to be answered.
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
  // "notaroom", "!:localhost", "!x:..", the alias under invite and "room" under leave.
  EXPECT_EQ(r->response.dropped.rooms, 5u);
  const auto& ok = r->response.rooms.join.at("!ok:localhost");
  EXPECT_EQ(ok.summary.heroes, (std::vector<std::string>{"@b:localhost"}));
  ASSERT_EQ(ok.state.events.size(), 1u);
  EXPECT_EQ(ok.state.events[0].state_key(), "@b:localhost");
  EXPECT_EQ(r->response.device_lists.changed, (std::vector<std::string>{"@b:localhost"}));
}

// The wait comes from the server, so it is capped at one hour before a caller sleeps on it. The
// first value is 2^64-1, which would turn into -1 in a signed 64-bit count; the second is over 31
// years in milliseconds; 2500 lies within the range and passes through unchanged.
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

}  // namespace mxc::hostile_testing

// Scripted faults, restarts that keep the state, and state kept in a data folder.

#include <unistd.h>

#include <filesystem>
#include <future>
#include <thread>

#include "client.hpp"

namespace testkit::hs_test {
namespace {

// The fault is set for two requests, so the first two calls get the 403 and the third gets the
// real answer. Extra fields join the error body after errcode and error.
TEST_F(HomeserverTest, InjectedErrorsApplyToTheirEndpointForTheirCount) {
  server->fail_with_error("GET", kC + "/account/whoami", 403, "M_FORBIDDEN", "Nope", 2,
                          Value::object({{"extra", 1}}));
  for (int i = 0; i < 2; ++i) {
    Reply r = alice->get(kC + "/account/whoami");
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.json.to_string(), R"({"errcode":"M_FORBIDDEN","error":"Nope","extra":1})");
  }
  EXPECT_EQ(alice->get(kC + "/account/whoami").status, 200);

  // The path is a pattern, so the rule can be set before the room and its ID exist. With no count
  // given it is used up by one request, as the second send shows.
  server->rate_limit("PUT", kC + "/rooms/.*/send/.*", std::chrono::milliseconds(1500));
  std::string room = shared_room();
  Reply limited = alice->put(kC + "/rooms/" + encode(room) + "/send/m.room.message/x",
                             Value::object({{"body", "x"}}));
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.errcode(), "M_LIMIT_EXCEEDED");
  EXPECT_EQ(limited.json.find("retry_after_ms")->to_string(), "1500");
  ASSERT_EQ(limited.headers.count("Retry-After"), 1u);
  // The header counts whole seconds, so 1500 ms is rounded up to 2. Rounding down to 1 would bring
  // the client back too early.
  EXPECT_EQ(limited.headers.find("Retry-After")->second, "2");
  // The refused request changed nothing, so the same transaction now goes through.
  EXPECT_EQ(alice
                ->put(kC + "/rooms/" + encode(room) + "/send/m.room.message/x",
                      Value::object({{"body", "x"}}))
                .status,
            200);

  // This fault names no endpoint: it hits whichever request comes next, here Bob's, and is then
  // spent.
  server->fail_next(Fault::respond(502, "bad gateway", "text/plain"));
  EXPECT_EQ(bob->get(kC + "/account/whoami").status, 502);
  EXPECT_EQ(bob->get(kC + "/account/whoami").status, 200);
}

TEST_F(HomeserverTest, DroppedAndDelayedRequests) {
  server->drop("GET", kC + "/account/whoami");
  Reply dropped = alice->get(kC + "/account/whoami");
  // Status 0 stands for no answer at all, as opposed to an error answer; the httplib error then
  // tells the reason.
  EXPECT_EQ(dropped.status, 0);
  EXPECT_NE(dropped.error, httplib::Error::Success);
  EXPECT_EQ(alice->get(kC + "/account/whoami").status, 200);

  // A lost answer: the request took effect although the client saw no answer.
  std::string room = shared_room();
  // Unlike drop(), this lets the server carry the request out and withholds only the answer.
  server->fail("PUT", kC + "/rooms/.*/send/.*", Fault::drop_answer());
  Reply unanswered = alice->put(kC + "/rooms/" + encode(room) + "/send/m.room.message/lost",
                                Value::object({{"body", "lost"}}));
  EXPECT_EQ(unanswered.status, 0);
  // The repeat uses the same transaction ID, so the server must take it for the request it already
  // carried out and must not add a second event. Under a new ID the count below would be 2.
  Reply repeated = alice->put(kC + "/rooms/" + encode(room) + "/send/m.room.message/lost",
                              Value::object({{"body", "lost"}}));
  ASSERT_EQ(repeated.status, 200);
  Reply messages = alice->get(kC + "/rooms/" + encode(room) + "/messages?dir=b&limit=50");
  std::size_t lost = 0;
  for (const Value& e : *messages.json.find("chunk")->as_array()) {
    // The page also holds events whose content has no body, such as the room's state, hence the
    // null check.
    if (const Value* b = e.find("content")->find("body"); b && *b == Value("lost")) ++lost;
  }
  EXPECT_EQ(lost, 1u);

  // The server waits 30 seconds while this client gives up reading after 200,000 microseconds, or
  // 0.2 seconds. It is a client of its own so that Alice's keeps its timeout.
  server->delay("GET", kC + "/account/whoami", std::chrono::seconds(30));
  Client impatient(server->port(), alice_user.access_token);
  impatient.http().set_read_timeout(0, 200'000);
  Reply timed_out = impatient.get(kC + "/account/whoami");
  EXPECT_EQ(timed_out.status, 0);
  EXPECT_EQ(timed_out.error, httplib::Error::Read);

  auto recorded = server->requests_to("GET", kC + "/account/whoami");
  // Requests hit by a fault are recorded too: the dropped one, the one answered with 200 and the
  // one that timed out make 3. The size is asserted because the first entry is read below.
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(server->requests_to("PUT", kC + "/rooms/.*/send/.*").size(), 2u);
  EXPECT_EQ(recorded[0].header("Authorization"), "Bearer " + alice_user.access_token);
  server->clear_requests();
  EXPECT_TRUE(server->requests().empty());
}

// A sync token from before the restart must still mark the same place afterwards. "before" is sent
// ahead of the token and "after" behind it, so only "after" may show up in the last sync.
TEST_F(HomeserverTest, RestartKeepsStateAndCutsLongPolls) {
  std::string room = shared_room();
  send_text(*alice, room, "before", "r1");
  std::string since = sync(*bob).str("next_batch");
  std::uint16_t port = server->port();

  // The poll runs on its own thread with its own client, because it blocks until the server
  // answers or the connection ends. Nothing new happens in the room, so it would be held for up to
  // 60 seconds.
  auto polled = std::async(std::launch::async, [&] {
    Client poller(port, bob_user.access_token);
    return sync(poller, since, 60'000);
  });
  // The sync that gave the token is the first request and the poll is the second. Waiting for one
  // only would return at once, and the restart could then come before the poll had arrived.
  ASSERT_TRUE(server->wait_for_requests("GET", kC + "/sync", 2, std::chrono::seconds(10)));
  ASSERT_TRUE(server->restart());
  // Twenty seconds is well below the poll's 60, so a result within that time shows that the
  // restart ended the poll and not its own timeout.
  ASSERT_EQ(polled.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  Reply cut = polled.get();
  EXPECT_EQ(cut.status, 0) << cut.body;

  EXPECT_EQ(server->port(), port);
  Client fresh(port, alice_user.access_token);
  EXPECT_EQ(fresh.get(kC + "/account/whoami").str("user_id"), alice_user.user_id);
  send_text(fresh, room, "after", "r2");
  Client bob_again(port, bob_user.access_token);
  Reply r = sync(bob_again, since);
  ASSERT_NE(joined(r, room), nullptr) << r.body;
  EXPECT_EQ(timeline_bodies(*joined(r, room)), (std::vector<std::string>{"after"}));

  // A restart must also work from a stopped server, not only from a running one. The same client
  // gets no answer in between and is served again afterwards.
  server->stop();
  EXPECT_FALSE(server->running());
  EXPECT_EQ(fresh.get(kC + "/account/whoami").status, 0);
  ASSERT_TRUE(server->restart());
  EXPECT_EQ(fresh.get(kC + "/account/whoami").status, 200);
}

// Repeating the restart twenty times gives a server that returns too early many chances to show
// it.
TEST_F(HomeserverTest, RestartReturnsOnlyOnceTheServerAnswers) {
  // No retry here: the first request after each restart must be answered.
  for (int i = 0; i < 20; ++i) {
    auto restarted = server->restart();
    ASSERT_TRUE(restarted) << restarted.error();
    // A new client each round means the request needs a new connection and cannot depend on one
    // from before the restart.
    Client fresh(server->port(), alice_user.access_token);
    ASSERT_EQ(fresh.get(kC + "/account/whoami").status, 200) << "after restart " << i;
  }
  // The readiness check is not one of the requests a test reads back.
  for (const auto& r : server->requests()) EXPECT_EQ(r.path.find("/_testkit"), std::string::npos);
}

// A server that vanished by a fault has stopped accepting on its own; once its last connection
// has ended it no longer runs, and a restart still brings it back on its port.
TEST_F(HomeserverTest, RestartsAfterVanishingAndWindingDown) {
  const auto port = server->port();
  server->fail("GET", kC + "/account/whoami", Fault::vanish());
  {
    // The client lives in this block only. Its end closes its connection, which the server has to
    // wait for before it counts as no longer running.
    Client gone(port, alice_user.access_token);
    EXPECT_EQ(gone.get(kC + "/account/whoami").status, 0);
  }
  // The server winds down in its own time, so its state is polled every 10 ms. The deadline of 30
  // seconds keeps a server that never ends from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (server->running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(server->running());
  auto restarted = server->restart();
  ASSERT_TRUE(restarted) << restarted.error();
  EXPECT_EQ(server->port(), port);
  Client fresh(port, alice_user.access_token);
  EXPECT_EQ(fresh.get(kC + "/account/whoami").status, 200);
}

// Two servers use one folder in turn. The first makes a user, a room, a message and an upload; the
// second must serve all of them to a client that holds nothing but the old token.
TEST(HomeserverPersistence, DataFolderKeepsStateAcrossServers) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tovra-hs-" + std::to_string(::getpid()));
  // The process ID keeps runs at the same time apart, but IDs are used again, so whatever an
  // earlier run left under this name is cleared first.
  std::filesystem::remove_all(dir);
  HomeserverOptions options;
  options.data_dir = dir;
  std::string room, token, media;
  {
    // The server belongs to this block, so it has ended by the time its state file is read and the
    // second one starts on the folder.
    auto s = Homeserver::start(options);
    ASSERT_TRUE(s) << s.error();
    auto alice = (*s)->register_user("alice", "pw");
    ASSERT_TRUE(alice);
    token = alice->access_token;
    auto created = (*s)->create_room(alice->user_id, Value::object({{"name", "Kept"}}));
    ASSERT_TRUE(created);
    room = *created;
    ASSERT_TRUE((*s)->send_text(alice->user_id, room, "remember me"));
    Client c((*s)->port(), token);
    Reply up = c.send("POST", "/_matrix/media/v3/upload?filename=a.txt", "bytes", "text/plain");
    media = up.str("content_uri");
    ASSERT_FALSE(media.empty()) << up.body;
  }
  // No secret is written out as it stands.
  std::string saved = *base::json::parse("\"x\"")->as_string();
  {
    std::FILE* f = std::fopen((dir / "state.json").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[4096];
    // Empties the string of its first value, so that the searches below see the bytes of the file
    // and nothing else.
    saved.clear();
    while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) saved.append(buf, n);
    std::fclose(f);
  }
  EXPECT_EQ(saved.find(token), std::string::npos);
  // The quotes are part of the search: the two letters alone could turn up by chance inside other
  // text, while this finds the password as a JSON string.
  EXPECT_EQ(saved.find("\"pw\""), std::string::npos);

  auto s = Homeserver::start(options);
  ASSERT_TRUE(s) << s.error();
  // The token is not in the file as it stands, yet the new server must still recognise it.
  Client c((*s)->port(), token);
  EXPECT_EQ(c.get(kC + "/account/whoami").str("user_id"), "@alice:localhost");
  Reply r = c.get(kC + "/sync");
  ASSERT_NE(joined(r, room), nullptr) << r.body;
  EXPECT_EQ(timeline_bodies(*joined(r, room)).back(), "remember me");
  Reply down = c.get("/_matrix/media/v3/download/localhost/" + media.substr(media.rfind('/') + 1));
  EXPECT_EQ(down.body, "bytes");
  // The server goes first, so that its folder is not removed from under it.
  s->reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace testkit::hs_test

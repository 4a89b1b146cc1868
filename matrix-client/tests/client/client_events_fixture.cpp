/*
 * Gives a test its own homeserver with two logged-in clients, alice and bob, joined to one room,
 * and helpers that send and sync through them. Setup has a fixed order: accounts exist before
 * login, and bob is invited before he joins. Asynchronous client calls are driven to their result
 * by run, so tests read as plain sequences.
 */
#include "client_events_fixture.hpp"
#include "mxc/client/results.hpp"

namespace mxc::client_events_testing {

Value rel(std::string_view type, std::string_view target) {
  return Value::object({{"rel_type", type}, {"event_id", target}});
}

Value text(const std::string& body, std::optional<Value> relates_to) {
  Value content = Value::object({{"msgtype", "m.text"}, {"body", body}});
  if (relates_to) content.set("m.relates_to", *relates_to);
  return content;
}

void ClientEventsTest::SetUp() {
  auto hs = testkit::Homeserver::start({});
  ASSERT_TRUE(hs) << hs.error();
  hs_ = std::move(*hs);
  ASSERT_TRUE(hs_->register_user("alice", "pw-a"));
  ASSERT_TRUE(hs_->register_user("bob", "pw-b"));
  alice_ = login("alice", "pw-a");
  bob_ = login("bob", "pw-b");
  auto room = run(alice_->create_room(Value::object({{"name", "Events"}})));
  ASSERT_TRUE(room) << room.error().full_message();
  room_id_ = *RoomId::parse(*room);
  ASSERT_TRUE(run(alice_->invite_user(room_id_, testkit::user_id(*bob_->user_id()))));
  ASSERT_TRUE(run(bob_->join_room(*room)));
}

void ClientEventsTest::TearDown() {
  alice_.reset();
  bob_.reset();
}

std::shared_ptr<Client> ClientEventsTest::build(const std::string& name) {
  // The coroutine reaches name and the fixture through the lambda's captures; the lambda lives
  // until the end of this statement, by which time run has the result.
  return run([&]() -> base::Task<std::shared_ptr<Client>> {
    ClientBuilder builder(rt_.executor());
    builder.homeserver_url(hs_->base_url());
    store::RawKey key;
    // The key depends on the name alone, so building the same name again opens the stores its
    // earlier client wrote.
    key.bytes.fill(name.size());
    builder.store_folder(dir_ / name, key);
    auto c = co_await builder.build();
    EXPECT_TRUE(c) << c.error().full_message();
    co_return c ? *c : nullptr;
  }());
}

std::shared_ptr<Client> ClientEventsTest::login(const std::string& name, const std::string& pw) {
  auto c = build(name);
  auto s = run(c->login_password(name, pw));
  EXPECT_TRUE(s) << s.error().full_message();
  return c;
}

std::string ClientEventsTest::send(Client& who, Value content, const std::string& type) {
  auto id = run(who.send_raw(room_id_, type, std::move(content)));
  EXPECT_TRUE(id) << id.error().full_message();
  return id ? *id : "";
}

void ClientEventsTest::sync(Client& who, std::optional<Value> filter) {
  SyncSettings s;
  // With no timeout the server answers at once instead of holding the request until something new
  // arrives.
  s.timeout = std::chrono::milliseconds(0);
  s.filter = std::move(filter);
  auto r = run(who.sync_once(s));
  ASSERT_TRUE(r) << r.error().full_message();
}

}  // namespace mxc::client_events_testing

#include "e2ee_fixture.hpp"
#include "mxc/client/results.hpp"
#include "mxc/crypto/machine.hpp"
#include "mxc/send_queue/send_queue.hpp"

namespace mxc {
namespace e2ee_testing {

TEST_F(E2eeTest, MessagesBothWaysAndToEveryDeviceOfAUser) {
  auto alice = device("alice", "alice");
  auto bob = device("bob", "bob");
  auto bob2 = device("bob", "bob2");
  std::string room = encrypted_room(alice, {bob, bob2});

  Sent hello = send(alice, room, "hello bob");
  for (const auto& reader : {bob, bob2}) {
    SyncResult r = sync(reader);
    const Event* e = find(r, room, hello.event_id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type(), "m.room.message");
    EXPECT_EQ(e->content_str("body"), "hello bob");
    const RoomEventDecryption* d = info(r, hello.event_id);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->decrypted);
    EXPECT_EQ(d->sender_device, alice->session()->device_id);
    EXPECT_TRUE(d->authenticated);
    // The room key came over Olm from Alice's device.
    bool got_key = false;
    for (const auto& t : r.to_device) {
      if (t.kind == crypto::ToDeviceKind::Decrypted && t.event.type() == "m.room_key") {
        got_key = true;
        EXPECT_EQ(t.sender_device, alice->session()->device_id);
      }
    }
    EXPECT_TRUE(got_key);
  }

  Sent reply = send(bob, room, "hi alice");
  SyncResult r = sync(alice);
  const Event* e = find(r, room, reply.event_id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->content_str("body"), "hi alice");
  // Bob's other device reads what Bob sent, and Bob reads his own message.
  EXPECT_EQ(find(sync(bob2), room, reply.event_id)->content_str("body"), "hi alice");
  EXPECT_EQ(find(sync(bob), room, reply.event_id)->content_str("body"), "hi alice");

  // The server holds ciphertext only.
  for (const auto& req : hs_->requests_to("PUT", "/_matrix/client/v3/rooms/.*/send/.*")) {
    EXPECT_NE(req.path.find("m.room.encrypted"), std::string::npos) << req.path;
    EXPECT_EQ(req.body.find("hello bob"), std::string::npos);
  }
  // Clear rooms are refused: nothing is sent in the clear by mistake, and nothing is encrypted
  // for a room that is not.
  auto plain = run(alice->create_room(Value::object({{"name", "Open"}})));
  ASSERT_TRUE(plain);
  auto refused = run(
      alice->encrypt_room_event(testkit::room_id(*plain), "m.room.message", Value::empty_object()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::InvalidInput);
}

TEST_F(E2eeTest, TheSendQueueEncryptsWhatItSendsIntoAnEncryptedRoom) {
  auto alice = device("alice", "alice");
  auto bob = device("bob", "bob");
  std::string room = encrypted_room(alice, {bob});

  auto updates = alice->send_queue().subscribe();
  auto queued = run(
      alice->send_queue().send(*RoomId::parse(room), "m.room.message",
                               Value::object({{"msgtype", "m.text"}, {"body", "queued secret"}})));
  ASSERT_TRUE(queued) << queued.error().full_message();
  std::string event_id;
  for (int i = 0; i < 20 && event_id.empty(); ++i) {
    auto u = run(updates.recv());
    ASSERT_TRUE(u);
    if (auto* sent = std::get_if<SentEvent>(&u->update)) event_id = sent->event_id;
    ASSERT_FALSE(std::holds_alternative<SendErrorUpdate>(u->update))
        << std::get<SendErrorUpdate>(u->update).error.full_message();
  }
  ASSERT_FALSE(event_id.empty());

  SyncResult r = sync(bob);
  const Event* e = find(r, room, event_id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type(), "m.room.message");
  EXPECT_EQ(e->content_str("body"), "queued secret");
  for (const auto& req : hs_->requests_to("PUT", "/_matrix/client/v3/rooms/.*/send/.*")) {
    EXPECT_NE(req.path.find("m.room.encrypted"), std::string::npos) << req.path;
    EXPECT_EQ(req.body.find("queued secret"), std::string::npos);
  }
}

TEST_F(E2eeTest, SessionRotatesAfter100MessagesAndWhenAMemberLeaves) {
  auto alice = device("alice", "alice");
  auto bob = device("bob", "bob");
  auto carol = device("carol", "carol");
  std::string room = encrypted_room(alice, {bob, carol});

  std::vector<Sent> sent;
  for (int i = 0; i < 101; ++i) sent.push_back(send(alice, room, "m" + std::to_string(i)));
  auto session = [](const Sent& s) { return *s.content.find("session_id")->as_string(); };
  for (int i = 1; i < 100; ++i) EXPECT_EQ(session(sent[i]), session(sent[0])) << i;
  EXPECT_NE(session(sent[100]), session(sent[0]));
  sync(bob);
  for (const auto& s : {sent[0], sent[99], sent[100]}) {
    auto d = run(bob->decrypt_room_event(testkit::room_id(room), raw(s, *alice->user_id(), room)));
    ASSERT_TRUE(d) << d.error().full_message();
  }

  // Carol leaves; what Alice sends next is under a session Carol never gets.
  ASSERT_TRUE(run(carol->leave_room(testkit::room_id(room))));
  sync(alice);
  Sent after = send(alice, room, "after carol left");
  EXPECT_NE(session(after), session(sent[100]));
  sync(carol);
  sync(bob);
  auto denied =
      run(carol->decrypt_room_event(testkit::room_id(room), raw(after, *alice->user_id(), room)));
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().kind, ErrorKind::Crypto);
  auto readable =
      run(bob->decrypt_room_event(testkit::room_id(room), raw(after, *alice->user_id(), room)));
  ASSERT_TRUE(readable) << readable.error().full_message();
  EXPECT_EQ(readable->event.content_str("body"), "after carol left");
}

TEST_F(E2eeTest, LateJoinerReadsFromItsJoinOn) {
  auto alice = device("alice", "alice");
  auto bob = device("bob", "bob");
  std::string room = encrypted_room(alice, {bob});
  Sent before = send(alice, room, "before dave");

  auto dave = device("dave", "dave");
  ASSERT_TRUE(run(alice->invite_user(testkit::room_id(room), testkit::user_id(*dave->user_id()))));
  sync(dave);
  ASSERT_TRUE(run(dave->join_room(room)));
  sync(alice);
  Sent after = send(alice, room, "welcome dave");
  SyncResult r = sync(dave);
  const Event* e = find(r, room, after.event_id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->content_str("body"), "welcome dave");
  auto old =
      run(dave->decrypt_room_event(testkit::room_id(room), raw(before, *alice->user_id(), room)));
  EXPECT_FALSE(old);
}

}  // namespace e2ee_testing
}  // namespace mxc

/*
 * Drives end-to-end encryption through whole clients that talk to one test homeserver, and checks
 * both what readers can open and what went over the wire. The usual path is to sign devices in,
 * make an encrypted room, send, sync the reader, then look the event up by id in the sync result
 * or hand its raw form to the decrypt calls. Syncs are steps of the protocol here: a reader gets
 * room keys by them, and a sender learns of changed members and devices. The recorded requests on
 * the server are shared state, cleared where a test looks at one send alone.
 */
#include <set>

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
  // Each device needs its own copy of the room key over Olm, so one reader's success says nothing
  // about the other. A single sync has to bring both the key and the message, already decrypted in
  // the result.
  for (const auto& reader : {bob, bob2}) {
    SyncResult r = sync(reader);
    const Event* e = find(r, room, hello.event_id);
    ASSERT_NE(e, nullptr);
    // The real type is encrypted along with the content; an event left closed would still show
    // m.room.encrypted here.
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

  // A Megolm session belongs to one sender, so Bob's answer is under a session of his own, whose
  // key must reach Alice and his other device.
  Sent reply = send(bob, room, "hi alice");
  SyncResult r = sync(alice);
  const Event* e = find(r, room, reply.event_id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->content_str("body"), "hi alice");
  // Bob's other device reads what Bob sent, and Bob reads his own message.
  EXPECT_EQ(find(sync(bob2), room, reply.event_id)->content_str("body"), "hi alice");
  EXPECT_EQ(find(sync(bob), room, reply.event_id)->content_str("body"), "hi alice");

  // The server holds ciphertext only.
  expect_only_ciphertext_sent({"hello bob", "hi alice"});
  // Clear rooms are refused: nothing is sent in the clear by mistake, and nothing is encrypted
  // for a room that is not.
  auto plain = run(alice->create_room(Value::object({{"name", "Open"}})));
  ASSERT_TRUE(plain);
  auto refused = run(
      alice->encrypt_room_event(testkit::room_id(*plain), "m.room.message", Value::empty_object()));
  ASSERT_FALSE(refused);
  // InvalidInput rather than Crypto: the call does not suit the room, and no key is at fault.
  EXPECT_EQ(refused.error().kind, ErrorKind::InvalidInput);
}

TEST_F(E2eeTest, TheSendQueueEncryptsWhatItSendsIntoAnEncryptedRoom) {
  auto alice = device("alice", "alice");
  auto bob = device("bob", "bob");
  std::string room = encrypted_room(alice, {bob});

  // The queue is handed plain text and a room, with no word about encryption; it has to decide
  // that by itself.
  auto event_id = queue_send(alice, room, "queued secret");
  ASSERT_TRUE(event_id) << event_id.error();

  SyncResult r = sync(bob);
  const Event* e = find(r, room, *event_id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type(), "m.room.message");
  EXPECT_EQ(e->content_str("body"), "queued secret");
  expect_only_ciphertext_sent({"queued secret"});
}

TEST_F(E2eeTest, AMessageSentIntoANewEncryptedRoomBeforeAnySyncIsEncrypted) {
  auto alice = device("alice", "alice");
  auto bob = device("bob", "bob");
  auto room = run(alice->create_room(encrypted_room_body()));
  ASSERT_TRUE(room) << room.error().full_message();
  // No sync has run since the room was made, so the client must have learned this while creating
  // it. Were it left to the next sync, the message queued below could go out in the clear.
  ASSERT_TRUE(alice->room(testkit::room_id(*room))->is_encrypted());
  auto sent = queue_send(alice, *room, "at once");
  ASSERT_TRUE(sent) << sent.error();

  // Bob joins the room, and writes into it before he has synced at all; also when the server
  // could not say at the join whether the room is encrypted.
  ASSERT_TRUE(run(alice->invite_user(testkit::room_id(*room), testkit::user_id(*bob->user_id()))));
  ASSERT_TRUE(run(bob->join_room(*room)));
  EXPECT_TRUE(bob->room(testkit::room_id(*room))->is_encrypted());
  auto reply = queue_send(bob, *room, "right after joining");
  ASSERT_TRUE(reply) << reply.error();

  auto carol = device("carol", "carol");
  ASSERT_TRUE(
      run(alice->invite_user(testkit::room_id(*room), testkit::user_id(*carol->user_id()))));
  // This is the room state a joining client asks for to learn whether the room is encrypted; with
  // a 500 the join still succeeds but the answer stays open.
  hs_->fail_with_error("GET", "/_matrix/client/v3/rooms/.*/state/m.room.encryption/?", 500,
                       "M_UNKNOWN", "state unavailable");
  ASSERT_TRUE(run(carol->join_room(*room)));
  // False means "not known" here, not "unencrypted". The queue has to settle the question before
  // it sends, which the ciphertext check below confirms.
  EXPECT_FALSE(carol->room(testkit::room_id(*room))->is_encrypted());
  auto later = queue_send(carol, *room, "after a failed look");
  ASSERT_TRUE(later) << later.error();
  expect_only_ciphertext_sent({"at once", "right after joining", "after a failed look"});

  // What they sent is readable.
  SyncResult r = sync(alice);
  // The two messages come from different senders and so from different sessions; each text shows
  // that its own sender's key reached Alice.
  for (const auto& [id, text] :
       {std::pair{*reply, "right after joining"}, std::pair{*later, "after a failed look"}}) {
    const Event* e = find(r, *room, id);
    ASSERT_NE(e, nullptr) << text;
    EXPECT_EQ(e->content_str("body"), text);
  }
}

TEST_F(E2eeTest, SessionRotatesAfter100MessagesAndWhenAMemberLeaves) {
  auto alice = device("alice", "alice");
  auto bob = device("bob", "bob");
  auto carol = device("carol", "carol");
  std::string room = encrypted_room(alice, {bob, carol});

  std::vector<Sent> sent;
  // Indices 0 to 99 are the first 100 messages and share one session; index 100 is message 101 and
  // must start another.
  for (int i = 0; i < 101; ++i) sent.push_back(send(alice, room, "m" + std::to_string(i)));
  // The session id stands in the clear beside the ciphertext, so a rotation can be seen without
  // decrypting.
  auto session = [](const Sent& s) { return *s.content.find("session_id")->as_string(); };
  for (int i = 1; i < 100; ++i) EXPECT_EQ(session(sent[i]), session(sent[0])) << i;
  EXPECT_NE(session(sent[100]), session(sent[0]));
  // Synced for the room keys alone; the events decrypted below are rebuilt from what was kept at
  // sending.
  sync(bob);
  // Both ends of the first session and the start of the second: 0 and 99 open with the same key at
  // different ratchet positions, 100 needs the second key.
  for (const auto& s : {sent[0], sent[99], sent[100]}) {
    auto d = run(bob->decrypt_room_event(testkit::room_id(room), raw(s, *alice->user_id(), room)));
    ASSERT_TRUE(d) << d.error().full_message();
  }

  // Carol leaves; what Alice sends next is under a session Carol never gets.
  ASSERT_TRUE(run(carol->leave_room(testkit::room_id(room))));
  // Alice must see the leave before she sends, as it is what makes her give up the current
  // session. Without this sync she could go on with one that Carol holds.
  sync(alice);
  Sent after = send(alice, room, "after carol left");
  EXPECT_NE(session(after), session(sent[100]));
  // Carol syncs too, so that her failure below cannot come from a key still waiting for her on the
  // server.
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

TEST_F(E2eeTest, ADeviceSignedOutGetsNoKeyToWhatIsSentNext) {
  auto alice = device("alice", "alice");
  auto bob = device("bob", "bob");
  auto bob_old = device("bob", "bob-old");
  std::string room = encrypted_room(alice, {bob, bob_old});
  auto session = [](const Sent& s) { return *s.content.find("session_id")->as_string(); };
  Sent before = send(alice, room, "before");
  // Read before the logout, since the id is compared after that session has ended.
  const std::string gone = bob_old->session()->device_id;

  // Bob signs his old device out and signs in on a new one.
  ASSERT_TRUE(run(bob_old->logout()));
  auto bob_new = device("bob", "bob-new");
  // Brings Alice the change in Bob's devices; until then her client may still count the old one as
  // a receiver.
  sync(alice);
  // The key shared for the first message went to the old device as well; clearing leaves only the
  // requests of the next send to be read.
  hs_->clear_requests();
  Sent after = send(alice, room, "after the old device left");
  // Leaving the old device off the list of receivers is not enough: it holds the earlier session
  // and could read on with it.
  EXPECT_NE(session(after), session(before));

  // The room key of the new session went to Bob's devices that are still his, and to no other.
  std::set<std::string> keyed;
  // The body has the shape messages, then user id, then device id, so the keys under Bob's id are
  // the devices written to. A request with no entry for him is skipped.
  for (const auto& req : hs_->requests_to("PUT", "/_matrix/client/v3/sendToDevice/.*")) {
    auto body = base::json::parse(req.body);
    ASSERT_TRUE(body);
    const Value* to_bob =
        body->find("messages") ? body->find("messages")->find(*bob->user_id()) : nullptr;
    if (!to_bob || !to_bob->is_object()) continue;
    for (const auto& m : *to_bob->as_object()) keyed.insert(std::string(m.key));
  }
  // Comparing whole sets catches a new device left without the key as well as a key sent to one
  // too many.
  EXPECT_EQ(keyed,
            (std::set<std::string>{bob->session()->device_id, bob_new->session()->device_id}));
  EXPECT_FALSE(keyed.contains(gone));
  for (const auto& reader : {bob, bob_new}) {
    SyncResult r = sync(reader);
    const Event* e = find(r, room, after.event_id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->content_str("body"), "after the old device left");
  }
}

TEST_F(E2eeTest, APageDecryptsInOneBatchEachEventOnItsOwn) {
  auto alice = device("alice", "alice");
  auto bob = device("bob", "bob");
  std::string room = encrypted_room(alice, {bob});
  Sent first = send(alice, room, "first");
  Sent second = send(alice, room, "second");
  sync(bob);

  const std::string from = *alice->user_id();
  // The second message's ciphertext again under another event id: a replay, refused even
  // within the page that read the original.
  Sent replayed{"$replayed", second.content};
  // A sound ciphertext under a session id that nobody shared stands for an event whose key is
  // missing.
  Sent unknown = first;
  unknown.event_id = "$unknown";
  unknown.content.set("session_id", "NO_SUCH_SESSION");
  // Results are matched by position. The later message comes before the earlier one, which must
  // still open, and the replay comes after its original.
  auto page = run(bob->decrypt_room_events(testkit::room_id(room),
                                           {raw(second, from, room), raw(unknown, from, room),
                                            raw(replayed, from, room), raw(first, from, room)}));
  ASSERT_TRUE(page) << page.error().full_message();
  ASSERT_EQ(page->size(), 4u);
  ASSERT_TRUE((*page)[0]) << (*page)[0].error().full_message();
  EXPECT_EQ((*page)[0]->event.content_str("body"), "second");
  ASSERT_FALSE((*page)[1]);
  EXPECT_NE((*page)[1].error().full_message().find("the room key has not arrived"),
            std::string::npos);
  // The original was read at position 0 of this same batch, so replay records have to count at
  // once, not only when the page is done.
  ASSERT_FALSE((*page)[2]);
  EXPECT_NE((*page)[2].error().full_message().find("used by another event"), std::string::npos);
  ASSERT_TRUE((*page)[3]) << (*page)[3].error().full_message();
  EXPECT_EQ((*page)[3]->event.content_str("body"), "first");

  // The single event reads the same way, and the page's replay records stand for it.
  auto again = run(bob->decrypt_room_event(testkit::room_id(room), raw(first, from, room)));
  ASSERT_TRUE(again) << again.error().full_message();
  EXPECT_EQ(again->event.content_str("body"), "first");
  EXPECT_FALSE(run(bob->decrypt_room_event(testkit::room_id(room), raw(replayed, from, room))));
  // An empty page is a success with an empty result, not an error.
  auto none = run(bob->decrypt_room_events(testkit::room_id(room), {}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// The replay records a page made outside sync are stored (by the crypto store's thread, or at
// the latest as the client pauses): a client that opens the store again refuses the replay.
TEST_F(E2eeTest, APagesReplayRecordsHoldForTheNextClientOfTheStore) {
  auto alice = device("alice", "alice");
  auto bob = device("bob", "bob");
  std::string room = encrypted_room(alice, {bob});
  Sent first = send(alice, room, "first");
  sync(bob);
  const std::string from = *alice->user_id();
  auto page = run(bob->decrypt_room_events(testkit::room_id(room), {raw(first, from, room)}));
  ASSERT_TRUE(page) << page.error().full_message();
  ASSERT_EQ(page->size(), 1u);
  ASSERT_TRUE((*page)[0]) << (*page)[0].error().full_message();
  // Copied out while the first client is open, since the next one needs it to restore.
  auto session = *bob->session();
  run(bob->pause());

  // The new client shares only the store folder with the paused one, so what it knows of earlier
  // readings must come from disk.
  auto again = e2ee_test::open_client(rt_, hs_->base_url(), dir_ / "bob");
  ASSERT_TRUE(again);
  ASSERT_TRUE(run(again->restore_session(session)));
  Sent replayed{"$replayed", first.content};
  auto refused = run(again->decrypt_room_event(testkit::room_id(room), raw(replayed, from, room)));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().full_message().find("used by another event"), std::string::npos);
  // The stored record must keep the event id too. If it only marked the message as used, the
  // original would be refused along with the replay.
  auto original = run(again->decrypt_room_event(testkit::room_id(room), raw(first, from, room)));
  ASSERT_TRUE(original) << original.error().full_message();
  EXPECT_EQ(original->event.content_str("body"), "first");
}

TEST_F(E2eeTest, LateJoinerReadsFromItsJoinOn) {
  auto alice = device("alice", "alice");
  auto bob = device("bob", "bob");
  std::string room = encrypted_room(alice, {bob});
  Sent before = send(alice, room, "before dave");

  // Dave's device signs in after the first message was sent, so that send could not have included
  // it.
  auto dave = device("dave", "dave");
  ASSERT_TRUE(run(alice->invite_user(testkit::room_id(room), testkit::user_id(*dave->user_id()))));
  sync(dave);
  ASSERT_TRUE(run(dave->join_room(room)));
  // Alice has to see the join before she sends, or Dave's device would not be among those given
  // the key.
  sync(alice);
  Sent after = send(alice, room, "welcome dave");
  SyncResult r = sync(dave);
  const Event* e = find(r, room, after.event_id);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->content_str("body"), "welcome dave");
  // Dave holds a key for the later message and still cannot open this one. A Megolm key opens
  // messages from its own index onwards and cannot be wound back.
  auto old =
      run(dave->decrypt_room_event(testkit::room_id(room), raw(before, *alice->user_id(), room)));
  EXPECT_FALSE(old);
}

}  // namespace e2ee_testing
}  // namespace mxc

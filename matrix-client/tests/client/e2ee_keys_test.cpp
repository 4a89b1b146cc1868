#include "e2ee_fixture.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/results.hpp"
#include "mxc/crypto/machine.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/store/event_cache.hpp"

namespace mxc {
namespace e2ee_testing {

TEST_F(E2eeTest, EncryptedImage) {
  auto alice = device("alice", "alice");
  auto bob = device("bob", "bob");
  std::string room = encrypted_room(alice, {bob});
  std::string image = "\x89PNG\r\n\x1a\n";
  for (int i = 0; i < 5000; ++i) image.push_back(char(i % 251));

  auto up = run(alice->upload_encrypted(image, "cat.png"));
  ASSERT_TRUE(up) << up.error().full_message();
  Value content = Value::object({{"msgtype", "m.image"},
                                 {"body", "cat.png"},
                                 {"info", Value::object({{"mimetype", "image/png"}})},
                                 {"file", up->file}});
  auto enc = run(alice->encrypt_room_event(testkit::room_id(room), "m.room.message", content));
  ASSERT_TRUE(enc);
  auto id = run(alice->send_raw(testkit::room_id(room), enc->type, enc->content));
  ASSERT_TRUE(id);

  SyncResult r = sync(bob);
  const Event* e = find(r, room, *id);
  ASSERT_NE(e, nullptr);
  const Value* file = e->content().find("file");
  ASSERT_NE(file, nullptr);
  auto got = run(bob->download_encrypted(*file));
  ASSERT_TRUE(got) << got.error().full_message();
  EXPECT_EQ(*got, image);
  // The server has only ciphertext; a file whose hash does not match is an error.
  auto stored = run(bob->download(*file->find("url")->as_string()));
  ASSERT_TRUE(stored);
  EXPECT_NE(*stored, image);
  Value forged = *file;
  forged.set("hashes", Value::object({{"sha256", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"}}));
  auto bad = run(bob->download_encrypted(forged));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::Crypto);
}

TEST_F(E2eeTest, UndecryptableEventBecomesReadableFromTheKeyBackup) {
  auto alice = device("alice", "alice");
  auto bob = device("bob", "bob");
  std::string room = encrypted_room(alice, {bob});
  auto recovery = run(bob->create_key_backup());
  ASSERT_TRUE(recovery) << recovery.error().full_message();
  Sent secret = send(alice, room, "only for bob's devices");
  SyncResult r = sync(bob);  // the key arrives and goes into the backup
  ASSERT_NE(find(r, room, secret.event_id), nullptr);
  auto version = hs_->requests_to("PUT", "/_matrix/client/v3/room_keys/keys");
  EXPECT_FALSE(version.empty());

  // A new device of Bob's sees the message but has no key for it.
  auto fresh = device("bob", "bob-new");
  SyncResult first = sync(fresh);
  const RoomEventDecryption* d = info(first, secret.event_id);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->decrypted);
  ASSERT_TRUE(d->error);
  EXPECT_EQ(d->error->code, crypto::DecryptErrorCode::MissingSession);
  EXPECT_EQ(find(first, room, secret.event_id)->type(), "m.room.encrypted");

  // A wrong recovery key is refused; the right one brings the key and the event.
  auto other = run(alice->create_key_backup());  // Alice's own backup, another key
  ASSERT_TRUE(other);
  auto wrong = run(fresh->restore_key_backup(*other));
  ASSERT_FALSE(wrong);
  auto restored = run(fresh->restore_key_backup(*recovery));
  ASSERT_TRUE(restored) << restored.error().full_message();
  EXPECT_GE(restored->imported, 1u);
  bool late = false;
  for (const auto& l : restored->late_decryptions) {
    if (l.event.event.event_id() == secret.event_id) {
      late = true;
      EXPECT_EQ(l.event.event.content_str("body"), "only for bob's devices");
    }
  }
  EXPECT_TRUE(late);
}

// The new device read the message in an earlier run and kept it in its event cache, sealed; this
// run has not met it. The restored key opens it there, and tells of it as a late decryption.
TEST_F(E2eeTest, KeysRestoredInALaterRunOpenTheEventsTheCacheKeptSealed) {
  auto alice = device("alice", "alice");
  auto bob = device("bob", "bob");
  std::string room = encrypted_room(alice, {bob});
  auto recovery = run(bob->create_key_backup());
  ASSERT_TRUE(recovery) << recovery.error().full_message();
  Sent secret = send(alice, room, "kept for a later run");
  sync(bob);  // the key arrives and goes into the backup

  auto fresh = device("bob", "bob-new");
  sync(fresh);
  const Session session = *fresh->session();
  run(fresh->pause());
  fresh.reset();

  auto again = e2ee_test::open_client(rt_, hs_->base_url(), dir_ / "bob-new");
  ASSERT_TRUE(run(again->restore_session(session)));
  auto restored = run(again->restore_key_backup(*recovery));
  ASSERT_TRUE(restored) << restored.error().full_message();
  std::vector<std::string> late;
  for (const auto& l : restored->late_decryptions) {
    late.push_back(std::string(l.event.event.content_str("body").value_or("<sealed>")));
  }
  EXPECT_EQ(late, (std::vector<std::string>{"kept for a later run"}));
  auto cached = again->event_cache()->events(room);
  ASSERT_TRUE(cached) << cached.error().full_message();
  bool opened = false;
  for (const auto& e : *cached) {
    if (e.event.event_id() != secret.event_id) continue;
    EXPECT_EQ(e.event.type(), "m.room.message");
    EXPECT_EQ(e.event.content_str("body"), "kept for a later run");
    opened = true;
  }
  EXPECT_TRUE(opened) << "the cache does not hold the message";
}

TEST_F(E2eeTest, DeviceKeysAreUploadedAndOneTimeKeysToppedUp) {
  auto alice = device("alice", "alice");
  auto bob = device("bob", "bob");
  auto devices = run(alice->user_devices(testkit::user_id(*bob->user_id())));
  ASSERT_TRUE(devices) << devices.error().full_message();
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ((*devices)[0].device_id, bob->session()->device_id);
  EXPECT_EQ((*devices)[0].ed25519, bob->identity_keys()->second);

  // Claiming most of Bob's one-time keys makes his next sync upload new ones.
  auto uploads = hs_->requests_to("POST", "/_matrix/client/v3/keys/upload").size();
  std::string bob_id = *bob->user_id(), bob_device = bob->session()->device_id;
  for (int i = 0; i < 40; ++i) {
    Value body = Value::object(
        {{"one_time_keys",
          Value::object({{bob_id, Value::object({{bob_device, "signed_curve25519"}})}})}});
    auto r = run(alice->api().json("POST", "/_matrix/client/v3/keys/claim", body));
    ASSERT_TRUE(r);
  }
  SyncResult r = sync(bob);
  EXPECT_LT(r.response.device_one_time_keys_count["signed_curve25519"], 20u);
  EXPECT_GT(hs_->requests_to("POST", "/_matrix/client/v3/keys/upload").size(), uploads);
  SyncResult again = sync(bob);
  EXPECT_GE(again.response.device_one_time_keys_count["signed_curve25519"], 50u);
}

TEST_F(E2eeTest, ABrokenOlmSessionIsReplaced) {
  auto alice = device("alice", "alice");
  auto bob = device("bob", "bob");
  // Every message has a session of its own, so that every message brings a room key.
  std::string room = encrypted_room(
      alice, {bob},
      Value::object({{"algorithm", "m.megolm.v1.aes-sha2"}, {"rotation_period_msgs", 1}}));
  // Bob's store as it is before he has any Olm session with Alice.
  run(bob->pause());
  std::filesystem::copy(dir_ / "bob", dir_ / "bob-old", std::filesystem::copy_options::recursive);

  // Keys both ways: Alice's next Olm messages to Bob are no longer pre-key messages.
  Sent first = send(alice, room, "one");
  ASSERT_EQ(find(sync(bob), room, first.event_id)->content_str("body"), "one");
  send(bob, room, "reply");
  sync(alice);

  // Bob comes back from the old store: the session Alice uses is gone.
  Session bob_session = *bob->session();
  bob.reset();
  std::filesystem::remove_all(dir_ / "bob");
  std::filesystem::rename(dir_ / "bob-old", dir_ / "bob");
  bob = e2ee_test::open_client(rt_, hs_->base_url(), dir_ / "bob");
  ASSERT_TRUE(run(bob->restore_session(bob_session)));
  Sent lost = send(alice, room, "two");
  SyncResult broken = sync(bob);  // undecryptable: a new session and m.dummy go to Alice
  bool undecryptable = false;
  for (const auto& t : broken.to_device) {
    undecryptable = undecryptable || (t.kind == crypto::ToDeviceKind::Undecryptable &&
                                      t.sender_device == alice->session()->device_id);
  }
  EXPECT_TRUE(undecryptable);
  EXPECT_FALSE(info(broken, lost.event_id)->decrypted);

  SyncResult mended = sync(alice);
  bool dummy = false;
  for (const auto& t : mended.to_device) {
    dummy = dummy || (t.kind == crypto::ToDeviceKind::Decrypted && t.event.type() == "m.dummy");
  }
  EXPECT_TRUE(dummy);
  Sent after = send(alice, room, "three");
  EXPECT_EQ(find(sync(bob), room, after.event_id)->content_str("body"), "three");
}

// Another client's device, driven straight through the crypto machine and raw requests: it
// sends a message first and the room key for it later, as a slow client may.
TEST_F(E2eeTest, AnEventIsDecryptedWhenItsKeyArrivesInALaterSync) {
  auto alice = device("alice", "alice");
  auto bob = device("bob", "bob");
  std::string room = encrypted_room(alice, {bob});

  auto other = hs_->login("@alice:localhost", "other client");
  ASSERT_TRUE(other);
  api::Api raw_api(rt_.executor(), hs_->base_url(), {});
  raw_api.set_session(Session{other->user_id, other->device_id, other->access_token, std::nullopt});
  auto call = [&](std::string method, std::string path, Value body) {
    auto r = run(raw_api.json(std::move(method), "/_matrix/client/v3" + path, std::move(body)));
    EXPECT_TRUE(r) << path << ": " << r.error().full_message();
    return r ? *r : Value();
  };
  auto machine = std::move(*crypto::OlmMachine::create(other->user_id, other->device_id, "k"));
  Value upload = **machine->keys_for_upload();
  machine->mark_keys_uploaded(upload, call("POST", "/keys/upload", upload));

  auto bob_devices =
      run(alice->user_devices(testkit::user_id(*bob->user_id())));  // Bob's keys are on the server
  ASSERT_TRUE(bob_devices);
  ASSERT_TRUE(machine->devices_to_share_with(room, {}, 0));
  Value room_key = *machine->room_key_content(room);  // made before the first message
  Value content = *machine->encrypt_room_event(
      room, "m.room.message", Value::object({{"msgtype", "m.text"}, {"body", "late"}}));
  std::string event_id =
      *call("PUT", "/rooms/" + api::segment(room) + "/send/m.room.encrypted/t1", content)
           .find("event_id")
           ->as_string();

  SyncResult before = sync(bob);
  const RoomEventDecryption* d = info(before, event_id);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->decrypted);
  EXPECT_EQ(d->error->code, crypto::DecryptErrorCode::MissingSession);

  // The key follows over Olm.
  machine->track_users({*bob->user_id()});
  Value query =
      Value::object({{"device_keys", Value::object({{*bob->user_id(), Value::array({})}})}});
  machine->receive_keys_query({*bob->user_id()}, call("POST", "/keys/query", query));
  auto targets = machine->devices_of(*bob->user_id());
  ASSERT_EQ(targets.size(), 1u);
  machine->receive_keys_claim(call("POST", "/keys/claim", *machine->keys_claim_body(targets)));
  Value sealed = *machine->encrypt_to_device(targets[0], "m.room_key", room_key);
  Value messages = Value::object(
      {{"messages",
        Value::object({{*bob->user_id(), Value::object({{targets[0].device_id, sealed}})}})}});
  call("PUT", "/sendToDevice/m.room.encrypted/t2", messages);

  SyncResult after = sync(bob);
  ASSERT_EQ(after.late_decryptions.size(), 1u);
  const auto& late = after.late_decryptions[0];
  EXPECT_EQ(late.room_id, room);
  EXPECT_EQ(late.event.event.event_id(), event_id);
  EXPECT_EQ(late.event.event.content_str("body"), "late");
  EXPECT_EQ(late.event.sender_device, other->device_id);
}

}  // namespace e2ee_testing
}  // namespace mxc

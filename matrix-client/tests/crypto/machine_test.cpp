/*
 * Tests OlmMachine by passing the JSON of key uploads, queries, claims and events between machines
 * in memory, with no server. A Peer keeps a machine with its uploaded keys; query_answer and
 * claim_answer turn those uploads into the server's replies. Sending follows a fixed order: track
 * a user, take in the device keys, claim a one-time key if asked, seal the room key for each
 * device, mark it shared, then encrypt the room event. HandDevice steps outside the machine to
 * read or forge single Olm messages.
 */
#include "mxc/crypto/machine.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "mxc/crypto/backup.hpp"
#include "olm.hpp"

namespace mxc::crypto {
namespace {

using base::json::Value;

// A device with its machine and what the server would hold of it.
struct Peer {
  std::unique_ptr<OlmMachine> machine;
  Value upload;  // the last /keys/upload body
};

// Builds a machine and keeps its first key upload as the server's copy. The checks are EXPECT and
// not ASSERT because ASSERT returns without a value and cannot be used in a function that returns
// one.
Peer make_peer(const std::string& user, const std::string& device) {
  auto m = OlmMachine::create(user, device, "pickle-key");
  EXPECT_TRUE(m);
  Peer p{std::move(*m), Value()};
  auto body = p.machine->keys_for_upload();
  EXPECT_TRUE(body && *body);
  p.upload = **body;
  // Plays the server's reply to the upload, so that the machine counts these keys as published
  // before anyone claims them.
  p.machine->mark_keys_uploaded(
      p.upload,
      Value::object({{"one_time_key_counts", Value::object({{"signed_curve25519", 50}})}}));
  return p;
}

// Groups the peers' uploaded device keys by user and then by device: bob and bob2 end up as BOB
// and BOB2 under one @bob:hs. If two peers share both user and device id, the later one replaces
// the earlier.
Value query_answer(const std::vector<const Peer*>& peers) {
  Value keys = Value::empty_object();
  for (const Peer* p : peers) {
    Value dk = *p->upload.find("device_keys");
    std::string user = *dk.find("user_id")->as_string();
    // Starts from the user's existing entry when there is one. An empty object each time would
    // drop the devices added before.
    Value per = keys.find(user) ? *keys.find(user) : Value::empty_object();
    per.set(*dk.find("device_id")->as_string(), dk);
    keys.set(user, per);
  }
  return Value::object({{"device_keys", keys}, {"failures", Value::empty_object()}});
}

// Hands `to` one of `from`'s one-time keys, as /keys/claim would.
Value claim_answer(const Peer& peer) {
  const Value& dk = *peer.upload.find("device_keys");
  // The first uploaded key is handed out on each call, so repeated claims on one peer give the
  // same key. The upload must hold at least one.
  const auto& otks = *peer.upload.find("one_time_keys")->as_object();
  Value one = Value::object({{otks.front().key, otks.front().value}});
  return Value::object(
      {{"one_time_keys",
        Value::object({{*dk.find("user_id")->as_string(),
                        Value::object({{*dk.find("device_id")->as_string(), one}})}})}});
}

Event to_device(const std::string& sender, const Value& content) {
  return Event(
      Value::object({{"sender", sender}, {"type", "m.room.encrypted"}, {"content", content}}));
}

// The timestamp is fixed, so two events built from the same sender and content differ only in
// their event id, which is what the replay checks depend on.
Event room_event(const std::string& id, const std::string& sender, const Value& content) {
  return Event(Value::object({{"event_id", id},
                              {"sender", sender},
                              {"type", "m.room.encrypted"},
                              {"origin_server_ts", 1},
                              {"content", content}}));
}

class MachineTest : public ::testing::Test {
 protected:
  // Both sides track and fetch each other, so each test starts with the two devices known to one
  // another but with no Olm session and no room session between them.
  void SetUp() override {
    alice = make_peer("@alice:hs", "ALICE");
    bob = make_peer("@bob:hs", "BOB");
    alice.machine->track_users({"@bob:hs"});
    bob.machine->track_users({"@alice:hs"});
    alice.machine->receive_keys_query({"@bob:hs"}, query_answer({&bob}));
    bob.machine->receive_keys_query({"@alice:hs"}, query_answer({&alice}));
  }

  // Alice shares her room session with Bob and returns Bob's to-device results.
  std::vector<ToDeviceEvent> share(const std::string& room, std::vector<RoomKeyInfo>& keys) {
    auto devices = alice.machine->devices_of("@bob:hs");
    // The last argument is the current time in milliseconds. Sessions made here date from 0, which
    // is what the age check in the rotation test counts from.
    auto todo = alice.machine->devices_to_share_with(room, devices, 0);
    EXPECT_TRUE(todo);
    // A claim is made only when the machine asks for one. Once an Olm session with the device
    // exists, a later share in the same test can go without it.
    if (auto body = alice.machine->keys_claim_body(*todo)) {
      alice.machine->receive_keys_claim(claim_answer(bob));
    }
    // Read after devices_to_share_with, when the room has an outbound session whose key can be
    // shared.
    auto key = alice.machine->room_key_content(room);
    std::vector<Event> events;
    for (const auto& d : *todo) {
      auto enc = alice.machine->encrypt_to_device(d, "m.room_key", *key);
      EXPECT_TRUE(enc) << enc.error().message;
      events.push_back(to_device("@alice:hs", *enc));
    }
    // Records who holds the key, so the next call does not send it to them again and rotation can
    // tell when a holder has gone.
    alice.machine->mark_shared(room, *todo);
    return bob.machine->receive_to_device(events, keys);
  }

  Peer alice, bob;
  const std::string room = "!room:hs";
};

TEST_F(MachineTest, DeviceKeysAreSignedAndChecked) {
  ASSERT_EQ(alice.machine->devices_of("@bob:hs").size(), 1u);
  EXPECT_EQ(alice.machine->device("@bob:hs", "BOB")->ed25519, bob.machine->ed25519_key());

  // A device whose keys are not signed by itself, or name another device, is left out; one that
  // changes its identity keys keeps the keys first seen.
  Peer mallory = make_peer("@bob:hs", "BOB");
  Value answer = query_answer({&mallory});
  alice.machine->receive_device_list_changes({"@bob:hs"}, {});
  // A reported change puts the user back on the list of those to query. The answer below must take
  // him off again even though its keys are not accepted, or he would be queried without end.
  EXPECT_EQ(alice.machine->users_for_key_query(), std::vector<std::string>{"@bob:hs"});
  alice.machine->receive_keys_query({"@bob:hs"}, answer);
  EXPECT_EQ(alice.machine->device("@bob:hs", "BOB")->ed25519, bob.machine->ed25519_key());
  EXPECT_TRUE(alice.machine->users_for_key_query().empty());

  Value forged = *query_answer({&bob}).find("device_keys")->find("@bob:hs")->find("BOB");
  // Changing a signed field while keeping the old signature is what makes these keys fail the
  // check.
  forged.set("algorithms", Value::array({"m.megolm.v1.aes-sha2"}));
  Value named_other = *query_answer({&bob}).find("device_keys")->find("@bob:hs")->find("BOB");
  for (const auto& [id, bad] : {std::pair{"BOB", forged}, std::pair{"OTHER", named_other}}) {
    // A new machine for each case has no earlier keys for BOB, so an empty device list can only
    // mean that the offered keys were refused.
    auto fresh = OlmMachine::create("@carol:hs", "CAROL", "k");
    (*fresh)->track_users({"@bob:hs"});
    (*fresh)->receive_keys_query(
        {"@bob:hs"},
        Value::object({{"device_keys", Value::object({{"@bob:hs", Value::object({{id, bad}})}})}}));
    EXPECT_TRUE((*fresh)->devices_of("@bob:hs").empty()) << id;
  }
}

TEST_F(MachineTest, OlmAndMegolmBetweenTwoDevices) {
  std::vector<RoomKeyInfo> keys;
  auto results = share(room, keys);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].kind, ToDeviceKind::Decrypted) << results[0].error;
  EXPECT_EQ(results[0].event.type(), "m.room_key");
  EXPECT_EQ(results[0].sender_device, "ALICE");
  ASSERT_EQ(keys.size(), 1u);
  // Both ends must name the session alike, because the id in a room event is how the receiver
  // finds the key.
  EXPECT_EQ(keys[0].session_id, *alice.machine->outbound_session_id(room));

  auto content = alice.machine->encrypt_room_event(
      room, "m.room.message", Value::object({{"msgtype", "m.text"}, {"body", "hi"}}));
  ASSERT_TRUE(content);
  auto dec = bob.machine->decrypt_room_event(room, room_event("$1", "@alice:hs", *content));
  ASSERT_TRUE(dec) << dec.error().message;
  EXPECT_EQ(dec->event.type(), "m.room.message");
  EXPECT_EQ(dec->event.content_str("body"), "hi");
  EXPECT_EQ(dec->sender_device, "ALICE");
  // True because the room key came straight from Alice's device over Olm; the same kind of key
  // taken from a backup gives false.
  EXPECT_TRUE(dec->authenticated);

  // The same event again is fine; its index under another event id is a replay.
  EXPECT_TRUE(bob.machine->decrypt_room_event(room, room_event("$1", "@alice:hs", *content)));
  // The message index was already used by $1, so finding it under $2 counts as a replay. Asking
  // for $1 again is allowed, as a client may decrypt an event more than once.
  auto replay = bob.machine->decrypt_room_event(room, room_event("$2", "@alice:hs", *content));
  ASSERT_FALSE(replay);
  EXPECT_EQ(replay.error().code, DecryptErrorCode::Replay);
  // An event moved to another room does not decrypt as that room's.
  auto moved =
      bob.machine->decrypt_room_event("!other:hs", room_event("$3", "@alice:hs", *content));
  ASSERT_FALSE(moved);
  // Sessions are looked up by room as well as by id, so the move shows as a missing session and
  // not as a failed decryption.
  EXPECT_EQ(moved.error().code, DecryptErrorCode::MissingSession);
  // Alice reads her own messages.
  EXPECT_TRUE(alice.machine->decrypt_room_event(room, room_event("$1", "@alice:hs", *content)));

  // Bob answers over the session Alice made.
  auto reply = bob.machine->encrypt_to_device(*bob.machine->device("@alice:hs", "ALICE"), "m.dummy",
                                              Value::empty_object());
  ASSERT_TRUE(reply);
  std::vector<RoomKeyInfo> none;
  auto back = alice.machine->receive_to_device({to_device("@bob:hs", *reply)}, none);
  EXPECT_EQ(back[0].kind, ToDeviceKind::Decrypted) << back[0].error;
}

// A content given as text goes into the plaintext with its keys in the order written, and reads
// back on the other side; a text that is not one JSON object is refused.
TEST_F(MachineTest, AContentGivenAsTextKeepsItsKeyOrder) {
  std::vector<RoomKeyInfo> keys;
  // Sharing a room key first sets up the Olm session that the sealing below relies on.
  share(room, keys);
  const DeviceKeys bob_device = *alice.machine->device("@bob:hs", "BOB");
  // The keys are deliberately out of alphabetical order, so a sorted or rebuilt object would not
  // match the expected prefix.
  const std::string content = R"({"version":1,"call_id":"c-1","code":"abc","a":2})";
  auto plaintext = alice.machine->to_device_plaintext(bob_device, "tamsi.test", content);
  ASSERT_TRUE(plaintext) << plaintext.error().message;
  // The raw text is compared, not the parsed value, since parsing could hide a change of order.
  // The trailing comma shows that the other fields follow the content.
  EXPECT_TRUE(plaintext->starts_with(R"({"content":{"version":1,"call_id":"c-1","code":"abc","a":2},)"))
      << *plaintext;
  auto parsed = base::json::parse(*plaintext);
  ASSERT_TRUE(parsed && parsed->is_object()) << *plaintext;
  EXPECT_EQ(*parsed->find("type")->as_string(), "tamsi.test");

  auto sealed = alice.machine->encrypt_to_device_text(bob_device, "tamsi.test", content);
  ASSERT_TRUE(sealed) << sealed.error().message;
  auto got = bob.machine->receive_to_device({to_device("@alice:hs", *sealed)}, keys);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, ToDeviceKind::Decrypted) << got[0].error;
  EXPECT_EQ(got[0].event.content(), *base::json::parse(content));

  // Covers empty text, values that are not objects, two objects in a row and a cut-off object. The
  // last text closes its object and goes on with a type member; put in unchecked, it would add a
  // second type to the plaintext.
  for (const std::string bad : {"", "[1]", "\"x\"", R"({"a":1} {"b":2})", R"({"a":1)",
                                R"({"a":1},"type":"m.room_key")"}) {
    EXPECT_FALSE(alice.machine->encrypt_to_device_text(bob_device, "tamsi.test", bad)) << bad;
    EXPECT_FALSE(alice.machine->to_device_plaintext(bob_device, "tamsi.test", bad)) << bad;
  }
}

// Sends five events in one batch and expects one result for each, in the same order. A bad event
// must not stop the ones after it.
TEST_F(MachineTest, ToDeviceEventsAreClassified) {
  std::vector<RoomKeyInfo> keys;
  share(room, keys);
  auto good = alice.machine->encrypt_to_device(*alice.machine->device("@bob:hs", "BOB"), "m.dummy",
                                               Value::empty_object());
  ASSERT_TRUE(good);
  // The message is well formed, but its ciphertext is listed under some other device's key, so
  // there is nothing in it for Bob to open.
  Value not_for_us = *good;
  not_for_us.set("ciphertext",
                 Value::object({{"somekey", Value::object({{"type", 1}, {"body", "x"}})}}));
  Value garbage = *good;
  Value ct = *garbage.find("ciphertext");
  // This one is addressed to Bob's key but has a body that cannot be decrypted. That makes it
  // Undecryptable, where the one above is Invalid.
  ct.set(bob.machine->curve25519_key(), Value::object({{"type", 1}, {"body", "AwgAEiAAAAAAAAAA"}}));
  garbage.set("ciphertext", ct);
  std::vector<Event> events = {
      Event(Value::object({{"sender", "@alice:hs"},
                           {"type", "m.key.verification.request"},
                           {"content", Value::empty_object()}})),
      to_device("@alice:hs", *good),
      to_device("@alice:hs", not_for_us),
      to_device("@alice:hs", garbage),
      // Claims to come from Bob himself but is sealed by Alice's device.
      to_device("@carol:hs", *good),
  };
  auto out = bob.machine->receive_to_device(events, keys);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].kind, ToDeviceKind::Plain);
  EXPECT_EQ(out[1].kind, ToDeviceKind::Decrypted) << out[1].error;
  EXPECT_EQ(out[2].kind, ToDeviceKind::Invalid);
  EXPECT_EQ(out[3].kind, ToDeviceKind::Undecryptable);
  // The sending device is still named although nothing could be read, which is what allows a new
  // session to be asked for.
  EXPECT_EQ(out[3].sender_device, "ALICE");
  // The last event repeats the ciphertext of the second under another sender. The test pins only
  // that it is not decrypted, not which kind it gets.
  EXPECT_NE(out[4].kind, ToDeviceKind::Decrypted);
  // The broken message asks for a new session with Alice's device, once.
  auto wedged = bob.machine->take_wedged_devices();
  ASSERT_EQ(wedged.size(), 1u);
  EXPECT_EQ(wedged[0].device_id, "ALICE");
}

TEST_F(MachineTest, RotationAndMembership) {
  std::vector<RoomKeyInfo> keys;
  share(room, keys);
  auto first = *alice.machine->outbound_session_id(room);
  RotationSettings settings;
  // With a limit of 3, the checks at i = 0, 1 and 2 see 0, 1 and 2 messages sent and keep the
  // session. The check after the loop sees 3 and ends it.
  settings.period_msgs = 3;
  std::set<std::string> members = {"@alice:hs", "@bob:hs"};
  for (int i = 0; i < 3; ++i) {
    alice.machine->rotate_if_needed(room, settings, members, 0);
    EXPECT_EQ(alice.machine->outbound_session_id(room), first);
    ASSERT_TRUE(alice.machine->encrypt_room_event(room, "m.room.message", Value::empty_object()));
  }
  alice.machine->rotate_if_needed(room, settings, members, 0);
  // Rotation only ends the old session. The next one is made when the key is shared again.
  EXPECT_FALSE(alice.machine->outbound_session_id(room));
  share(room, keys);
  auto second = *alice.machine->outbound_session_id(room);
  EXPECT_NE(second, first);
  // By age.
  alice.machine->rotate_if_needed(room, settings, members, settings.period_ms);
  EXPECT_FALSE(alice.machine->outbound_session_id(room));
  share(room, keys);
  // A member who had the key left.
  alice.machine->rotate_if_needed(room, settings, {"@alice:hs"}, 0);
  EXPECT_FALSE(alice.machine->outbound_session_id(room));
}

// What Alice's next message in `room` goes out under, as the client plans it before each message:
// the session, and the devices of Bob's that get its key with it.
struct NextMessage {
  std::string session;
  // Only the devices that are sent the key with this message. One that already has it is not
  // listed.
  std::set<std::string> keyed;
};
NextMessage next_message(OlmMachine& sender, const std::string& room,
                         const std::vector<const Peer*>& devices) {
  // Default limits, time 0 and unchanged members mean that, in these tests, a new session can only
  // come from a change in the device list.
  sender.rotate_if_needed(room, RotationSettings{}, {"@alice:hs", "@bob:hs"}, 0);
  auto todo = sender.devices_to_share_with(room, sender.devices_of("@bob:hs"), 0);
  EXPECT_TRUE(todo);
  NextMessage next;
  auto key = sender.room_key_content(room);
  for (const auto& d : *todo) {
    // Two peers may share a device id, as bob2 and bob2_again do. One-time keys signed by the
    // wrong one are not accepted, so keys_claim_body still asks and the next peer with that id is
    // tried. Once a session exists it stops asking.
    for (const Peer* p : devices) {
      if (*p->upload.find("device_keys")->find("device_id")->as_string() == d.device_id &&
          sender.keys_claim_body({d})) {
        sender.receive_keys_claim(claim_answer(*p));
      }
    }
    EXPECT_TRUE(sender.encrypt_to_device(d, "m.room_key", *key)) << d.device_id;
    next.keyed.insert(d.device_id);
  }
  // Without this, the next call would find the same devices still waiting for the key, and a later
  // departure would go unnoticed.
  sender.mark_shared(room, *todo);
  auto content = sender.encrypt_room_event(room, "m.room.message", Value::empty_object());
  EXPECT_TRUE(content);
  // The id is read from the encrypted event itself, so it is the session really used; it is empty
  // if encryption failed.
  next.session = content ? *content->find("session_id")->as_string() : "";
  return next;
}

TEST(OutboundSession, EndsWhenADeviceThatHadItLeavesItsUsersDeviceList) {
  Peer bob = make_peer("@bob:hs", "BOB");
  Peer bob2 = make_peer("@bob:hs", "BOB2");
  Peer bob3 = make_peer("@bob:hs", "BOB3");
  Peer bob2_again = make_peer("@bob:hs", "BOB2");  // other keys under the same device id
  const std::vector<const Peer*> all = {&bob, &bob2, &bob3, &bob2_again};
  const std::string room = "!room:hs";
  // The answer has no keys for Bob and lists his server as failed. That must not be read as Bob
  // having no devices, which would end the session for nothing.
  Value unreachable = Value::object({{"device_keys", Value::empty_object()},
                                     {"failures", Value::object({{"hs", Value::empty_object()}})}});
  struct Case {
    const char* what;
    std::function<void(OlmMachine&)> change;
    // The two expectations go together: if the session goes on, only new devices are keyed; if a
    // new one starts, each remaining device is.
    bool new_session;
    std::set<std::string> keyed;
  };
  auto listed = [](std::vector<const Peer*> peers) {
    // peers is captured by value because the returned function runs later, after the argument of
    // listed is gone.
    return [peers](OlmMachine& m) {
      m.receive_device_list_changes({"@bob:hs"}, {});
      m.receive_keys_query({"@bob:hs"}, query_answer(peers));
    };
  };
  // A device that joins gets the key of the running session, so only BOB3 is keyed. A device that
  // leaves forces a new one, and then BOB needs a key again although he had the old one. In the
  // last case BOB2 keeps its id but has other keys, so it counts as a different device.
  const std::vector<Case> cases = {
      {"a device signs in", listed({&bob, &bob2, &bob3}), false, {"BOB3"}},
      {"a device is signed out", listed({&bob}), true, {"BOB"}},
      {"one signed out, another signed in", listed({&bob, &bob3}), true, {"BOB", "BOB3"}},
      {"the list is read again unchanged", listed({&bob, &bob2}), false, {}},
      {"the user's server cannot answer",
       [&](OlmMachine& m) {
         m.receive_device_list_changes({"@bob:hs"}, {});
         m.receive_keys_query({"@bob:hs"}, unreachable);
       },
       false,
       {}},
      {"the user is dropped, then listed with other keys under a device id",
       [&](OlmMachine& m) {
         m.receive_device_list_changes({}, {"@bob:hs"});
         m.track_users({"@bob:hs"});
         m.receive_keys_query({"@bob:hs"}, query_answer({&bob, &bob2_again}));
       },
       true,
       {"BOB", "BOB2"}},
  };
  for (const auto& c : cases) {
    // Each case starts with its own Alice, so no session or device list carries over. The Bob
    // peers only supply keys and never receive anything here.
    Peer alice = make_peer("@alice:hs", "ALICE");
    alice.machine->track_users({"@bob:hs"});
    alice.machine->receive_keys_query({"@bob:hs"}, query_answer({&bob, &bob2}));
    NextMessage first = next_message(*alice.machine, room, all);
    // Checks the starting point: both devices hold the first session's key before the change is
    // applied.
    ASSERT_EQ(first.keyed, (std::set<std::string>{"BOB", "BOB2"})) << c.what;
    c.change(*alice.machine);
    NextMessage next = next_message(*alice.machine, room, all);
    EXPECT_EQ(next.session != first.session, c.new_session) << c.what;
    EXPECT_EQ(next.keyed, c.keyed) << c.what;
  }
}

TEST(OutboundSession, ADeviceGoneFromTheStoredListEndsItAfterARestart) {
  Peer bob = make_peer("@bob:hs", "BOB");
  Peer bob2 = make_peer("@bob:hs", "BOB2");
  const std::string room = "!room:hs";
  Peer alice = make_peer("@alice:hs", "ALICE");
  alice.machine->track_users({"@bob:hs"});
  alice.machine->receive_keys_query({"@bob:hs"}, query_answer({&bob, &bob2}));
  NextMessage first = next_message(*alice.machine, room, {&bob, &bob2});
  // take_changes returns the writes since the last call, so shared holds the state up to the first
  // message and listed only what the new device list changed.
  StoreChanges shared = alice.machine->take_changes();
  alice.machine->receive_device_list_changes({"@bob:hs"}, {});
  alice.machine->receive_keys_query({"@bob:hs"}, query_answer({&bob}));
  StoreChanges listed = alice.machine->take_changes();

  // As this device stored it, and as a store holds it whose session record is older than its
  // device list.
  StoreChanges list_only;
  for (const auto& [k, v] : listed.items) {
    // Keeps the device records and leaves out the rest, so the session record that gets loaded
    // still says the key was shared with BOB2.
    if (k.first == "devices") list_only.items[k] = v;
  }
  for (const auto* later : {&listed, &list_only}) {
    StoreChanges all = shared;
    // Later writes replace earlier ones with the same key, as they would in a real store.
    all.merge(*later);
    std::vector<StoredItem> items;
    for (const auto& [k, v] : all.items) {
      // An entry without a value stands for a deletion, so there is nothing to load for it.
      if (v) items.push_back({k.first, k.second, *v});
    }
    auto again = OlmMachine::load("@alice:hs", "ALICE", "pickle-key", items);
    ASSERT_TRUE(again) << again.error().message;
    NextMessage next = next_message(**again, room, {&bob, &bob2});
    // The session must end in both cases. In the second the loaded machine has to find out by
    // itself that a holder of the key is no longer in the device list.
    EXPECT_NE(next.session, first.session) << (later == &listed ? "as stored" : "older record");
    EXPECT_EQ(next.keyed, std::set<std::string>{"BOB"});
  }
}

TEST_F(MachineTest, StateSurvivesARestartFromItsStoreWrites) {
  std::vector<RoomKeyInfo> keys;
  share(room, keys);
  auto content =
      alice.machine->encrypt_room_event(room, "m.room.message", Value::object({{"body", "kept"}}));
  ASSERT_TRUE(content);
  // Bob decrypts before his state is saved, so the used message index is part of what is stored
  // and the replay check after loading has something to compare with.
  ASSERT_TRUE(bob.machine->decrypt_room_event(room, room_event("$1", "@alice:hs", *content)));
  std::map<std::pair<std::string, std::string>, std::string> store;
  // Applies a batch of changes the way a store would: an entry with a value is written, one
  // without is erased.
  auto apply = [&](StoreChanges ch) {
    for (auto& [k, v] : ch.items) {
      if (v)
        store[k] = *v;
      else
        store.erase(k);
    }
  };
  // This is the first take_changes on this machine, so one call brings all its state since it was
  // created.
  apply(bob.machine->take_changes());
  std::vector<StoredItem> items;
  for (const auto& [k, v] : store) items.push_back({k.first, k.second, v});
  // The pickle key must be the one given to create in make_peer, since the stored state is
  // encrypted with it.
  auto again = OlmMachine::load("@bob:hs", "BOB", "pickle-key", items);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ((*again)->curve25519_key(), bob.machine->curve25519_key());
  EXPECT_TRUE((*again)->device("@alice:hs", "ALICE"));
  EXPECT_TRUE((*again)->decrypt_room_event(room, room_event("$1", "@alice:hs", *content)));
  auto replay = (*again)->decrypt_room_event(room, room_event("$9", "@alice:hs", *content));
  ASSERT_FALSE(replay);
  EXPECT_EQ(replay.error().code, DecryptErrorCode::Replay);
  // The Olm session goes on where it was.
  auto msg = alice.machine->encrypt_to_device(*alice.machine->device("@bob:hs", "BOB"), "m.dummy",
                                              Value::empty_object());
  std::vector<RoomKeyInfo> none;
  // Alice goes on with her existing session, which the loaded machine can follow only if its Olm
  // state was restored too.
  auto out = (*again)->receive_to_device({to_device("@alice:hs", *msg)}, none);
  EXPECT_EQ(out[0].kind, ToDeviceKind::Decrypted) << out[0].error;
}

// A device the test drives itself through the Olm wrappers: to read what a machine sends, and
// to send what no machine would.
struct HandDevice {
  olm::Account account;
  std::string user, id;

  static HandDevice make(std::string user, std::string id) {
    auto a = olm::Account::create();
    EXPECT_TRUE(a);
    // One key is enough, since a hand-driven device takes part in a single session.
    EXPECT_TRUE(a->generate_one_time_keys(1));
    return HandDevice{std::move(*a), std::move(user), std::move(id)};
  }
  // Device keys naming `as_user` and `as_device` with its identity keys, signed by its account.
  Value keys(const std::string& as_user, const std::string& as_device) const {
    Value k =
        Value::object({{"user_id", as_user},
                       {"device_id", as_device},
                       {"algorithms", Value::array({kOlmAlgorithm, kMegolmAlgorithm})},
                       {"keys", Value::object({{"curve25519:" + as_device, account.curve25519()},
                                               {"ed25519:" + as_device, account.ed25519()}})}});
    // The signature covers the object before any signature is added. The names are free to be
    // false while the signature stays valid for this account's key, which is what the mismatch
    // cases need.
    add_signature(k, as_user, "ed25519:" + as_device, account.sign(*signing_bytes(k)));
    return k;
  }
  Value keys() const { return keys(user, id); }
};

TEST_F(MachineTest, EveryOlmMessageCarriesTheSendersSignedDeviceKeys) {
  HandDevice carol = HandDevice::make("@carol:hs", "CAROL");
  alice.machine->track_users({"@carol:hs"});
  alice.machine->receive_keys_query(
      {"@carol:hs"},
      Value::object({{"device_keys",
                      Value::object({{"@carol:hs", Value::object({{"CAROL", carol.keys()}})}})}}));
  // The value is kept in a local variable because otk on the next line refers into it.
  const Value otks = carol.account.one_time_keys();
  const auto& otk = otks.find("curve25519")->as_object()->front();
  Value signed_otk = Value::object({{"key", otk.value}});
  // Alice checks claimed one-time keys against the device's signing key, so a key made by hand has
  // to be signed like a real one.
  add_signature(signed_otk, "@carol:hs", "ed25519:CAROL",
                carol.account.sign(*signing_bytes(signed_otk)));
  alice.machine->receive_keys_claim(Value::object(
      {{"one_time_keys",
        Value::object(
            {{"@carol:hs", Value::object({{"CAROL", Value::object({{"signed_curve25519:" + otk.key,
                                                                    signed_otk}})}})}})}}));
  auto sent = alice.machine->encrypt_to_device(*alice.machine->device("@carol:hs", "CAROL"),
                                               "m.dummy", Value::empty_object());
  ASSERT_TRUE(sent) << sent.error().message;

  // The ciphertext holds one entry per receiving device, under that device's curve25519 key.
  const Value& mine = *sent->find("ciphertext")->find(carol.account.curve25519());
  std::string body = *mine.find("body")->as_string();
  // The first message carries what is needed to set up the receiving side, so the session is built
  // from the body and the same body is then decrypted.
  auto session = olm::Session::inbound(carol.account, alice.machine->curve25519_key(), body);
  ASSERT_TRUE(session) << session.error().message;
  auto text = session->decrypt(*mine.find("type")->as_u64(), body);
  ASSERT_TRUE(text) << text.error().message;
  auto plaintext = base::json::parse(*text);
  ASSERT_TRUE(plaintext);
  const Value* carried = plaintext->find("sender_device_keys");
  ASSERT_NE(carried, nullptr);
  // Exactly the keys the device uploads, and they verify by themselves.
  EXPECT_EQ(*carried, *alice.upload.find("device_keys"));
  // The signature is checked against the key of Alice's machine, so the receiver needs no other
  // message to verify the object.
  EXPECT_TRUE(verify_json(*carried, "@alice:hs", "ed25519:ALICE", alice.machine->ed25519_key()));
}

TEST_F(MachineTest, AReceiverKnowsANewDeviceFromTheKeysItsMessageCarries) {
  // Carol has not fetched Alice's device keys; Alice has Carol's.
  Peer carol = make_peer("@carol:hs", "CAROL");
  alice.machine->track_users({"@carol:hs"});
  alice.machine->receive_keys_query({"@carol:hs"}, query_answer({&carol}));
  alice.machine->receive_keys_claim(claim_answer(carol));
  auto sent = alice.machine->encrypt_to_device(*alice.machine->device("@carol:hs", "CAROL"),
                                               "m.dummy", Value::empty_object());
  ASSERT_TRUE(sent);
  std::vector<RoomKeyInfo> keys;
  auto out = carol.machine->receive_to_device({to_device("@alice:hs", *sent)}, keys);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, ToDeviceKind::Decrypted) << out[0].error;
  // Carol was never given Alice's device list, so the name can only come from the device keys
  // inside the message.
  EXPECT_EQ(out[0].sender_device, "ALICE");
}

TEST_F(MachineTest, CarriedDeviceKeysThatDoNotMatchTheMessageAreRefused) {
  // Eve is a new device of Alice's that Bob has not fetched; she seals by hand what she sends.
  HandDevice eve = HandDevice::make("@alice:hs", "EVE");
  // Same user and device id as eve but another account, so its keys are validly signed and still
  // belong to someone else.
  HandDevice other = HandDevice::make("@alice:hs", "EVE");
  const auto& bob_otk = bob.upload.find("one_time_keys")->as_object()->front().value;
  // One session serves all the cases. Each seal encrypts the next message on it, so none fails for
  // being sent twice.
  auto session = olm::Session::outbound(eve.account, bob.machine->curve25519_key(),
                                        *bob_otk.find("key")->as_string());
  ASSERT_TRUE(session);
  auto seal = [&](Value plaintext) {
    auto msg = session->encrypt(plaintext.to_string());
    EXPECT_TRUE(msg);
    return to_device(
        "@alice:hs",
        Value::object(
            {{"algorithm", kOlmAlgorithm},
             {"sender_key", eve.account.curve25519()},
             {"ciphertext",
              Value::object({{bob.machine->curve25519_key(),
                              Value::object({{"type", msg->type}, {"body", msg->body}})}})}}));
  };
  // Fills in all fields correctly except the two under test, so a refusal can only be due to the
  // carried keys or the named signing key.
  auto plaintext = [&](std::optional<Value> carried, std::string signing_key) {
    Value p = Value::object(
        {{"type", "m.dummy"},
         {"content", Value::empty_object()},
         {"sender", "@alice:hs"},
         {"sender_device", "EVE"},
         {"keys", Value::object({{"ed25519", signing_key}})},
         {"recipient", "@bob:hs"},
         {"recipient_keys", Value::object({{"ed25519", bob.machine->ed25519_key()}})}});
    if (carried) p.set("sender_device_keys", std::move(*carried));
    return p;
  };
  Value altered = eve.keys();
  // Set after signing, so the old signature no longer fits the object.
  altered.set("algorithms", Value::array({kMegolmAlgorithm}));
  struct Case {
    const char* what;
    std::optional<Value> carried;
    std::string signing_key;
    bool accepted;
    // The device the result should name. It stays empty for refused messages, and also for the
    // accepted one that carries no keys, as Bob then cannot tell which device sent it.
    std::optional<std::string> device;
  };
  const std::string eve_ed = eve.account.ed25519();
  // The first two cases are accepted and the rest refused, each for one mismatch. The second runs
  // after the first on the same Bob and still expects no device, so keys carried by one message do
  // not make the device known for the next. ALICE is a special case: Bob already holds other keys
  // under that id.
  const std::vector<Case> cases = {
      {"the device's own keys", eve.keys(), eve_ed, true, "EVE"},
      {"none (an older sender)", std::nullopt, eve_ed, true, std::nullopt},
      {"changed after signing", altered, eve_ed, false, std::nullopt},
      {"for another user", eve.keys("@mallory:hs", "EVE"), eve_ed, false, std::nullopt},
      {"of another device under its id", other.keys(), eve_ed, false, std::nullopt},
      {"under another device id", eve.keys("@alice:hs", "OTHER"), eve_ed, false, std::nullopt},
      {"under the id of a known device", eve.keys("@alice:hs", "ALICE"), eve_ed, false,
       std::nullopt},
      {"with another signing key named", eve.keys(), alice.machine->ed25519_key(), false,
       std::nullopt},
      {"not an object", Value("keys"), eve_ed, false, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<RoomKeyInfo> keys;
    auto out = bob.machine->receive_to_device({seal(plaintext(c.carried, c.signing_key))}, keys);
    ASSERT_EQ(out.size(), 1u) << c.what;
    // A refused message is Invalid and not Undecryptable: it did open, but what it says about its
    // sender does not hold together.
    EXPECT_EQ(out[0].kind, c.accepted ? ToDeviceKind::Decrypted : ToDeviceKind::Invalid)
        << c.what << ": " << out[0].error;
    if (c.accepted) {
      EXPECT_EQ(out[0].sender_device, c.device) << c.what;
    }
  }
}

TEST_F(MachineTest, BackupExportAndImport) {
  std::vector<RoomKeyInfo> keys;
  share(room, keys);
  // Encrypted under the session that is backed up below, so the new device can read it only if the
  // import works.
  auto content =
      alice.machine->encrypt_room_event(room, "m.room.message", Value::object({{"body", "saved"}}));
  auto sessions = bob.machine->sessions_to_back_up(100);
  ASSERT_EQ(sessions.size(), 1u);
  auto key = BackupKey::generate();
  // The session is exported as JSON text, encrypted to the backup's public key, and can be read
  // again only with the private key.
  auto enc = encrypt_for_backup(key->public_key(), sessions[0].session_data.to_string());
  ASSERT_TRUE(enc);
  bob.machine->mark_backed_up(sessions);
  // Marking takes the session off the list; otherwise each run would upload it again.
  EXPECT_TRUE(bob.machine->sessions_to_back_up(100).empty());

  // A second device of Bob's that was never sent the room key, so the import is its only source.
  auto fresh = OlmMachine::create("@bob:hs", "BOB2", "k");
  auto plain = key->decrypt(*enc);
  ASSERT_TRUE(plain);
  auto imported =
      (*fresh)->import_backup_session(room, sessions[0].session_id, *base::json::parse(*plain));
  ASSERT_TRUE(imported);
  auto dec = (*fresh)->decrypt_room_event(room, room_event("$1", "@alice:hs", *content));
  ASSERT_TRUE(dec) << dec.error().message;
  EXPECT_EQ(dec->event.content_str("body"), "saved");
  // The key came from the backup and not from Alice's device, so the text can be read but its
  // sender is not vouched for.
  EXPECT_FALSE(dec->authenticated);
  // The same session again is not news.
  EXPECT_FALSE(
      (*fresh)->import_backup_session(room, sessions[0].session_id, *base::json::parse(*plain)));
}

}  // namespace
}  // namespace mxc::crypto

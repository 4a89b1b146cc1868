/*
 * Checks how the homeserver stores end-to-end encryption keys and hands them out, through requests
 * made as Alice and Bob. Keys one user uploads are queried and claimed by the other, and sync is
 * read to see the counts and device changes that follow. A second group writes room key backups
 * and checks which version and which copy of a key is kept. The last test ends a server and starts
 * another on the same data folder, to see that the keys and the backup are still there.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "client.hpp"

namespace testkit::hs_test {
namespace {

// The key names must carry the device's ID: a device D1 gives "curve25519:D1" and "ed25519:D1".
// The values are short fixed strings and there are no signatures, since these tests look at how
// keys are kept and given out and not at cryptography.
Value device_keys(const HomeserverUser& u) {
  return Value::object({{"user_id", u.user_id},
                        {"device_id", u.device_id},
                        {"algorithms", Value::array({"m.olm.v1.curve25519-aes-sha2"})},
                        {"keys", Value::object({{"curve25519:" + u.device_id, "C"},
                                                {"ed25519:" + u.device_id, "E"}})}});
}

// The steps build on one upload: two one-time keys and a fallback key go in, the refused uploads
// between must add nothing, and the claims then use the keys up.
TEST_F(HomeserverTest, KeysUploadQueryClaimAndCounts) {
  Reply up =
      bob->post(kC + "/keys/upload",
                Value::object({{"device_keys", device_keys(bob_user)},
                               {"one_time_keys", Value::object({{"signed_curve25519:A", "k1"},
                                                                {"signed_curve25519:B", "k2"}})},
                               {"fallback_keys", Value::object({{"signed_curve25519:F", "fb"}})}}));
  ASSERT_EQ(up.status, 200) << up.body;
  // The fallback key is not counted, so the number is 2 and not 3.
  EXPECT_EQ(*up.json.find("one_time_key_counts")->find("signed_curve25519")->as_u64(), 2u);

  // A key id is never given to another key; the same key again is fine.
  Reply clash = bob->post(
      kC + "/keys/upload",
      Value::object({{"one_time_keys", Value::object({{"signed_curve25519:A", "other"}})}}));
  EXPECT_EQ(clash.status, 400);
  EXPECT_EQ(
      bob->post(kC + "/keys/upload",
                Value::object({{"one_time_keys", Value::object({{"signed_curve25519:A", "k1"}})}}))
          .status,
      200);
  // Device keys of another device are refused.
  Value foreign = device_keys(alice_user);
  // Bob's token sends keys that name Alice's user and device, so the content does not match the
  // session.
  EXPECT_EQ(bob->post(kC + "/keys/upload", Value::object({{"device_keys", foreign}})).status, 400);

  // An empty device list asks for all of the user's devices.
  Reply q = alice->post(
      kC + "/keys/query",
      Value::object({{"device_keys", Value::object({{bob_user.user_id, Value::array({})}})}}));
  ASSERT_EQ(q.status, 200);
  EXPECT_NE(q.json.find("device_keys")->find(bob_user.user_id)->find(bob_user.device_id), nullptr);

  // A claim names an algorithm and not a key ID, so the server picks the key and the same body can
  // be sent again and again.
  Value claim = Value::object(
      {{"one_time_keys",
        Value::object(
            {{bob_user.user_id, Value::object({{bob_user.device_id, "signed_curve25519"}})}})}});
  std::vector<std::string> got;
  for (int i = 0; i < 4; ++i) {
    Reply c = alice->post(kC + "/keys/claim", claim);
    ASSERT_EQ(c.status, 200);
    const Value* keys =
        c.json.find("one_time_keys")->find(bob_user.user_id)->find(bob_user.device_id);
    ASSERT_NE(keys, nullptr);
    // The ID of the key is the member's name, so the first member tells which key was given.
    got.push_back(keys->as_object()->front().key);
  }
  // Each one-time key once, then the fallback key, which stays.
  EXPECT_EQ(got, (std::vector<std::string>{"signed_curve25519:A", "signed_curve25519:B",
                                           "signed_curve25519:F", "signed_curve25519:F"}));
  Reply s = sync(*bob);
  // With both one-time keys used up, the algorithm is missing from the counts instead of standing
  // at 0. The fallback key has been given out as well, so no unused type is left.
  EXPECT_EQ(s.json.find("device_one_time_keys_count")->find("signed_curve25519"), nullptr);
  EXPECT_TRUE(s.json.find("device_unused_fallback_key_types")->as_array()->empty());
}

TEST_F(HomeserverTest, DeviceListChangesReachUsersWhoShareARoom) {
  // The room itself is not needed later. Being in it together is what makes Bob's devices matter
  // to Alice.
  shared_room();
  Reply first = sync(*alice);
  // The token is taken after both have joined, so the only change behind it is Bob's upload.
  std::string since = first.str("next_batch");
  ASSERT_EQ(bob->post(kC + "/keys/upload", Value::object({{"device_keys", device_keys(bob_user)}}))
                .status,
            200);
  Reply next = sync(*alice, since);
  auto changed = next.json.find("device_lists")->find("changed")->as_array();
  ASSERT_EQ(changed->size(), 1u);
  EXPECT_EQ(*(*changed)[0].as_string(), bob_user.user_id);
  // Asks for the same stretch of time directly, between the two sync tokens, and must find the
  // same single user. Tokens that cannot be read give 400 instead of an empty list.
  Reply changes = alice->get(kC + "/keys/changes?from=" + since + "&to=" + next.str("next_batch"));
  ASSERT_EQ(changes.status, 200);
  EXPECT_EQ(changes.json.find("changed")->as_array()->size(), 1u);
  EXPECT_EQ(alice->get(kC + "/keys/changes?from=x&to=y").status, 400);
}

// Follows one backup from none at all, through a version that is replaced, to the rules for
// writing keys into the current one.
TEST_F(HomeserverTest, RoomKeyBackupVersionsAndKeys) {
  Value version = Value::object({{"algorithm", "m.megolm_backup.v1.curve25519-aes-sha2"},
                                 {"auth_data", Value::object({{"public_key", "P"}})}});
  EXPECT_EQ(alice->get(kC + "/room_keys/version").status, 404);
  Reply v1 = alice->post(kC + "/room_keys/version", version);
  ASSERT_EQ(v1.status, 200);
  // The same body makes a second version, and from then on the first is no longer current.
  Reply v2 = alice->post(kC + "/room_keys/version", version);
  // The ciphertext repeats the index, so key(5) holds "5" and the copies differ in their content
  // too.
  auto key = [](std::uint64_t first) {
    return Value::object(
        {{"first_message_index", first},
         {"forwarded_count", 0},
         {"is_verified", false},
         {"session_data", Value::object({{"ciphertext", std::to_string(first)}})}});
  };
  std::string room = encode("!r:localhost");
  // Only the current version takes writes.
  Reply old =
      alice->put(kC + "/room_keys/keys/" + room + "/S?version=" + v1.str("version"), key(5));
  EXPECT_EQ(old.status, 403);
  EXPECT_EQ(old.errcode(), "M_WRONG_ROOM_KEYS_VERSION");
  std::string at = "?version=" + v2.str("version");
  ASSERT_EQ(alice->put(kC + "/room_keys/keys/" + room + "/S" + at, key(5)).status, 200);
  // A key with a later first index does not replace one with an earlier.
  ASSERT_EQ(alice->put(kC + "/room_keys/keys/" + room + "/S" + at, key(9)).status, 200);
  // The writes come with first index 5, 9 and 2. The 5 is stored, the 9 leaves it in place, and
  // the 2 replaces it because it can decrypt from an earlier message on. All are answered with
  // 200, so a client cannot tell from the status whether its copy was kept.
  ASSERT_EQ(alice->put(kC + "/room_keys/keys/" + room + "/S" + at, key(2)).status, 200);
  Reply got = alice->get(kC + "/room_keys/keys" + at);
  ASSERT_EQ(got.status, 200);
  // The room ID is percent-encoded in the request path but stands plain as a name in the answer.
  const Value* s = got.json.find("rooms")->find("!r:localhost")->find("sessions")->find("S");
  EXPECT_EQ(*s->find("first_message_index")->as_u64(), 2u);
  // A body without the fields of a session key is refused, and the stored key stays as it was.
  EXPECT_EQ(
      alice->put(kC + "/room_keys/keys/" + room + "/S" + at, Value::object({{"x", 1}})).status,
      400);
  Reply info = alice->get(kC + "/room_keys/version");
  EXPECT_EQ(info.str("version"), v2.str("version"));
  // The count is of stored sessions and not of writes: three accepted writes to session S still
  // give 1.
  EXPECT_EQ(*info.json.find("count")->as_u64(), 1u);
  // Bob sees none of it.
  EXPECT_EQ(bob->get(kC + "/room_keys/version").status, 404);
}

// Leaves the one-time key unclaimed before the first server ends, so that claiming it from the
// second shows that it was kept and not given out meanwhile.
TEST(HomeserverKeysPersistence, KeysAndBackupsOutliveTheServer) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tovra-hs-keys-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  HomeserverOptions options;
  options.data_dir = dir;
  // Declared outside the block because the user's ID, device and token are needed after the first
  // server is gone.
  HomeserverUser bob;
  {
    auto s = Homeserver::start(options);
    ASSERT_TRUE(s) << s.error();
    auto b = (*s)->register_user("bob", "pw");
    ASSERT_TRUE(b);
    bob = *b;
    Client c((*s)->port(), bob.access_token);
    ASSERT_EQ(
        c.post(kC + "/keys/upload",
               Value::object({{"device_keys", device_keys(bob)},
                              {"one_time_keys", Value::object({{"signed_curve25519:A", "k1"}})}}))
            .status,
        200);
    ASSERT_EQ(c.post(kC + "/room_keys/version",
                     Value::object({{"algorithm", "m.megolm_backup.v1.curve25519-aes-sha2"},
                                    {"auth_data", Value::object({{"public_key", "P"}})}}))
                  .status,
              200);
  }
  auto s = Homeserver::start(options);
  ASSERT_TRUE(s) << s.error();
  // Bob does not log in again: his old token has to work on the new server.
  Client c((*s)->port(), bob.access_token);
  Reply q =
      c.post(kC + "/keys/query",
             Value::object({{"device_keys", Value::object({{bob.user_id, Value::array({})}})}}));
  EXPECT_NE(q.json.find("device_keys")->find(bob.user_id)->find(bob.device_id), nullptr) << q.body;
  Reply claim = c.post(
      kC + "/keys/claim",
      Value::object({{"one_time_keys",
                      Value::object({{bob.user_id,
                                      Value::object({{bob.device_id, "signed_curve25519"}})}})}}));
  EXPECT_NE(claim.json.find("one_time_keys")
                ->find(bob.user_id)
                ->find(bob.device_id)
                ->find("signed_curve25519:A"),
            nullptr)
      << claim.body;
  // The first version made for this user was "1", and it must keep that name after the restart.
  EXPECT_EQ(c.get(kC + "/room_keys/version").str("version"), "1");
  s->reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace testkit::hs_test

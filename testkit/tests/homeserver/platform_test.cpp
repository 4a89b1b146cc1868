// The platform routes beside the Matrix API: the contacts directory and its long poll, and a
// bridge's authorisation of a workspace for a room.

#include "client.hpp"

namespace testkit::hs_test {
namespace {

TEST_F(HomeserverTest, TheContactsDirectoryIsHeldUntilItChanges) {
  Reply listed = alice->get("/orvanet/v1/contacts");
  ASSERT_EQ(listed.status, 200) << listed.body;
  ASSERT_EQ(listed.json.find("contacts")->as_array()->size(), 1u);
  const std::string version = listed.str("version");
  ASSERT_FALSE(version.empty());

  // The version from the first answer serves as the cursor. Nothing has changed since it, so the
  // poll runs out its short timeout and ends in 204 with no body, which a client must read as
  // "keep what you have".
  Reply same = alice->get("/orvanet/v1/contacts?timeout=20&since=" + encode(version));
  EXPECT_EQ(same.status, 204);
  EXPECT_TRUE(same.body.empty());
  EXPECT_EQ(alice->get("/orvanet/v1/contacts?timeout=soon").status, 400);

  // Carol is registered before the poll is sent, so the version in `since` is already out of date
  // when the request arrives. The answer carries the whole new list, grown from one entry to two,
  // and a new version to poll with next.
  ASSERT_TRUE(server->register_user("carol", "carol-password", "Carol"));
  Reply changed = alice->get("/orvanet/v1/contacts?timeout=20000&since=" + encode(version));
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_NE(changed.str("version"), version);
  EXPECT_EQ(changed.json.find("contacts")->as_array()->size(), 2u);
}

TEST_F(HomeserverTest, OnlyAJoinedMemberAuthorisesAWorkspaceForARoom) {
  std::string room = shared_room();
  const std::string path = "/acme/workspaces/w1/authorized-rooms/" + encode(room);
  EXPECT_EQ(alice->put(path + "?source_type=tunnel", Value::empty_object()).status, 200);
  EXPECT_EQ(alice->del(path).status, 200);

  // Alice alone is in this new room, so Bob's refusal comes from his missing membership. A room id
  // that does not exist answers M_NOT_FOUND instead.
  Reply created = alice->post(kC + "/createRoom", Value::empty_object());
  ASSERT_EQ(created.status, 200);
  Reply outsider =
      bob->put("/acme/workspaces/w1/authorized-rooms/" + encode(created.str("room_id")),
               Value::empty_object());
  EXPECT_EQ(outsider.status, 403);
  EXPECT_EQ(outsider.errcode(), "M_FORBIDDEN");
  EXPECT_EQ(alice
                ->put("/acme/workspaces/w1/authorized-rooms/" + encode("!none:localhost"),
                      Value::empty_object())
                .errcode(),
            "M_NOT_FOUND");
  // This client is built without an access token and repeats the path that worked for Alice, so
  // only the missing login can explain the 401.
  Client anonymous(server->port());
  EXPECT_EQ(anonymous.put(path, Value::empty_object()).status, 401);
}

}  // namespace
}  // namespace testkit::hs_test

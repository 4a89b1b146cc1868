// The model as a whole: keys, the own user, removing a room, and the member cache.
#include <gtest/gtest.h>

#include "builders.hpp"

namespace matrix_core::store {
namespace {

// The second key uses the room id as its thread root, to show that a main timeline is not simply a
// thread whose root equals the room id.
TEST(TimelineKeyTest, MainAndThreadOfOneRoomAreDifferentKeys) {
  std::unordered_map<TimelineKey, int, TimelineKeyHash> map;
  map[TimelineKey::main("!r:x")] = 1;
  map[TimelineKey::thread("!r:x", "!r:x")] = 2;
  map[TimelineKey::thread("!r:x", "$t")] = 3;
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at(TimelineKey::main("!r:x")), 1);
  EXPECT_EQ(TimelineKey::thread("!r:x", "$t").room_id(), "!r:x");
}

// Fills each per-room store for "!r:x" before removing it, so a store that remove_room misses
// shows up as a failed check. A new per-room store in the model should be filled and checked here
// too.
TEST(ReadModelTest, RemoveRoomForgetsTheRoomButKeepsPendingReadsAndInvitationSets) {
  ReadModel model;
  model.set_own_user_id("@a:x");
  model.set_own_user_id("@b:x");
  EXPECT_EQ(model.own_user_id, "@b:x");

  RoomSummary s = testing::room("!r:x");
  // The room's own avatar and a member's avatar give both avatar source maps something to lose.
  // "!other:x" has neither, which is why the maps can be expected to be entirely empty afterwards.
  s.avatar_url = "mxc://x/a";
  s.avatar_members = {{"@m:x", std::nullopt, "mxc://x/m"}};
  model.set_rooms({s, testing::room("!other:x")});
  model.set_timeline_items("!r:x", {testing::item(testing::message("$1", 1))});
  model.set_thread_timeline("!r:x", "$t", {testing::message("$2", 2)});
  model.set_threads("!r:x", {testing::thread("!r:x", "$t")});
  model.update_current_agent_turn(TimelineKey::thread("!r:x", "$t"), AgentTurnStatus::Completed,
                                  std::nullopt, 1);
  model.update_agent_turn_unread(TimelineKey::main("!r:x"), AgentTurnStatus::Completed, 1);
  model.apply_unread_mentions("!r:x", {testing::marker("!r:x", "$m", 1)});
  RoomMember m;
  m.room_id = "!r:x";
  m.user_id = "@m:x";
  model.upsert_member(m);
  model.begin_pending_read(TimelineKey::main("!r:x"), "$1");
  model.mark_invitation_unavailable("!r:x");

  model.remove_room("!r:x");
  EXPECT_FALSE(model.get_room("!r:x"));
  EXPECT_TRUE(model.get_room("!other:x"));
  EXPECT_FALSE(model.has_main_timeline("!r:x"));
  EXPECT_FALSE(model.has_thread_timeline("!r:x", "$t"));
  EXPECT_TRUE(model.get_threads("!r:x").empty());
  EXPECT_TRUE(model.agent_turns.empty());
  EXPECT_TRUE(model.unread_agent_turns.empty());
  EXPECT_TRUE(model.unread_mention_markers().empty());
  EXPECT_TRUE(model.get_members("!r:x").empty());
  EXPECT_TRUE(model.room_avatar_sources.empty());
  EXPECT_TRUE(model.member_avatar_sources.empty());
  EXPECT_TRUE(model.pending_reads.contains(TimelineKey::main("!r:x")));
  EXPECT_TRUE(model.unavailable_invitations.contains("!r:x"));

  model.remove_room("!never:x");  // nothing to forget
}

// The comparison behind set_members ignores order but not content, and a member listed twice is
// stored once.
TEST(MemberCacheTest, MembersAreKeptPerUserAndListedByLowerCasedName) {
  ReadModel model;
  EXPECT_TRUE(model.get_members("!r:x").empty());
  // The default room differs from the one passed to set_members, so the checks prove that the
  // argument, not the record's own room, decides where a member is stored.
  auto member = [](std::string user, std::optional<std::string> name,
                   std::string room = "!elsewhere:x", std::string membership = "join") {
    RoomMember m;
    m.room_id = std::move(room);
    m.user_id = std::move(user);
    m.display_name = std::move(name);
    m.membership = std::move(membership);
    return m;
  };
  EXPECT_TRUE(model.set_members(
      "!r:x", {member("@z:x", "Bob"), member("@carol:x", std::nullopt), member("@y:x", "alice"),
               member("@x:x", "Alice"), member("@z:x", "Bob")}));
  // The same members in another order change nothing; a changed membership does.
  EXPECT_FALSE(model.set_members("!r:x", {member("@x:x", "Alice"), member("@y:x", "alice"),
                                          member("@carol:x", std::nullopt), member("@z:x", "Bob")}));
  EXPECT_TRUE(model.set_members(
      "!r:x", {member("@x:x", "Alice"), member("@y:x", "alice"),
               member("@carol:x", std::nullopt, "!elsewhere:x", "invite"), member("@z:x", "Bob")}));
  // Puts the membership back to "join", again a change, so that the listing below starts from four
  // joined members.
  EXPECT_TRUE(model.set_members("!r:x", {member("@x:x", "Alice"), member("@y:x", "alice"),
                                         member("@carol:x", std::nullopt), member("@z:x", "Bob")}));
  std::vector<std::string> users;
  for (const auto& m : model.get_members("!r:x")) users.push_back(m.user_id);
  // The sort keys are "@carol:x", "alice", "alice" and "bob". "@" sorts before the letters, so the
  // nameless member comes first, and the two equal names fall back to "@x:x" before "@y:x".
  EXPECT_EQ(users, (std::vector<std::string>{"@carol:x", "@x:x", "@y:x", "@z:x"}))
      << "the room key is the given room; the user id stands in for a missing name; names "
         "lower-cased, ties by user id";

  EXPECT_TRUE(model.remove_member("!r:x", "@carol:x"));
  EXPECT_FALSE(model.remove_member("!r:x", "@carol:x"));
  EXPECT_FALSE(model.remove_member("!none:x", "@carol:x"));
  // An empty list still leaves an entry for the room, so a list loaded with nobody in it can be
  // told from one never loaded, although get_members returns empty for both.
  model.set_members("!r:x", {});
  EXPECT_TRUE(model.members.contains("!r:x"));
  EXPECT_TRUE(model.get_members("!r:x").empty());

  // An upsert needs no loaded list: the first call creates the room's entry, and the second
  // replaces the record of the same user instead of adding another.
  model.upsert_member(member("@a:x", std::nullopt, "!new:x", "invite"));
  model.upsert_member(member("@a:x", std::nullopt, "!new:x", "join"));
  ASSERT_EQ(model.get_members("!new:x").size(), 1u);
  EXPECT_EQ(model.get_members("!new:x")[0].membership, "join");
}

}  // namespace
}  // namespace matrix_core::store

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/sqlite/sqlite.hpp"
#include "mxc/base/base_client.hpp"

namespace mxc {
namespace {

constexpr std::string_view kMe = "@me:x";

std::string member(std::string_view user, std::string_view membership, std::string_view name = "",
                   std::string_view sender = "") {
  std::string content = "{\"membership\":\"" + std::string(membership) + "\"";
  if (!name.empty()) content += ",\"displayname\":\"" + std::string(name) + "\"";
  content += "}";
  return "{\"type\":\"m.room.member\",\"state_key\":\"" + std::string(user) + "\",\"sender\":\"" +
         std::string(sender.empty() ? user : sender) + "\",\"event_id\":\"$m" +
         std::string(user.substr(1, 3)) + "\",\"origin_server_ts\":1,\"content\":" + content + "}";
}

class SyncApply : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::shared_ptr<store::StateStore>(std::move(*store::StateStore::open_in_memory()));
    base_ = std::make_unique<BaseClient>(store_, std::string(kMe));
  }
  SyncChanges apply(const std::string& json) {
    auto resp = parse_sync_response(json);
    EXPECT_TRUE(resp) << resp.error().message;
    auto ch = base_->receive_sync_response(*resp);
    EXPECT_TRUE(ch) << ch.error().message;
    return *ch;
  }
  std::shared_ptr<store::StateStore> store_;
  std::unique_ptr<BaseClient> base_;
};

TEST_F(SyncApply, JoinedRoomStateCountsAndTokenAreStoredTogether) {
  auto ch = apply(R"({"next_batch":"s1","rooms":{"join":{"!r:x":{
    "summary":{"m.heroes":["@bob:x"],"m.joined_member_count":2,"m.invited_member_count":0},
    "state":{"events":[
      {"type":"m.room.create","state_key":"","sender":"@me:x","content":{"room_version":"12"}},
      {"type":"m.room.topic","state_key":"","sender":"@me:x","content":{"topic":"Plans"}},
      {"type":"m.room.encryption","state_key":"","sender":"@me:x",
       "content":{"algorithm":"m.megolm.v1.aes-sha2"}},)" +
                  member("@bob:x", "join", "Bob") + "," + member("@me:x", "join", "Me") + R"(]},
    "timeline":{"events":[{"type":"m.room.message","sender":"@bob:x","event_id":"$1",
      "origin_server_ts":42,"content":{"body":"hi"}}],"limited":true,"prev_batch":"p0"},
    "ephemeral":{"events":[{"type":"m.receipt","content":{"$1":{"m.read":{
      "@me:x":{"ts":7,"thread_id":"main"},"@bob:x":{"ts":8}}}}}]},
    "unread_notifications":{"notification_count":3,"highlight_count":1},
    "unread_thread_notifications":{"$root":{"notification_count":2,"highlight_count":0}}
  }}}})");
  ASSERT_EQ(ch.joined, std::vector<std::string>{"!r:x"});
  auto info = base_->room("!r:x");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->display_name.text, "Bob");
  EXPECT_EQ(info->topic, "Plans");
  EXPECT_TRUE(info->is_encrypted());
  EXPECT_EQ(info->joined_members, 2u);
  EXPECT_EQ(info->unread.notification_count, 3u);
  EXPECT_EQ(info->unread.highlight_count, 1u);
  EXPECT_EQ(info->thread_unread.at("$root").notification_count, 2u);
  EXPECT_EQ(info->prev_batch, "p0");
  EXPECT_EQ(info->own_receipt("m.read", "main")->event_id, "$1");
  EXPECT_FALSE(info->own_receipt("m.read", ""));
  EXPECT_EQ(info->power_levels_view().user_level("@me:x"), PowerLevels::kCreatorLevel);
  EXPECT_EQ(*store_->sync_token(), "s1");
  EXPECT_TRUE(*store_->member("!r:x", "@bob:x"));
  EXPECT_EQ(store_->members("!r:x", {"join"})->size(), 2u);
  EXPECT_TRUE(*store_->receipt({"!r:x", "m.read", "", "@bob:x"}));

  // A new BaseClient on the same store sees the same room.
  BaseClient again(store_, std::string(kMe));
  ASSERT_TRUE(again.load());
  EXPECT_EQ(again.room("!r:x")->display_name.text, "Bob");
}

TEST_F(SyncApply, WithoutSummaryHeroesAndCountsComeFromMembersAndNamesAreDisambiguated) {
  apply(R"({"next_batch":"s1","rooms":{"join":{"!r:x":{"state":{"events":[)" +
        member("@me:x", "join") + "," + member("@a:x", "join", "Sam") + "," +
        member("@b:x", "join", "Sam") + "," + member("@c:x", "invite", "Cy") + "," +
        member("@d:x", "leave", "Dee") + "]}}}}}");
  auto info = base_->room("!r:x");
  EXPECT_EQ(info->joined_members, 3u);
  EXPECT_EQ(info->invited_members, 1u);
  EXPECT_EQ(info->display_name.text, "Sam (@a:x), Sam (@b:x) and Cy");

  // @b leaves: the clash is gone and the count follows.
  apply(R"({"next_batch":"s2","rooms":{"join":{"!r:x":{"timeline":{"events":[)" +
        member("@b:x", "leave", "Sam") + "]}}}}}");
  info = base_->room("!r:x");
  EXPECT_EQ(info->joined_members, 2u);
  EXPECT_EQ(info->display_name.text, "Sam and Cy");
}

TEST_F(SyncApply, AloneInARoomGivesEmptyRoomWas) {
  apply(R"({"next_batch":"s1","rooms":{"join":{"!r:x":{
    "summary":{"m.heroes":["@bob:x"],"m.joined_member_count":1,"m.invited_member_count":0},
    "state":{"events":[)" +
        member("@bob:x", "leave", "Bob") + "]}}}}}");
  EXPECT_EQ(base_->room("!r:x")->display_name.text, "Empty Room (was Bob)");
}

TEST_F(SyncApply, InviteKeepsInviterAndReasonAndJoiningClearsStrippedState) {
  apply(R"({"next_batch":"s1","rooms":{"invite":{"!i:x":{"invite_state":{"events":[
    {"type":"m.room.name","state_key":"","sender":"@bob:x","content":{"name":"Secret"}},
    {"type":"m.room.member","state_key":"@me:x","sender":"@bob:x",
     "content":{"membership":"invite","reason":"join us"}}]}}}}})");
  auto info = base_->room("!i:x");
  EXPECT_EQ(info->state, RoomState::Invited);
  EXPECT_EQ(info->inviter, "@bob:x");
  EXPECT_EQ(info->invite_reason, "join us");
  EXPECT_EQ(info->display_name.text, "Secret");
  EXPECT_TRUE(*store_->stripped_state_event("!i:x", "m.room.name", ""));

  apply(R"({"next_batch":"s2","rooms":{"join":{"!i:x":{"state":{"events":[)" +
        member("@me:x", "join") + "]}}}}}");
  info = base_->room("!i:x");
  EXPECT_EQ(info->state, RoomState::Joined);
  EXPECT_FALSE(info->inviter);
  EXPECT_FALSE(*store_->stripped_state_event("!i:x", "m.room.name", ""));
}

TEST_F(SyncApply, MDirectAndPushRulesReachRoomsNotInTheResponse) {
  apply(R"({"next_batch":"s1","rooms":{"join":{"!d:x":{},"!o:x":{}}}})");
  auto ch = apply(R"({"next_batch":"s2","account_data":{"events":[
    {"type":"m.direct","content":{"@bob:x":["!d:x"]}},
    {"type":"m.push_rules","content":{"global":{"override":[
      {"rule_id":"!o:x","enabled":true,"actions":[]}]}}}]}})");
  EXPECT_EQ(ch.rooms.size(), 2u);
  EXPECT_EQ(base_->room("!d:x")->direct_targets, std::vector<std::string>{"@bob:x"});
  EXPECT_TRUE(base_->room("!d:x")->is_direct());
  EXPECT_FALSE(base_->room("!o:x")->is_direct());
  EXPECT_EQ(base_->room("!o:x")->notification_mode, RoomNotificationMode::Mute);
  EXPECT_TRUE(*store_->global_account_data("m.direct"));

  // Unmarking: a new m.direct without the room.
  apply(R"({"next_batch":"s3","account_data":{"events":[{"type":"m.direct","content":{}}]}})");
  EXPECT_FALSE(base_->room("!d:x")->is_direct());
}

TEST_F(SyncApply, OtherUsersTimelineEventsRaiseNotificationsByTheAccountsPushRules) {
  auto msg = [](std::string_view id, std::string_view sender, std::string_view body) {
    return "{\"type\":\"m.room.message\",\"sender\":\"" + std::string(sender) +
           "\",\"event_id\":\"" + std::string(id) +
           "\",\"origin_server_ts\":5,\"content\":{\"msgtype\":\"m.text\",\"body\":\"" +
           std::string(body) + "\"}}";
  };
  // No m.push_rules yet: the default rules apply; a one-to-one room sounds.
  auto ch = apply(R"({"next_batch":"s1","rooms":{"join":{"!r:x":{
    "summary":{"m.joined_member_count":2},
    "state":{"events":[)" +
                  member("@me:x", "join", "Me") + "," + member("@bob:x", "join") +
                  R"(]},"timeline":{"events":[)" + msg("$a", "@bob:x", "hi") + "," +
                  msg("$b", "@me:x", "mine") + "]}}}}}");
  ASSERT_EQ(ch.notifications.size(), 1u);
  EXPECT_EQ(ch.notifications[0].room_id, "!r:x");
  EXPECT_EQ(ch.notifications[0].event.event_id(), "$a");
  EXPECT_EQ(ch.notifications[0].actions.rule_id, ".m.rule.room_one_to_one");
  EXPECT_EQ(ch.notifications[0].actions.sound, "default");

  // The account's rules, once synced, replace the defaults: the room is muted, and a keyword
  // highlights elsewhere.
  ch = apply(R"({"next_batch":"s2","account_data":{"events":[{"type":"m.push_rules","content":{
    "global":{"override":[],"underride":[],"sender":[],
      "content":[{"rule_id":"k","enabled":true,"default":false,"pattern":"deploy",
                  "actions":["notify",{"set_tweak":"highlight"}]}],
      "room":[{"rule_id":"!r:x","enabled":true,"default":false,"actions":[]}]}}}]},
    "rooms":{"join":{"!r:x":{"timeline":{"events":[)" +
             msg("$c", "@bob:x", "hello") + R"(]}},"!s:x":{"timeline":{"events":[)" +
             msg("$d", "@bob:x", "deploy now") + "]}}}}}");
  ASSERT_EQ(ch.notifications.size(), 1u);
  EXPECT_EQ(ch.notifications[0].event.event_id(), "$d");
  EXPECT_TRUE(ch.notifications[0].actions.highlight);
  // And they are kept: the next response is judged by the stored rules.
  ch = apply(R"({"next_batch":"s3","rooms":{"join":{"!r:x":{"timeline":{"events":[)" +
             msg("$e", "@bob:x", "deploy") + "]}}}}}");
  ASSERT_EQ(ch.notifications.size(), 1u);
  EXPECT_EQ(ch.notifications[0].actions.rule_id, "k");
}

TEST_F(SyncApply, LeavingWithABanIsBanned) {
  apply(R"({"next_batch":"s1","rooms":{"join":{"!r:x":{}}}})");
  apply(R"({"next_batch":"s2","rooms":{"leave":{"!r:x":{"timeline":{"events":[)" +
        member("@me:x", "ban", "", "@bob:x") + "]}}}}}");
  EXPECT_EQ(base_->room("!r:x")->state, RoomState::Banned);
}

TEST_F(SyncApply, AFailedStoreWriteLeavesMemoryAndTokenUnchanged) {
  auto dir = std::filesystem::temp_directory_path() / ("mxc-apply-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto store = std::shared_ptr<store::StateStore>(
      std::move(*store::StateStore::open(dir / "state.sqlite3", store::NoSecret{})));
  BaseClient base(store, std::string(kMe));
  ASSERT_TRUE(base.receive_sync_response(
      *parse_sync_response(R"({"next_batch":"s1","rooms":{"join":{"!r:x":{}}}})")));
  // A second connection holds the write lock, so the next write fails.
  auto other = base::sqlite::Database::open(dir / "state.sqlite3", {.busy_timeout_ms = 0});
  ASSERT_TRUE(other);
  auto tx = other->begin_immediate();
  ASSERT_TRUE(tx);
  store->pause();
  auto r = base.receive_sync_response(
      *parse_sync_response(R"({"next_batch":"s2","rooms":{"join":{"!new:x":{}}}})"));
  EXPECT_FALSE(r);
  EXPECT_FALSE(base.room("!new:x"));
  ASSERT_TRUE(tx->rollback());
  EXPECT_EQ(*store->sync_token(), "s1");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mxc

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <utility>

#include "base/sqlite/sqlite.hpp"
#include "mxc/base/base_client.hpp"
#include "mxc/types/sync.hpp"
#include "processors/processors.hpp"
#include "testkit/events.hpp"
#include "testkit/sync_response.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc {
namespace {

using base::json::Value;
using testkit::member_event;
using testkit::state_event;
using testkit::SyncResponseBuilder;
using testkit::text_message;

constexpr std::string_view kMe = "@me:x";

class SyncApply : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::shared_ptr<store::StateStore>(std::move(*store::StateStore::open_in_memory()));
    base_ = std::make_unique<BaseClient>(store_, std::string(kMe));
  }
  SyncChanges apply(const SyncResponseBuilder& sync) {
    auto resp = parse_sync_response(sync.text());
    EXPECT_TRUE(resp) << resp.error().message;
    auto ch = base_->receive_sync_response(*resp);
    EXPECT_TRUE(ch) << ch.error().message;
    return *ch;
  }
  std::shared_ptr<store::StateStore> store_;
  std::unique_ptr<BaseClient> base_;
};

TEST_F(SyncApply, JoinedRoomStateCountsAndTokenAreStoredTogether) {
  SyncResponseBuilder sync("s1");
  sync.joined("!r:x")
      .summary({"@bob:x"}, 2, 0)
      .state(state_event("m.room.create", "@me:x", Value::object({{"room_version", "12"}})))
      .state(state_event("m.room.topic", "@me:x", Value::object({{"topic", "Plans"}})))
      .state(state_event("m.room.encryption", "@me:x",
                         Value::object({{"algorithm", "m.megolm.v1.aes-sha2"}})))
      .state(member_event("@bob:x", "join", "Bob"))
      .state(member_event("@me:x", "join", "Me"))
      .timeline(text_message("@bob:x", "hi").id("$1").ts(42))
      .limited("p0")
      .ephemeral(*base::json::parse(R"({"type":"m.receipt","content":{"$1":{"m.read":{
          "@me:x":{"ts":7,"thread_id":"main"},"@bob:x":{"ts":8}}}}})"))
      .unread(3, 1)
      .thread_unread("$root", 2, 0);
  auto ch = apply(sync);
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
  SyncResponseBuilder first("s1");
  first.joined("!r:x")
      .state(member_event("@me:x", "join"))
      .state(member_event("@a:x", "join", "Sam"))
      .state(member_event("@b:x", "join", "Sam"))
      .state(member_event("@c:x", "invite", "Cy"))
      .state(member_event("@d:x", "leave", "Dee"));
  apply(first);
  auto info = base_->room("!r:x");
  EXPECT_EQ(info->joined_members, 3u);
  EXPECT_EQ(info->invited_members, 1u);
  EXPECT_EQ(info->display_name.text, "Sam (@a:x), Sam (@b:x) and Cy");

  // @b leaves: the clash is gone and the count follows.
  SyncResponseBuilder second("s2");
  second.joined("!r:x").timeline(member_event("@b:x", "leave", "Sam"));
  apply(second);
  info = base_->room("!r:x");
  EXPECT_EQ(info->joined_members, 2u);
  EXPECT_EQ(info->display_name.text, "Sam and Cy");
}

TEST_F(SyncApply, AloneInARoomGivesEmptyRoomWas) {
  SyncResponseBuilder sync("s1");
  sync.joined("!r:x").summary({"@bob:x"}, 1, 0).state(member_event("@bob:x", "leave", "Bob"));
  apply(sync);
  EXPECT_EQ(base_->room("!r:x")->display_name.text, "Empty Room (was Bob)");
}

TEST_F(SyncApply, AMembersAnswerAndASyncResponseAppliedTogetherKeepBothChanges) {
  SyncResponseBuilder first("s1");
  first.joined("!r:x").state(member_event("@me:x", "join", "Me"));
  apply(first);

  // The /members answer arrives while the next response is being applied (between its reading
  // of the room and its commit). Whichever goes first, the other starts from its result.
  SyncResponseBuilder second("s2");
  second.joined("!r:x").timeline(
      state_event("m.room.topic", "@me:x", Value::object({{"topic", "Plans"}})));
  auto resp = parse_sync_response(second.text());
  ASSERT_TRUE(resp) << resp.error().message;
  std::thread members;
  auto applied = base_->receive_sync_response(*resp, {}, [&]() -> std::expected<void, Error> {
    members = std::thread([&] {
      auto r = base_->receive_members("!r:x", {Event(member_event("@me:x", "join", "Me")),
                                               Event(member_event("@bob:x", "join", "Bob"))});
      EXPECT_TRUE(r) << r.error().message;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return {};
  });
  members.join();
  ASSERT_TRUE(applied) << applied.error().message;

  for (const auto& info : {*base_->room("!r:x"), [&] {
         BaseClient again(store_, std::string(kMe));
         EXPECT_TRUE(again.load());
         return *again.room("!r:x");
       }()}) {
    EXPECT_EQ(info.topic, "Plans");
    EXPECT_TRUE(info.members_synced);
  }
}

TEST_F(SyncApply, InviteKeepsInviterAndReasonAndJoiningClearsStrippedState) {
  SyncResponseBuilder invite("s1");
  invite.invited(
      "!i:x", {state_event("m.room.name", "@bob:x", Value::object({{"name", "Secret"}})).stripped(),
               member_event("@me:x", "invite", {}, "@bob:x").with("reason", "join us").stripped()});
  apply(invite);
  auto info = base_->room("!i:x");
  EXPECT_EQ(info->state, RoomState::Invited);
  EXPECT_EQ(info->inviter, "@bob:x");
  EXPECT_EQ(info->invite_reason, "join us");
  EXPECT_EQ(info->display_name.text, "Secret");
  EXPECT_TRUE(*store_->stripped_state_event("!i:x", "m.room.name", ""));

  SyncResponseBuilder join("s2");
  join.joined("!i:x").state(member_event("@me:x", "join"));
  apply(join);
  info = base_->room("!i:x");
  EXPECT_EQ(info->state, RoomState::Joined);
  EXPECT_FALSE(info->inviter);
  EXPECT_FALSE(*store_->stripped_state_event("!i:x", "m.room.name", ""));
}

TEST_F(SyncApply, MDirectAndPushRulesReachRoomsNotInTheResponse) {
  SyncResponseBuilder rooms("s1");
  rooms.joined("!d:x");
  rooms.joined("!o:x");
  apply(rooms);
  SyncResponseBuilder account("s2");
  account.account_data(*base::json::parse(R"({"type":"m.direct","content":{"@bob:x":["!d:x"]}})"))
      .account_data(*base::json::parse(R"({"type":"m.push_rules","content":{"global":{
        "override":[{"rule_id":"!o:x","enabled":true,"actions":[]}]}}})"));
  auto ch = apply(account);
  EXPECT_EQ(ch.rooms.size(), 2u);
  EXPECT_EQ(base_->room("!d:x")->direct_targets, std::vector<std::string>{"@bob:x"});
  EXPECT_TRUE(base_->room("!d:x")->is_direct());
  EXPECT_FALSE(base_->room("!o:x")->is_direct());
  EXPECT_EQ(base_->room("!o:x")->notification_mode, RoomNotificationMode::Mute);
  EXPECT_TRUE(*store_->global_account_data("m.direct"));

  // Unmarking: a new m.direct without the room.
  SyncResponseBuilder unmark("s3");
  unmark.account_data(Value::object({{"type", "m.direct"}, {"content", Value::empty_object()}}));
  apply(unmark);
  EXPECT_FALSE(base_->room("!d:x")->is_direct());
}

TEST_F(SyncApply, OtherUsersTimelineEventsRaiseNotificationsByTheAccountsPushRules) {
  auto msg = [](std::string_view id, std::string sender, std::string_view body) {
    return text_message(std::move(sender), body).id(std::string(id)).ts(5);
  };
  // No m.push_rules yet: the default rules apply; a one-to-one room sounds.
  SyncResponseBuilder first("s1");
  first.joined("!r:x")
      .summary({}, 2, 0)
      .state(member_event("@me:x", "join", "Me"))
      .state(member_event("@bob:x", "join"))
      .timeline(msg("$a", "@bob:x", "hi"))
      .timeline(msg("$b", "@me:x", "mine"));
  auto ch = apply(first);
  ASSERT_EQ(ch.notifications.size(), 1u);
  EXPECT_EQ(ch.notifications[0].room_id, "!r:x");
  EXPECT_EQ(ch.notifications[0].event.event_id(), "$a");
  EXPECT_EQ(ch.notifications[0].actions.rule_id, ".m.rule.room_one_to_one");
  EXPECT_EQ(ch.notifications[0].actions.sound, "default");

  // The account's rules, once synced, replace the defaults: the room is muted, and a keyword
  // highlights elsewhere.
  SyncResponseBuilder second("s2");
  second.account_data(*base::json::parse(R"({"type":"m.push_rules","content":{
    "global":{"override":[],"underride":[],"sender":[],
      "content":[{"rule_id":"k","enabled":true,"default":false,"pattern":"deploy",
                  "actions":["notify",{"set_tweak":"highlight"}]}],
      "room":[{"rule_id":"!r:x","enabled":true,"default":false,"actions":[]}]}}})"));
  second.joined("!r:x").timeline(msg("$c", "@bob:x", "hello"));
  second.joined("!s:x").timeline(msg("$d", "@bob:x", "deploy now"));
  ch = apply(second);
  ASSERT_EQ(ch.notifications.size(), 1u);
  EXPECT_EQ(ch.notifications[0].event.event_id(), "$d");
  EXPECT_TRUE(ch.notifications[0].actions.highlight);
  // And they are kept: the next response is judged by the stored rules.
  SyncResponseBuilder third("s3");
  third.joined("!r:x").timeline(msg("$e", "@bob:x", "deploy"));
  ch = apply(third);
  ASSERT_EQ(ch.notifications.size(), 1u);
  EXPECT_EQ(ch.notifications[0].actions.rule_id, "k");
}

// The stripped state of an invited room is judged by the push rules too: the own user's invitation
// notifies by the default rule, and a rule of the account's can keep it quiet.
TEST_F(SyncApply, AnInvitationOfTheOwnUserNotifiesByThePushRules) {
  SyncResponseBuilder invite("s1");
  invite.invited("!i:x", {member_event("@bob:x", "join").stripped(),
                          member_event("@me:x", "invite", {}, "@bob:x").stripped()});
  auto ch = apply(invite);
  ASSERT_EQ(ch.notifications.size(), 1u);
  EXPECT_EQ(ch.notifications[0].room_id, "!i:x");
  EXPECT_EQ(ch.notifications[0].event.state_key(), "@me:x");
  EXPECT_EQ(ch.notifications[0].actions.rule_id, ".m.rule.invite_for_me");

  SyncResponseBuilder quiet("s2");
  quiet.account_data(*base::json::parse(R"({"type":"m.push_rules","content":{
    "global":{"override":[{"rule_id":"quiet","enabled":true,"default":false,
      "conditions":[{"kind":"event_match","key":"type","pattern":"m.room.member"}],
      "actions":[]}],"underride":[],"sender":[],"content":[],"room":[]}}})"));
  quiet.invited("!j:x", {member_event("@me:x", "invite", {}, "@bob:x").stripped()});
  EXPECT_TRUE(apply(quiet).notifications.empty());
}

// A response with many timeline events has its push rules run beside the store write: the
// notifications still come room by room, each room's in timeline order, as for a small one.
TEST_F(SyncApply, NotificationsComeInRoomAndTimelineOrderWhateverTheResponsesSize) {
  for (int per_room : {3, 300}) {
    SCOPED_TRACE(per_room);
    SetUp();
    SyncResponseBuilder sync("s1");
    // "!c:x" is muted by the account's rules: its messages raise nothing.
    sync.account_data(*base::json::parse(R"({"type":"m.push_rules","content":{
      "global":{"override":[],"underride":[{"rule_id":".m.rule.message","default":true,
        "enabled":true,"conditions":[{"kind":"event_match","key":"type","pattern":"m.room.message"}],
        "actions":["notify"]}],"sender":[],"content":[],
        "room":[{"rule_id":"!c:x","enabled":true,"default":false,"actions":[]}]}}})"));
    std::vector<std::string> expected;
    // Added out of order: the rooms come sorted by id.
    for (std::string room : {"!d:x", "!a:x", "!c:x", "!b:x"}) {
      auto& r = sync.joined(room).summary({}, 3, 0);
      for (int k = 0; k < per_room; ++k) {
        std::string id = "$" + room.substr(1, 1) + std::to_string(k);
        bool own = k % 7 == 3;
        r.timeline(text_message(own ? "@me:x" : "@bob:x", "hello").id(id).ts(5));
        if (!own && room != "!c:x") expected.push_back(id);
      }
    }
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
      return a[1] != b[1] ? a[1] < b[1] : std::stoi(a.substr(2)) < std::stoi(b.substr(2));
    });
    auto ch = apply(sync);
    std::vector<std::string> got;
    for (const auto& n : ch.notifications) {
      got.push_back(std::string(n.event.event_id().value_or("")));
      EXPECT_EQ(n.room_id, "!" + got.back().substr(1, 1) + ":x");
    }
    EXPECT_EQ(got, expected);
  }
}

// A response with many rooms has them applied on several threads: every room still gets its own
// state, name, counts and receipts, the rooms come in order, each room's notifications in its
// timeline's order, and a room that is also left in the same response ends left, as when the
// rooms are applied one after another.
TEST_F(SyncApply, ALargeResponseKeepsEveryRoomsStateAndTheRoomOrder) {
  SyncResponseBuilder sync("s1");
  auto room_id = [](int i) { return "!r" + std::to_string(100 + i) + ":x"; };
  constexpr int kRooms = 48, kPerRoom = 120;
  std::vector<std::string> ids, expected;
  // Added from the last: the rooms come sorted by id.
  for (int i = kRooms - 1; i >= 0; --i) {
    const std::string room = room_id(i), n = std::to_string(i);
    auto& r =
        sync.joined(room)
            .summary({"@u" + n + ":x"}, 2, 0)
            .state(state_event("m.room.name", "@me:x", Value::object({{"name", "Room " + n}})))
            .state(member_event("@u" + n + ":x", "join", "User " + n))
            .state(member_event("@me:x", "join", "Me"))
            .unread(static_cast<std::uint64_t>(i), 0)
            .ephemeral(*base::json::parse(R"({"type":"m.receipt","content":{"$)" + n +
                                          R"(_0":{"m.read":{"@me:x":{"ts":)" + n + "}}}}}"));
    for (int k = 0; k < kPerRoom; ++k) {
      const std::string id = "$" + n + "_" + std::to_string(k);
      const bool own = k % 5 == 2;
      r.timeline(text_message(own ? "@me:x" : "@u" + n + ":x", "hello").id(id).ts(k));
    }
  }
  sync.left(room_id(7)).state(member_event("@me:x", "leave", "Me"));
  for (int i = 0; i < kRooms; ++i) {
    ids.push_back(room_id(i));
    for (int k = 0; k < kPerRoom; ++k) {
      if (k % 5 != 2) expected.push_back("$" + std::to_string(i) + "_" + std::to_string(k));
    }
  }
  auto ch = apply(sync);
  EXPECT_EQ(ch.joined, ids);
  EXPECT_EQ(ch.left, std::vector<std::string>{room_id(7)});
  EXPECT_EQ(ch.timeline_events, static_cast<std::size_t>(kRooms * kPerRoom));
  std::vector<std::string> got;
  for (const auto& n : ch.notifications)
    got.push_back(std::string(n.event.event_id().value_or("")));
  EXPECT_EQ(got, expected);
  ASSERT_EQ(ch.rooms.size(), static_cast<std::size_t>(kRooms));
  BaseClient again(store_, std::string(kMe));
  ASSERT_TRUE(again.load());
  for (int i = 0; i < kRooms; ++i) {
    SCOPED_TRACE(i);
    const std::string room = room_id(i), n = std::to_string(i);
    auto info = again.room(room);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->display_name.text, "Room " + n);
    EXPECT_EQ(info->state, i == 7 ? RoomState::Left : RoomState::Joined);
    EXPECT_EQ(info->unread.notification_count, static_cast<std::uint64_t>(i));
    EXPECT_EQ(info->latest_event_ts, kPerRoom - 1u);
    EXPECT_EQ(info->own_receipt("m.read", "")->event_id, "$" + n + "_0");
    EXPECT_EQ(base_->room(room)->display_name.text, "Room " + n);
    auto name = store_->state_event(room, "m.room.name", "");
    ASSERT_TRUE(name && *name);
    EXPECT_NE((*name)->find("\"Room " + n + "\""), std::string::npos);
    EXPECT_EQ(store_->members(room, {"join"})->size(), i == 7 ? 1u : 2u);
    EXPECT_TRUE(*store_->receipt({room, "m.read", "", "@me:x"}));
  }
}

// A room whose processing throws, in a response large enough to be applied on several threads:
// whichever part it falls in, the exception reaches the caller on its own thread, nothing of the
// response is stored or kept in memory, and the next response (the same one, once the room no
// longer throws) is applied whole.
TEST_F(SyncApply, ARoomThatThrowsOnAnyPartCostsItsResponseNotTheProcess) {
  constexpr int kRooms = 40, kPerRoom = 240;
  auto room_id = [](int i) { return "!r" + std::to_string(100 + i) + ":x"; };
  SyncResponseBuilder sync("s2");
  for (int i = 0; i < kRooms; ++i) {
    const std::string n = std::to_string(i);
    auto& r = sync.joined(room_id(i))
                  .state(state_event("m.room.name", "@me:x", Value::object({{"name", "R" + n}})))
                  .state(member_event("@me:x", "join", "Me"));
    for (int k = 0; k < kPerRoom; ++k) {
      r.timeline(text_message("@u:x", "hi").id("$" + n + "_" + std::to_string(k)).ts(k));
    }
  }
  auto resp = parse_sync_response(sync.text());
  ASSERT_TRUE(resp);
  struct Case {
    const char* where;
    int room;
  };
  // 40 rooms of about 242 events: four parts of ten rooms, the first applied by the caller.
  for (const Case& c : {Case{"the caller's part", 3}, Case{"a middle part", 17},
                        Case{"the last part", 39}, Case{"every part", -1}}) {
    SCOPED_TRACE(c.where);
    SetUp();
    ASSERT_TRUE(base_->receive_sync_response(
        *parse_sync_response(R"({"next_batch":"s1","rooms":{"join":{"!old:x":{}}}})")));
    const std::string bad = c.room < 0 ? "" : room_id(c.room);
    processors::joined_room_hook_for_testing = [&](const std::string& room) {
      if (bad.empty() || room == bad) throw std::runtime_error("bad room " + room);
    };
    try {
      (void)base_->receive_sync_response(*resp);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      // Every part threw: the first in room order is the one that comes out.
      EXPECT_EQ(std::string(e.what()), "bad room " + (bad.empty() ? room_id(0) : bad));
    }
    processors::joined_room_hook_for_testing = nullptr;
    EXPECT_EQ(*store_->sync_token(), "s1");
    for (int i = 0; i < kRooms; ++i) {
      EXPECT_FALSE(base_->room(room_id(i)));
      EXPECT_FALSE(*store_->state_event(room_id(i), "m.room.name", ""));
    }
    auto again = base_->receive_sync_response(*resp);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->joined.size(), static_cast<std::size_t>(kRooms));
    EXPECT_EQ(again->notifications.size(), static_cast<std::size_t>(kRooms * kPerRoom));
    EXPECT_EQ(*store_->sync_token(), "s2");
    EXPECT_EQ(base_->room(room_id(c.room < 0 ? 0 : c.room))->display_name.text,
              "R" + std::to_string(c.room < 0 ? 0 : c.room));
  }
}

// The push rules judge a large response's timelines on threads of their own while the batch is
// written (here two: the first two rooms and the last); one that throws there rolls the write
// back and reaches the caller, as it does when a small response is judged before the write.
TEST_F(SyncApply, PushRulesThatThrowStoreNothingWhereverTheyAreJudged) {
  for (auto [per_room, hand_off] :
       {std::pair{3, false}, std::pair{600, false}, std::pair{3, true}, std::pair{600, true}}) {
    SCOPED_TRACE(testing::Message() << per_room << (hand_off ? " handed off" : ""));
    SetUp();
    base_->hand_off_sync_writes(hand_off);
    ASSERT_TRUE(base_->receive_sync_response(
        *parse_sync_response(R"({"next_batch":"s1","rooms":{"join":{"!old:x":{}}}})")));
    SyncResponseBuilder sync("s2");
    for (std::string room : {"!a:x", "!b:x", "!c:x"}) {
      auto& r = sync.joined(room).state(member_event("@me:x", "join", "Me"));
      for (int k = 0; k < per_room; ++k) {
        r.timeline(text_message("@u:x", "hi").id("$" + room.substr(1, 1) + std::to_string(k)));
      }
    }
    auto resp = parse_sync_response(sync.text());
    ASSERT_TRUE(resp);
    processors::judged_room_hook_for_testing = [](const std::string& room) {
      if (room == "!c:x") throw std::runtime_error("judging failed");
    };
    EXPECT_THROW((void)base_->receive_sync_response(*resp), std::runtime_error);
    processors::judged_room_hook_for_testing = nullptr;
    EXPECT_EQ(*store_->sync_token(), "s1");
    EXPECT_FALSE(base_->room("!a:x"));
    EXPECT_TRUE(store_->members("!a:x", {"join"})->empty());
    auto again = base_->receive_sync_response(*resp);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->notifications.size(), static_cast<std::size_t>(3 * per_room));
    EXPECT_EQ(*store_->sync_token(), "s2");
  }
}

TEST_F(SyncApply, LeavingWithABanIsBanned) {
  SyncResponseBuilder joined("s1");
  joined.joined("!r:x");
  apply(joined);
  SyncResponseBuilder banned("s2");
  banned.left("!r:x").timeline(member_event("@me:x", "ban", {}, "@bob:x"));
  apply(banned);
  EXPECT_EQ(base_->room("!r:x")->state, RoomState::Banned);
}

TEST_F(SyncApply, AFailedStoreWriteLeavesMemoryAndTokenUnchanged) {
  testkit::TempDir dir("mxc-apply");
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
}

// With the write handed off, the apply returns before the commit: the store's next read waits for
// it, and a write that fails there comes out of the next apply, which changes nothing, while the
// store stays at the token before it.
TEST_F(SyncApply, AHandedOffWriteIsReadBackAndItsFailureComesOutOfTheNextApply) {
  testkit::TempDir dir("mxc-apply");
  {
    auto store = std::shared_ptr<store::StateStore>(
        std::move(*store::StateStore::open(dir / "state.sqlite3", store::NoSecret{})));
    BaseClient base(store, std::string(kMe));
    base.hand_off_sync_writes(true);
    SyncResponseBuilder first("s1");
    first.joined("!r:x").state(
        state_event("m.room.name", "@me:x", Value::object({{"name", "Plans"}})));
    auto resp = parse_sync_response(first.text());
    ASSERT_TRUE(resp);
    ASSERT_TRUE(base.receive_sync_response(*resp));
    BaseClient reader(store, std::string(kMe));
    ASSERT_TRUE(reader.load());
    ASSERT_TRUE(reader.room("!r:x"));
    EXPECT_EQ(reader.room("!r:x")->display_name.text, "Plans");
    EXPECT_EQ(*store->sync_token(), "s1");

    auto failing = base.receive_sync_response(
        *parse_sync_response(R"({"next_batch":"s2","rooms":{"join":{"!new:x":{}}}})"),
        [](base::sqlite::Database&, StoreCipherSession*) -> std::expected<void, Error> {
          return std::unexpected(Error::make(ErrorKind::Store, "the crypto write failed"));
        });
    ASSERT_TRUE(failing) << failing.error().message;
    EXPECT_TRUE(base.room("!new:x"));
    ASSERT_FALSE(store->flush());
    auto next = base.receive_sync_response(
        *parse_sync_response(R"({"next_batch":"s3","rooms":{"join":{"!later:x":{}}}})"));
    ASSERT_FALSE(next);
    EXPECT_NE(next.error().full_message().find("the crypto write failed"), std::string::npos);
    EXPECT_FALSE(base.room("!later:x"));
    EXPECT_EQ(*store->sync_token(), "s1");
  }
  auto reopened = store::StateStore::open(dir / "state.sqlite3", store::NoSecret{});
  ASSERT_TRUE(reopened);
  EXPECT_EQ(*(*reopened)->sync_token(), "s1");
  BaseClient again(std::shared_ptr<store::StateStore>(std::move(*reopened)), std::string(kMe));
  ASSERT_TRUE(again.load());
  EXPECT_TRUE(again.room("!r:x"));
  EXPECT_FALSE(again.room("!new:x"));
}

TEST_F(SyncApply, TheWorkBeforeTheSaveDecidesWhetherAnythingIsStored) {
  ASSERT_TRUE(base_->receive_sync_response(
      *parse_sync_response(R"({"next_batch":"s1","rooms":{"join":{"!r:x":{}}}})")));
  // The response has been read when the work runs; nothing of it is stored yet.
  bool ran = false;
  auto refused = base_->receive_sync_response(
      *parse_sync_response(R"({"next_batch":"s2","rooms":{"join":{"!new:x":{}}}})"), {},
      [&]() -> std::expected<void, Error> {
        ran = true;
        EXPECT_EQ(*store_->sync_token(), "s1");
        return std::unexpected(Error::make(ErrorKind::Store, "the cache write failed"));
      });
  EXPECT_TRUE(ran);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the cache write failed");
  EXPECT_FALSE(base_->room("!new:x"));
  EXPECT_EQ(*store_->sync_token(), "s1");
  // Once it succeeds, the response is stored with its token.
  auto stored = base_->receive_sync_response(
      *parse_sync_response(R"({"next_batch":"s2","rooms":{"join":{"!new:x":{}}}})"), {},
      []() -> std::expected<void, Error> { return {}; });
  ASSERT_TRUE(stored);
  EXPECT_TRUE(base_->room("!new:x"));
  EXPECT_EQ(*store_->sync_token(), "s2");
}

}  // namespace
}  // namespace mxc

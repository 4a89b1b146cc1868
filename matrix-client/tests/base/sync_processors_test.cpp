// The processors of a sync response, each on its own.
#include <gtest/gtest.h>

#include "processors/processors.hpp"

namespace mxc::processors {
namespace {

using base::json::Value;

// A parse failure is recorded without ending the test: the caller gets an Event over a default
// Value, so nothing dereferences an empty result. ASSERT_TRUE would not compile here, as it
// returns from a void function only.
Event event(std::string_view json) {
  auto v = base::json::parse(json);
  EXPECT_TRUE(v) << json;
  return Event(v ? std::move(*v) : Value());
}

std::unique_ptr<store::StateStore> memory_store() {
  return std::move(*store::StateStore::open_in_memory());
}

// content is pasted unquoted into the event's JSON, so a case can be a string, list, null or
// object. targets is what room !d:x holds afterwards, having started with @old:x.
struct DirectCase {
  std::string content;
  bool taken;
  std::vector<std::string> targets;
};

// In the mixed case @bob's entry is a string, @dan's names another room, and @carol's list holds
// !d:x beside a number and a null, so !d:x ends with @carol alone. An empty object differs from
// null: it is a valid mapping without rooms and clears @old:x.
TEST(AccountDataProcessor, AnMDirectThatIsNotAnObjectCostsOnlyItself) {
  const std::vector<DirectCase> cases = {
      // Not an object: neither stored nor applied; the rooms keep their targets.
      {R"("not an object")", false, {"@old:x"}},
      {R"(["!d:x"])", false, {"@old:x"}},
      {R"(null)", false, {"@old:x"}},
      // An object: entries that are not lists of room ids are passed over, the rest counts.
      {R"({"@bob:x":"!d:x","@carol:x":["!d:x",7,null],"@dan:x":["!other:x"]})", true, {"@carol:x"}},
      {R"({})", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    auto store = memory_store();
    store::StateChanges changes;
    std::vector<std::string> types;
    std::vector<Event> events = {
        event(R"({"type":"m.direct","content":)" + c.content + "}"),
        event(R"({"type":"m.fully_read_elsewhere","content":{"a":1}})"),
    };
    // read queues what is to be stored in changes and lists the accepted event types in types; the
    // returned object carries what is still to be applied to the rooms.
    auto account = AccountData::read(events, *store, "@me:x", changes, types);
    ASSERT_TRUE(account);
    // The other event of the response is taken either way.
    EXPECT_EQ(changes.global_account_data.count("m.fully_read_elsewhere"), 1u);
    EXPECT_EQ(changes.global_account_data.count("m.direct"), c.taken ? 1u : 0u);
    EXPECT_EQ(types.size(), c.taken ? 2u : 1u);
    // An accepted m.direct replaces the whole mapping, so a room it does not name can lose its
    // targets too and has to be visited.
    EXPECT_EQ(account->touches_every_room(), c.taken);
    RoomInfo info;
    info.room_id = "!d:x";
    info.direct_targets = {"@old:x"};
    EXPECT_EQ(account->apply_to_room(info), c.taken);
    EXPECT_EQ(info.direct_targets, c.targets);
  }
}

TEST(AccountDataProcessor, PushRulesThatAreNotAnObjectLeaveTheStoredRulesInForce) {
  auto store = memory_store();
  store::StateChanges stored;
  stored.global_account_data["m.push_rules"] =
      R"({"global":{"override":[{"rule_id":"!r:x","enabled":true,"actions":[]}]}})";
  // The rules have to be in the store before read runs, because the response below brings none
  // that can be used.
  ASSERT_TRUE(store->save(stored));
  store::StateChanges changes;
  std::vector<std::string> types;
  auto account = AccountData::read({event(R"({"type":"m.push_rules","content":"oops"})")}, *store,
                                   "@me:x", changes, types);
  ASSERT_TRUE(account);
  // changes is separate from stored, so an empty map means that nothing is queued to overwrite the
  // saved rules.
  EXPECT_TRUE(changes.global_account_data.empty());
  EXPECT_FALSE(account->touches_every_room());
  RoomInfo info;
  info.room_id = "!r:x";
  // The mode comes from the saved override rule, whose id is this room and whose action list is
  // empty.
  account->apply_mode(info);
  EXPECT_EQ(info.notification_mode, RoomNotificationMode::Mute);
}

TEST(AccountDataProcessor, RoomAccountDataThatIsNotAnObjectIsPassedOver) {
  store::StateChanges changes;
  take_room_account_data(
      "!r:x",
      {event(R"({"type":"m.tag","content":["favourite"]})"), event(R"({"content":{"a":1}})"),
       event(R"({"type":"m.marked_unread","content":{"unread":true}})")},
      changes);
  // The m.tag event has a list as its content and the second event has no type, so only
  // m.marked_unread leaves an entry.
  ASSERT_EQ(changes.room_account_data.size(), 1u);
  EXPECT_EQ(changes.room_account_data.count({"!r:x", "m.marked_unread"}), 1u);
}

TEST(ReceiptsProcessor, OwnReceiptsAreKeptPerThreadAndMalformedOnesCostOnlyThemselves) {
  std::vector<Event> ephemeral = {
      event(R"({"type":"m.receipt","content":{
        "$a":{"m.read":{"@me:x":{"ts":1,"thread_id":"$root"},"@bob:x":{"ts":2}}},
        "$b":{"m.read":{"@me:x":{"ts":5}}},
        "$x":"not an object",
        "$y":{"m.read":["@me:x"]},
        "$z":{"m.read":{"@me:x":"not an object"}}}})"),
      event(R"({"type":"m.typing","content":{"user_ids":["@bob:x"]}})"),
      // A later receipt in the same thread replaces the earlier one.
      event(
          R"({"type":"m.receipt","content":{"$c":{"m.read":{"@me:x":{"ts":9,"thread_id":"$root"}}}}})"),
  };
  RoomInfo info;
  info.room_id = "!r:x";
  store::StateChanges changes;
  // Four receipts are well formed. $a and later $c are both @me:x in thread $root and share one
  // key, so $c at 9 replaces $a at 1; $b has no thread_id and is kept apart from them. With
  // @bob:x's receipt that makes three stored entries.
  apply_receipts("!r:x", info, ephemeral, "@me:x", changes);

  EXPECT_EQ(info.own_receipts["m.read"]["$root"], (ReceiptInfo{"$c", 9}));
  EXPECT_EQ(info.own_receipts["m.read"][""], (ReceiptInfo{"$b", 5}));
  // The outer key is the receipt type, so both threads sit under the single m.read entry.
  EXPECT_EQ(info.own_receipts.size(), 1u);
  // Every user's receipts are stored; only the own ones reach the info.
  ASSERT_EQ(changes.receipts.size(), 3u);
  // The stored key runs room, receipt type, thread, user. The event id, an outer key in the
  // response, is part of the stored value.
  EXPECT_EQ(*base::json::read<ReceiptInfo>(changes.receipts.at({"!r:x", "m.read", "", "@bob:x"})),
            (ReceiptInfo{"$a", 2}));
  EXPECT_EQ(base::json::read<ReceiptInfo>(changes.receipts.at({"!r:x", "m.read", "$root", "@me:x"}))
                ->event_id,
            "$c");
}

struct CountsCase {
  std::string what;
  std::optional<UnreadCounts> unread;
  std::map<std::string, UnreadCounts> threads;
  UnreadCounts want_unread;
  std::vector<std::string> want_threads;
};

// Room counts change only when the response has them, while thread counts are replaced when it has
// either kind. So {0, 0} alone drops $t, $u alone replaces $t but leaves {5, 1}, and a response
// with neither changes nothing.
TEST(ReceiptsProcessor, ThreadCountsOfAResponseReplaceTheEarlierOnes) {
  const std::vector<CountsCase> cases = {
      {"no counts", std::nullopt, {}, {5, 1}, {"$t"}},
      {"room counts alone", UnreadCounts{0, 0}, {}, {0, 0}, {}},
      {"thread counts alone", std::nullopt, {{"$u", {1, 1}}}, {5, 1}, {"$u"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RoomInfo info;
    info.unread = {5, 1};
    info.thread_unread = {{"$t", {2, 0}}};
    JoinedRoom room;
    room.unread_notifications = c.unread;
    room.unread_thread_notifications = c.threads;
    apply_unread_counts(info, room);
    EXPECT_EQ(info.unread, c.want_unread);
    std::vector<std::string> threads;
    for (const auto& [id, counts] : info.thread_unread) threads.push_back(id);
    EXPECT_EQ(threads, c.want_threads);
  }
}

TEST(MembersProcessor, StateEventsWithoutTypeOrStateKeyAreNotTaken) {
  auto store = memory_store();
  RoomInfo info;
  info.room_id = "!i:x";
  store::StateChanges changes;
  // The view and the intake are both told that this is a room with stripped state.
  MemberView members(*store, "!i:x", true);
  StateIntake intake("!i:x", true, "@me:x", info, members, changes);
  EXPECT_FALSE(intake.take(event(R"({"type":"m.room.name","content":{"name":"No key"}})")));
  EXPECT_FALSE(
      intake.take(event(R"({"type":"m.room.name","state_key":7,"content":{"name":"N"}})")));
  EXPECT_FALSE(intake.take(event(R"({"state_key":"","content":{"name":"No type"}})")));
  EXPECT_FALSE(intake.take(Event::unreadable("bad escape")));
  EXPECT_FALSE(intake.members_changed());
  // Three of the refused events carry a name in their content, so an unset name shows that a
  // refused event changes nothing in the room info.
  EXPECT_FALSE(info.name);
  // The member view reads the taken event in place, as it reads a response's.
  const Event bob_joins = event(
      R"({"type":"m.room.member","state_key":"@bob:x","content":{"membership":"join","displayname":"Bob"}})");
  // bob_joins is a named object because the view goes on reading it after take returns; a
  // temporary would be gone by the lookup below.
  EXPECT_TRUE(intake.take(bob_joins));
  EXPECT_TRUE(intake.members_changed());
  // A stripped room's state goes to the stripped table, and its members are known at once.
  EXPECT_TRUE(changes.state.empty());
  EXPECT_EQ(changes.stripped_state.size(), 1u);
  // Nothing was saved to the store, so the answer comes from the event just taken. The outer check
  // covers the lookup itself, the inner one whether a member was found.
  auto bob = members.get("@bob:x");
  ASSERT_TRUE(bob && *bob);
  EXPECT_EQ(displayname_of(**bob), "Bob");
}

struct RoomMentionCase {
  std::string notifications;  // the power levels' `notifications` object
  std::string sender;
  bool highlight;
};

// @mod:x has level 50 and @bob:x is not listed, so he falls below it. Level 50 meets a required 50
// but not 100, and "high" ends up at the same 50 as a missing entry.
TEST(NotificationsProcessor, RoomMentionsNeedTheLevelTheRoomsPowerLevelsAsk) {
  const std::vector<RoomMentionCase> cases = {
      {R"({"room":50})", "@mod:x", true},
      {R"({"room":50})", "@bob:x", false},
      {R"({})", "@mod:x", true},  // 50 when the room does not say
      {R"({"room":100})", "@mod:x", false},
      {R"({"room":"high"})", "@mod:x", true},  // a level that is not a number is passed over
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notifications + " " + c.sender);
    auto store = memory_store();
    RoomInfo info;
    info.room_id = "!r:x";
    // Ten members keep the push rules for one-to-one rooms from matching.
    info.joined_members = 10;
    info.power_levels =
        *base::json::parse(R"({"users":{"@mod:x":50},"notifications":)" + c.notifications + "}");
    MemberView members(*store, "!r:x", false);
    // The unreadable event comes first, to show that it does not stop the ones after it from being
    // evaluated.
    std::vector<Event> timeline = {
        Event::unreadable("bad escape"),
        event(R"({"type":"m.room.message","sender":"@me:x","event_id":"$own",
          "content":{"msgtype":"m.text","body":"mine"}})"),
        event(R"({"type":"m.room.message","sender":")" + c.sender + R"(","event_id":"$m",
          "content":{"msgtype":"m.text","body":"all of you","m.mentions":{"room":true}}})"),
    };
    std::vector<Notification> out;
    ASSERT_TRUE(collect_notifications("@me:x", "!r:x", info, members, timeline,
                                      PushRuleSet::defaults("@me:x"), out));
    // The unreadable event and the own one raise nothing; the message always notifies.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].event.event_id(), "$m");
    // The message notifies in each case, so a sender below the required level loses the highlight,
    // not the notification.
    EXPECT_EQ(out[0].actions.highlight, c.highlight);
  }
}

}  // namespace
}  // namespace mxc::processors

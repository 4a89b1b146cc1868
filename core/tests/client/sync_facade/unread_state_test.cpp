#include "matrix_core/client/sync_facade/unread_state.hpp"

#include <gtest/gtest.h>

#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/sync_facade/sync_facade.hpp"
#include "mxc/base/power_levels.hpp"
#include "mxc/base/push_rules.hpp"
#include "mxc/types/event.hpp"
#include "mxc/types/sync.hpp"

namespace matrix_core {
namespace {

using base::json::Value;

constexpr const char* kMe = "@me:localhost";
constexpr const char* kRoom = "!room:localhost";
constexpr const char* kRoot = "$root";

Value parse(const std::string& text) {
  auto v = base::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

mxc::Event event(const std::string& text) {
  return mxc::Event(parse(text));
}

// Levels where @mod has 50, @low 0, the room-notification level is the default 50, and the
// creator ranks above every level (room version 12).
mxc::PowerLevels levels() {
  static Value content = parse(R"({"users":{"@mod:localhost":50,"@low:localhost":0}})");
  return mxc::PowerLevels(&content, std::string("12"), {"@creator:localhost"});
}

std::string message(const std::string& sender, const std::string& mentions,
                    const std::string& extra_content = "", const std::string& extra = "") {
  return R"({"type":"m.room.message","event_id":"$m","sender":")" + sender +
         R"(","origin_server_ts":1000,"content":{"body":"hi")" +
         (mentions.empty() ? "" : R"(,"m.mentions":)" + mentions) + extra_content + "}" + extra +
         "}";
}

TEST(UnreadMentionTest, MarkersOfMutedRoomsCheckTheRoomMentionLevel) {
  struct Case {
    const char* name;
    std::string event;
    std::optional<UnreadMentionKind> kind;
  };
  std::vector<Case> cases = {
      {"room from a low sender", message("@low:localhost", R"({"room":true})"), std::nullopt},
      {"room from a low sender naming me",
       message("@low:localhost", R"({"room":true,"user_ids":["@me:localhost"]})"),
       UnreadMentionKind::Personal},
      {"room and me from a moderator",
       message("@mod:localhost", R"({"room":true,"user_ids":["@me:localhost"]})"),
       UnreadMentionKind::Room},
      {"room from the creator", message("@creator:localhost", R"({"room":true})"),
       UnreadMentionKind::Room},
      {"room as a string", message("@mod:localhost", R"({"room":"true"})"), std::nullopt},
      {"room as a number", message("@mod:localhost", R"({"room":1})"), std::nullopt},
      {"user_ids as one string", message("@mod:localhost", R"({"user_ids":"@me:localhost"})"),
       std::nullopt},
      {"mentions not an object", message("@mod:localhost", R"("@me:localhost")"), std::nullopt},
      {"body text only", message("@mod:localhost", "", R"(,"formatted":"@me:localhost")"),
       std::nullopt},
      {"my own message", message(kMe, R"({"user_ids":["@me:localhost"]})"), std::nullopt},
      {"a sender that is no user id", message("mod", R"({"room":true})"), std::nullopt},
      {"a sender that is no user id mentioning the room and me",
       message("mod", R"({"room":true,"user_ids":["@me:localhost"]})"), std::nullopt},
      {"a sender that is no user id naming only me",
       message("mod", R"({"user_ids":["@me:localhost"]})"), UnreadMentionKind::Personal},
      {"a reaction", R"({"type":"m.reaction","event_id":"$r","sender":"@mod:localhost",
         "content":{"m.mentions":{"user_ids":["@me:localhost"]}}})",
       std::nullopt},
      {"undecrypted", R"({"type":"m.room.encrypted","event_id":"$e","sender":"@mod:localhost",
         "content":{"ciphertext":"..."}})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto marker = muted_room_unread_mention(kRoom, event(c.event), kMe, levels());
    ASSERT_EQ(marker.has_value(), c.kind.has_value()) << c.name;
    if (marker) {
      EXPECT_EQ(marker->kind, *c.kind) << c.name;
    }
  }
  // Without a room-mention level check the shallow rule still sees the room mention.
  EXPECT_TRUE(
      event_mentions_user_or_room(parse(message("@low:localhost", R"({"room":true})")), kMe));
  EXPECT_FALSE(event_mentions_user(parse(message("@low:localhost", R"({"room":true})")), kMe));
}

TEST(UnreadMentionTest, AMarkerCarriesItsThreadRootAndAMissingTimeIsZero) {
  auto reply = muted_room_unread_mention(
      kRoom, event(R"({"type":"m.room.message","event_id":"$r","sender":"@mod:localhost","content":{
        "m.mentions":{"user_ids":["@me:localhost"]},
        "m.relates_to":{"rel_type":"m.thread","event_id":"$root"}}})"),
      kMe, levels());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->thread_root_event_id, "$root");
  EXPECT_EQ(reply->origin_server_ts, 0);
  EXPECT_EQ(reply->event_id, "$r");
  auto edit = muted_room_unread_mention(
      kRoom, event(R"({"type":"m.room.message","event_id":"$e","sender":"@mod:localhost",
        "origin_server_ts":7,"content":{"m.mentions":{"user_ids":["@me:localhost"]},
        "m.new_content":{"m.relates_to":{"rel_type":"m.thread","event_id":"$other"}}}})"),
      kMe, levels());
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->thread_root_event_id, "$other");
  EXPECT_EQ(edit->origin_server_ts, 7);
}

mxc::Notification notification(const std::string& json) {
  return mxc::Notification{.room_id = kRoom, .actions = {}, .event = event(json)};
}

std::string thread_reply(const std::string& id, const std::string& sender,
                         const std::string& mentions,
                         const std::string& ts = R"("origin_server_ts":2000,)") {
  return R"({"type":"m.room.message","event_id":")" + id + R"(","sender":")" + sender + R"(",)" +
         ts + R"("content":{"body":"x","m.mentions":)" + mentions +
         R"(,"m.relates_to":{"rel_type":"m.thread","event_id":"$root"}}})";
}

TEST(ThreadNotificationEntriesTest, RoomMentionsCountOnlyFromSendersWithTheLevel) {
  std::vector<mxc::Notification> ns = {
      notification(thread_reply("$1", "@low:localhost", R"({"room":true})")),
      notification(thread_reply("$2", "@mod:localhost", R"({"room":true})")),
      notification(thread_reply("$3", "@low:localhost", R"({"user_ids":["@me:localhost"]})", "")),
      notification(R"({"type":"m.room.message","sender":"@mod:localhost","content":{
        "m.relates_to":{"rel_type":"m.thread","event_id":"$root"}}})"),
      notification(message("@mod:localhost", R"({"user_ids":["@me:localhost"]})")),
  };
  std::vector<const mxc::Notification*> list;
  for (const auto& n : ns) list.push_back(&n);
  auto lv = levels();
  auto entries = thread_notification_entries(list, std::string(kMe), &lv);
  ASSERT_EQ(entries.size(), 3u) << "no event id, or no thread: not listed";
  EXPECT_FALSE(entries[0].mentions_user);
  EXPECT_TRUE(entries[1].mentions_user);
  EXPECT_TRUE(entries[2].mentions_user);
  EXPECT_EQ(entries[2].origin_server_ts, std::nullopt);
  EXPECT_EQ(entries[0].origin_server_ts, 2000u);
  EXPECT_EQ(entries[0].thread_root_event_id, kRoot);
  for (const auto& e : thread_notification_entries(list, std::nullopt, &lv)) {
    EXPECT_FALSE(e.mentions_user);
  }
}

mxc::Event receipts(const std::string& content) {
  return event(R"({"type":"m.receipt","content":)" + content + "}");
}

TEST(ReadReceiptsTest, OwnReceiptsAreGroupedByThreadAndOthersIgnored) {
  std::vector<mxc::Event> ephemeral = {
      event(R"({"type":"m.typing","content":{"user_ids":["@me:localhost"]}})"),
      receipts(R"({"$a":{"m.read":{"@me:localhost":{"ts":1}},
                        "m.read.private":{"@me:localhost":{"ts":1}}},
                   "$b":{"m.read":{"@other:localhost":{"ts":1}}},
                   "$c":{"m.read":{"@me:localhost":{"ts":1,"thread_id":"main"}}},
                   "$d":{"m.read":{"@me:localhost":{"ts":1,"thread_id":"$root"}}},
                   "$e":{"m.fully_read":{"@me:localhost":{}}},
                   "$f":"not an object"})"),
      event(R"({"type":"m.receipt","content":[1,2]})"),
  };
  auto unthreaded = own_sync_receipt_event_ids(ephemeral, kMe, std::nullopt);
  EXPECT_EQ(unthreaded, (OwnReceiptMap{{std::nullopt, {"$a"}}}));
  auto threaded = own_sync_receipt_event_ids(ephemeral, kMe, std::string(kRoot));
  EXPECT_EQ(threaded, (OwnReceiptMap{{std::nullopt, {"$a"}}, {std::string(kRoot), {"$d"}}}));

  std::map<std::string, std::size_t> positions = {{"$x", 0}, {"$d", 4}, {"$y", 2}};
  EXPECT_EQ(read_index_for_thread(threaded, std::string(kRoot), positions), 4u);
  EXPECT_EQ(read_index_for_thread(threaded, std::nullopt, positions), std::nullopt)
      << "no known position is no position, not 0";
  EXPECT_EQ(read_index_for_thread(threaded, std::string("$none"), positions), std::nullopt);
}

struct ReceiptFixture : ::testing::Test {
  mxc::SyncResponse response_with(const std::string& receipt_content,
                                  std::vector<std::string> timeline = {}) {
    mxc::SyncResponse r;
    auto& room = r.rooms.join[kRoom];
    room.ephemeral.events.push_back(receipts(receipt_content));
    for (auto& t : timeline) room.timeline.events.push_back(event(t));
    return r;
  }
  void mark(const std::string& id, std::int64_t ts, std::optional<std::string> root = {}) {
    store::AccountStateTestAccess::write(model, [&](store::ReadModel& m) {
      m.unread_mentions[kRoom][id] = UnreadMentionMarker{.room_id = kRoom,
                                                         .event_id = id,
                                                         .origin_server_ts = ts,
                                                         .thread_root_event_id = std::move(root),
                                                         .kind = UnreadMentionKind::Personal};
    });
  }
  std::size_t markers() {
    return store::AccountStateTestAccess::write(
        model, [](store::ReadModel& m) { return m.unread_mention_markers().size(); });
  }
  store::AccountState model;
};

TEST_F(ReceiptFixture, AThreadReceiptClearsItsThreadUnlessANewerReplyCameWithIt) {
  store::AccountStateTestAccess::write(model, [](store::ReadModel& m) {
    m.add_thread_unread(kRoom, kRoot, {.unread = 3, .mentions = 1});
  });
  mark("$in-thread", 10, std::string(kRoot));
  std::vector<mxc::Notification> newer = {notification(thread_reply("$n", "@mod:localhost", "{}"))};
  auto older =
      response_with(R"({"$x":{"m.read":{"@me:localhost":{"ts":1999,"thread_id":"$root"}}}})");
  EXPECT_TRUE(apply_synced_read_receipts(model, older, newer, kMe, 5000).empty());
  store::AccountStateTestAccess::write(model, [](store::ReadModel& m) {
    EXPECT_EQ(m.thread_unread(kRoom, kRoot).unread, 3u);
    EXPECT_EQ(m.thread_lists[kRoom].thread_read_watermarks[kRoot], 1999u) << "raised only";
  });
  auto no_ts = response_with(R"({"$x":{"m.read":{"@me:localhost":{"thread_id":"$root"}}}})");
  EXPECT_TRUE(apply_synced_read_receipts(model, no_ts, newer, kMe, 5000).empty());

  auto equal =
      response_with(R"({"$x":{"m.read":{"@me:localhost":{"ts":2000,"thread_id":"$root"}}}})");
  EXPECT_EQ(apply_synced_read_receipts(model, equal, newer, kMe, 5000),
            std::vector<std::string>{kRoom});
  store::AccountStateTestAccess::write(model, [](store::ReadModel& m) {
    EXPECT_EQ(m.thread_unread(kRoom, kRoot), store::ThreadUnreadCounts{});
    EXPECT_EQ(m.thread_lists[kRoom].thread_read_watermarks[kRoot], 2000u);
  });
  EXPECT_EQ(markers(), 0u) << "the thread's markers went with it";
}

TEST_F(ReceiptFixture, AMainReceiptRemovesMainMarkersUpToItsEventsTime) {
  mark("$early", 100);
  mark("$late", 300);
  mark("$threaded", 50, std::string(kRoot));
  // The receipt's own ts is later than every marker, but its event (delivered in this response)
  // was sent at 200.
  auto r = response_with(R"({"$read":{"m.read":{"@me:localhost":{"ts":9000,"thread_id":"main"}}}})",
                         {R"({"type":"m.room.message","event_id":"$read","sender":"@mod:localhost",
                              "origin_server_ts":200,"content":{}})"});
  std::size_t announced = 0;
  const auto id = model.subscribe([&](const store::StateChange&) { ++announced; });
  EXPECT_EQ(apply_synced_read_receipts(model, r, {}, kMe, 0), std::vector<std::string>{kRoom});
  model.unsubscribe(id);
  EXPECT_EQ(announced, 0u) << "the caller announces the rooms it is given back";
  store::AccountStateTestAccess::write(model, [](store::ReadModel& m) {
    EXPECT_EQ(m.unread_mentions[kRoom].count("$early"), 0u);
    EXPECT_EQ(m.unread_mentions[kRoom].count("$late"), 1u);
    EXPECT_EQ(m.unread_mentions[kRoom].count("$threaded"), 1u) << "threads keep theirs";
  });
  // Another user's receipt, and one that removes nothing, change nothing.
  auto other = response_with(R"({"$x":{"m.read":{"@other:localhost":{"ts":9000}}}})");
  EXPECT_TRUE(apply_synced_read_receipts(model, other, {}, kMe, 0).empty());
  auto nothing = response_with(R"({"$x":{"m.read":{"@me:localhost":{"ts":1}}}})");
  EXPECT_TRUE(apply_synced_read_receipts(model, nothing, {}, kMe, 0).empty());
}

TEST(ReadModelTest, RememberedNotificationsAreBoundedAndWatermarksExclusive) {
  store::ThreadListEntry state;
  for (int i = 0; i <= 4096; ++i) EXPECT_TRUE(state.remember_notification("$" + std::to_string(i)));
  EXPECT_FALSE(state.remember_notification("$4096"));
  EXPECT_EQ(state.notification_ids.size(), 4096u);
  EXPECT_TRUE(state.remember_notification("$0")) << "the oldest was forgotten";

  store::ReadModel model;
  model.thread_lists[kRoom].thread_read_watermarks[kRoot] = 500;
  auto marker = [](std::string id, std::int64_t ts) {
    return UnreadMentionMarker{.room_id = kRoom,
                               .event_id = std::move(id),
                               .origin_server_ts = ts,
                               .thread_root_event_id = std::string(kRoot),
                               .kind = UnreadMentionKind::Personal};
  };
  model.apply_unread_mentions(kRoom, {marker("$at", 500), marker("$after", 501)});
  ASSERT_EQ(model.unread_mention_markers().size(), 1u);
  EXPECT_EQ(model.unread_mention_markers()[0].event_id, "$after");
  EXPECT_TRUE(model.add_thread_unread(kRoom, kRoot, {.unread = UINT64_MAX, .mentions = 0}));
  EXPECT_FALSE(model.add_thread_unread(kRoom, kRoot, {.unread = 5, .mentions = 0}))
      << "saturated: no change";
}

TEST(SyncScansTest, RoomsWithAnEventTypeAreListedOnceInOrder) {
  mxc::SyncResponse r;
  auto member = event(R"({"type":"m.room.member","state_key":"@a:x","content":{}})");
  r.rooms.join["!b:x"].state.events = {member, member};
  r.rooms.join["!a:x"].timeline.events = {member};
  r.rooms.join["!c:x"].timeline.events = {event(R"({"type":"m.room.encrypted","content":{}})"),
                                          event(R"({"content":{}})")};
  EXPECT_EQ(rooms_with_event_type(r, "m.room.member"), (std::vector<std::string>{"!a:x", "!b:x"}));
  EXPECT_TRUE(rooms_with_event_type(r, "m.room.power_levels").empty());
}

TEST(BackoffTest, DelaysDoubleFromOneSecondUpToAMinute) {
  std::vector<std::uint32_t> got;
  for (std::uint32_t f : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 1000u, UINT32_MAX}) {
    got.push_back(backoff_delay_secs(f));
  }
  EXPECT_EQ(got, (std::vector<std::uint32_t>{1, 2, 4, 8, 16, 32, 60, 60, 60, 60}));
}

}  // namespace
}  // namespace matrix_core

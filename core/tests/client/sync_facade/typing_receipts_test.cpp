// Other members' typing notices and read receipts, from the homeserver through the sync loop to
// the read model and the event sink.
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/sync_facade/sync_facade.hpp"
#include "mxc/client/receipt_type.hpp"
#include "mxc/types/sync.hpp"
#include "sync_loop_fixture.hpp"
#include "testkit/events.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/sync_response.hpp"

namespace matrix_core {
namespace sync_loop_testing {

class TypingReceiptsTest : public SyncLoopTest {
 protected:
  std::vector<store::MemberReadReceipt> receipts(const std::string& room) {
    return core_->read_model()->read(
        [&](const store::ReadModel& m) { return m.room_read_receipts(room); });
  }
  std::vector<std::string> typing(const std::string& room) {
    return core_->read_model()->read(
        [&](const store::ReadModel& m) { return m.room_typing_users(room); });
  }
};

TEST_F(TypingReceiptsTest, BobsTypingReachesTheSinkAndEndsWithItsTimeout) {
  auto alice = login("alice", "pw-a");
  auto room = shared_room(alice);
  ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
  start(alice, false);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  auto bob = login("bob", "pw-b");

  // Alice's own typing is not news for her window.
  ASSERT_TRUE(run(alice->send_typing(testkit::room_id(room), true, std::chrono::seconds(30))));
  ASSERT_TRUE(run(bob->send_typing(testkit::room_id(room), true, std::chrono::milliseconds(400))));
  ASSERT_TRUE(sink_->wait_for("typing_updated " + room + " @bob:localhost"));
  EXPECT_EQ(typing(room), std::vector<std::string>{"@bob:localhost"});
  EXPECT_EQ(sink_->count_prefix("typing_updated "), 1u);

  // The server ends Bob's notice after its timeout; the next sync says so.
  ASSERT_TRUE(sink_->wait_for("typing_updated " + room + " ", 2));
  EXPECT_EQ(sink_->count("typing_updated " + room + " "), 1u);
  EXPECT_TRUE(typing(room).empty());
  EXPECT_EQ(hs_->typing_users(room), std::vector<std::string>{"@alice:localhost"});
}

TEST_F(TypingReceiptsTest, BobsReadReceiptReachesAlicesReadModel) {
  auto alice = login("alice", "pw-a");
  auto room = shared_room(alice);
  ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
  auto first = hs_->send_text("@alice:localhost", room, "first");
  auto second = hs_->send_text("@alice:localhost", room, "second");
  ASSERT_TRUE(first && second);
  start(alice, false);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  auto bob = login("bob", "pw-b");

  ASSERT_TRUE(run(bob->send_receipt(testkit::room_id(room), mxc::ReceiptType::Read,
                                    testkit::event_id(*first))));
  ASSERT_TRUE(sink_->wait_for("read_receipts_updated " + room));
  ASSERT_EQ(receipts(room).size(), 1u);
  EXPECT_EQ(receipts(room)[0].user_id, "@bob:localhost");
  EXPECT_EQ(receipts(room)[0].event_id, *first);
  EXPECT_TRUE(receipts(room)[0].ts);

  // A receipt in the main timeline moves Bob's on.
  ASSERT_TRUE(run(bob->send_receipt(testkit::room_id(room), mxc::ReceiptType::Read,
                                    testkit::event_id(*second), "main")));
  ASSERT_TRUE(sink_->wait_for("read_receipts_updated " + room, 2));
  ASSERT_EQ(receipts(room).size(), 1u);
  EXPECT_EQ(receipts(room)[0].event_id, *second);
  ASSERT_TRUE(run(alice->send_receipt(testkit::room_id(room), mxc::ReceiptType::Read,
                                      testkit::event_id(*second))));
  auto third = hs_->send_text("@alice:localhost", room, "third");
  ASSERT_TRUE(third);
  ASSERT_TRUE(run(bob->send_receipt(testkit::room_id(room), mxc::ReceiptType::ReadPrivate,
                                    testkit::event_id(*third))));
  EXPECT_FALSE(run(bob->send_receipt(testkit::room_id(room), mxc::ReceiptType::Read,
                                     testkit::event_id(*third), "$elsewhere:localhost")))
      << "a thread that is not one";
  ASSERT_TRUE(run(bob->send_receipt(testkit::room_id(room), mxc::ReceiptType::Read,
                                    testkit::event_id(*third))));
  ASSERT_TRUE(sink_->wait_for("read_receipts_updated " + room, 3));
  ASSERT_EQ(receipts(room).size(), 1u) << "Alice's own receipt is not among the others'";
  EXPECT_EQ(receipts(room)[0].event_id, *third);
}

// What a homeserver may send that does not hold: each bad entry costs itself only.
TEST(RoomEphemeralUpdates, KeepOnlyWellFormedOtherMembersEntriesOfTheMainTimeline) {
  testkit::SyncResponseBuilder sync("s2");
  auto typing = testkit::EventBuilder("m.typing", "")
                    .content(*base::json::parse(
                        R"({"user_ids":["@bob:x","@me:x","not a user",7,"@bob:x","@carol:x"]})"));
  auto receipt = testkit::EventBuilder("m.receipt", "").content(*base::json::parse(R"({
      "$one":{"m.read":{"@bob:x":{"ts":5},"@me:x":{"ts":6},"bad":{"ts":1}},
              "m.read.private":{"@dave:x":{"ts":1}}},
      "$two":{"m.read":{"@carol:x":{"ts":9,"thread_id":"$root"},"@erin:x":{"thread_id":"main"},
                        "@fay:x":{"thread_id":4},"@gus:x":"nope"}},
      "no-sigil":{"m.read":{"@hal:x":{"ts":1}}}})"));
  sync.joined("!r:x").ephemeral(typing).ephemeral(receipt);
  sync.joined("!quiet:x")
      .ephemeral(testkit::EventBuilder("m.typing", "")
                     .content(*base::json::parse(R"({"user_ids":"@bob:x"})")));
  auto response = mxc::parse_sync_response(sync.text());
  ASSERT_TRUE(response);
  auto updates = room_ephemeral_updates(*response, "@me:x");
  ASSERT_EQ(updates.size(), 1u) << "a typing event without a list says nothing";
  EXPECT_EQ(updates[0].room_id, "!r:x");
  EXPECT_EQ(updates[0].typing_user_ids, (std::vector<std::string>{"@bob:x", "@carol:x"}));
  std::vector<store::MemberReadReceipt> expected{{"@bob:x", "$one", 5},
                                                 {"@erin:x", "$two", std::nullopt}};
  EXPECT_EQ(updates[0].receipts, expected);
}

}  // namespace sync_loop_testing
}  // namespace matrix_core

/*
 * Follows changes to a room from the server into the client's own store: a redaction empties a
 * cached event, receipts and markers show up after a sync, and forgetting a room or logging out
 * removes cached events. Alice usually makes the change and Bob must sync before his side is
 * checked. Refused calls are tested beside the accepted ones, by error kind where the client
 * refuses and by status where the server does.
 */
#include "client_events_fixture.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/store/event_cache.hpp"

namespace mxc {
namespace client_events_testing {

TEST_F(ClientEventsTest, RedactionsReachTheCacheThroughSync) {
  std::string secret = send(*alice_, text("secret"));
  sync(*bob_);
  // The lookup has two layers: the outer result says whether the cache could be read, the inner
  // one whether it holds the event.
  auto before = bob_->event_cache()->find_event(room_id_.str(), secret);
  ASSERT_TRUE(before && *before);
  EXPECT_EQ((*before)->event.content_str("body"), "secret");
  ASSERT_TRUE(run(alice_->redact(room_id_, testkit::event_id(secret), "oops")));
  sync(*bob_);
  auto after = bob_->event_cache()->find_event(room_id_.str(), secret);
  ASSERT_TRUE(after && *after);
  // The redacted event stays in the cache under its id; its body is gone and its unsigned data
  // names the redaction.
  EXPECT_FALSE((*after)->event.content_str("body"));
  EXPECT_NE((*after)->event.unsigned_data()->find("redacted_because"), nullptr);
}

TEST_F(ClientEventsTest, ReceiptsReadMarkersAndAliases) {
  std::string root = send(*alice_, text("root"));
  std::string reply = send(*alice_, text("reply", rel("m.thread", root)));
  // Receipts are kept per thread: this one stands under the thread's root, the next under "main".
  // Sending the second must not move the first, so both are read back below.
  ASSERT_TRUE(run(bob_->send_receipt(room_id_, ReceiptType::Read, event_id(reply), root)));
  ASSERT_TRUE(run(bob_->send_receipt(room_id_, ReceiptType::Read, event_id(root), "main")));
  ReadMarkers markers;
  // This marker comes back as room account data of type m.fully_read, not as a receipt.
  markers.fully_read = event_id(root);
  markers.read_private = event_id(root);
  ASSERT_TRUE(run(bob_->set_read_markers(room_id_, markers)));
  sync(*bob_);
  auto info = bob_->room(room_id_);
  ASSERT_TRUE(info);
  ASSERT_TRUE(info->own_receipt("m.read", root));
  EXPECT_EQ(info->own_receipt("m.read", root)->event_id, reply);
  ASSERT_TRUE(info->own_receipt("m.read", "main"));
  EXPECT_EQ(info->own_receipt("m.read", "main")->event_id, root);
  auto fully = run(bob_->room_account_data(room_id_, "m.fully_read"));
  ASSERT_TRUE(fully && *fully);
  EXPECT_EQ(*(*fully)->find("event_id")->as_string(), root);

  // Wrong threads are refused before they reach the server.
  struct Case {
    ReceiptType type;
    std::string thread;
  };
  // A fully-read marker takes no thread, not even "main", and "nope" is neither "main" nor an
  // event id.
  for (const Case& c : {Case{ReceiptType::FullyRead, "main"}, Case{ReceiptType::Read, "nope"}}) {
    auto r = run(bob_->send_receipt(room_id_, c.type, event_id(root), c.thread));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidInput) << c.thread;
  }
  // The server refuses a receipt for an event outside the thread.
  auto outside = run(bob_->send_receipt(room_id_, ReceiptType::Read, event_id(root), reply));
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().status, 400);
  // Markers with no field set are refused too.
  EXPECT_FALSE(run(bob_->set_read_markers(room_id_, {})));

  auto alias = *RoomAliasId::parse("#events:" + hs_->server_name());
  ASSERT_TRUE(run(alice_->create_alias(alias, room_id_)));
  auto resolved = run(bob_->resolve_alias(alias.str()));
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, room_id_.str());
  // The alias already points at this very room, and creating it again is still a conflict.
  auto taken = run(bob_->create_alias(alias, room_id_));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().status, 409);
}

TEST_F(ClientEventsTest, AForgottenRoomsEventsLeaveTheCacheAndLogoutEmptiesIt) {
  std::string hello = send(*alice_, text("hello"));
  sync(*bob_);
  auto cached = [&](const RoomId& room) {
    auto events = bob_->event_cache()->events(room.str());
    // A failed lookup counts as 0, so it is also recorded as a test failure; otherwise a broken
    // cache would pass for an empty one.
    EXPECT_TRUE(events) << events.error().full_message();
    return events ? events->size() : 0u;
  };
  ASSERT_GT(cached(room_id_), 0u);

  // A room the user is still in is not forgotten, and its events stay.
  auto refused = run(bob_->forget_room(room_id_));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 400);
  EXPECT_GT(cached(room_id_), 0u);

  auto other = run(alice_->create_room(Value::object({{"name", "Other"}})));
  ASSERT_TRUE(other);
  RoomId other_id = testkit::room_id(*other);
  ASSERT_TRUE(run(alice_->invite_user(other_id, testkit::user_id(*bob_->user_id()))));
  ASSERT_TRUE(run(bob_->join_room(*other)));
  sync(*bob_);
  ASSERT_GT(cached(other_id), 0u);

  // Leaving is what turns the 400 above into a success.
  ASSERT_TRUE(run(bob_->leave_room(room_id_)));
  sync(*bob_);
  ASSERT_TRUE(run(bob_->forget_room(room_id_)));
  EXPECT_EQ(cached(room_id_), 0u);
  // The event is gone by id as well as from the room's list.
  EXPECT_FALSE(*bob_->event_cache()->find_event(room_id_.str(), hello));
  EXPECT_GT(cached(other_id), 0u) << "only the forgotten room's events go";

  ASSERT_TRUE(run(bob_->logout()));
  // The cache must still answer after logout, with no events, because `cached` reports a failed
  // read.
  EXPECT_EQ(cached(other_id), 0u);
}

}  // namespace client_events_testing
}  // namespace mxc

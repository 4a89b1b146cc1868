// Timelines: windows and snapshots, local echoes keeping their place through their remote echo,
// failed echoes, the room's latest message, thread writes, preserving writes, gap recovery and
// the back-fill of thread previews.
#include <gtest/gtest.h>

#include "builders.hpp"

namespace matrix_core::store {
namespace {

using testing::echo;
using testing::event_ids;
using testing::item;
using testing::message;
// Each test builds its own ReadModel, so sharing one room id carries nothing over from test to
// test.
constexpr const char* kRoom = "!r:x";

// Returns a copy of the i-th item's message. at() throws on a bad index and std::get throws when
// the item is another kind, such as a state event, so a snapshot of the wrong shape fails the
// test.
TimelineMessage only_message(const TimelineSnapshotDto& snapshot, std::size_t i) {
  return std::get<timeline_item::Message>(snapshot.items.at(i)).message;
}

// The window counts from the newest end, and both the gap marker and the latest event id have to
// hold for whatever window is asked for.
TEST(TimelineSnapshotTest, WindowsGapsAndTheLatestLiveEvent) {
  ReadModel model;
  EXPECT_TRUE(model.get_timeline_snapshot(kRoom, 10).items.empty());
  // The last argument places the gap after "$1". The state event sits between two messages, so it
  // counts as a snapshot item (3) but not as a message in get_timeline (2).
  model.merge_main_timeline_for_gap_recovery(
      kRoom, {item(message("$1", 1)), testing::state_item("$s", 2), item(message("$3", 3))}, "$1");
  // A limit of 0 yields nothing, while nullopt means no limit. A limit above the stored count,
  // here 99 against 3, yields everything.
  EXPECT_TRUE(model.get_timeline_snapshot(kRoom, 0).items.empty());
  EXPECT_EQ(model.get_timeline_snapshot(kRoom, 99).items.size(), 3u);
  EXPECT_EQ(model.get_timeline(kRoom, std::nullopt).size(), 2u) << "state events left out";

  auto all = model.get_timeline_snapshot(kRoom, std::nullopt);
  EXPECT_EQ(all.gap_after_event_id, "$1");
  // A window of 1 holds only "$3". The event the gap follows, "$1", is not among the returned
  // items, so no gap is reported although the model still knows it.
  auto tail = model.get_timeline_snapshot(kRoom, 1);
  EXPECT_EQ(tail.gap_after_event_id, std::nullopt) << "the gap is outside the window";
  EXPECT_EQ(tail.latest_live_event_id, "$3");
  auto two = model.get_timeline_snapshot(kRoom, 2);
  EXPECT_EQ(two.latest_live_event_id, "$3");

  // The echo is the newest item by time (9 against 1), yet the latest live id must be one the
  // server knows, so it goes back to "$1".
  model.set_timeline_items(kRoom, {item(message("$1", 1)), item(echo("txn", 9))});
  auto with_echo = model.get_timeline_snapshot(kRoom, std::nullopt);
  EXPECT_EQ(with_echo.gap_after_event_id, std::nullopt) << "a full write clears the gap";
  EXPECT_EQ(with_echo.latest_live_event_id, "$1") << "never a local echo's own id";
}

// A thread's root can be known twice: as the stored thread root and as a live message in the
// thread's own timeline. The test pins when the stored one is put on top and which copy supplies
// which field.
TEST(TimelineSnapshotTest, ThreadSnapshotsStartWithTheStoredRootOnceTheStartIsReached) {
  ReadModel model;
  // The two copies differ in sender and body, which lets the checks below tell where each field
  // came from.
  auto stored_root = message("$root", 1, "old body");
  stored_root.sender = "@root:x";
  model.set_thread_roots(kRoom, {stored_root});
  model.set_thread_timeline(kRoom, "$root", {message("$root", 1, "new body"), message("$r1", 2)});
  auto before = model.get_thread_timeline_snapshot(kRoom, "$root", std::nullopt);
  EXPECT_EQ(before.items.size(), 2u);

  // Until pagination reports the start as reached, the thread is returned as it was written. This
  // flag is what lets the root be added at the top.
  TimelinePaginationState start;
  start.has_reached_start = true;
  model.set_timeline_pagination(TimelineKey::thread(kRoom, "$root"), start);
  // The limit of 1 keeps only "$r1", and the root comes on top of that limit, which makes two
  // items. The live root lies outside the window here, so the stored body is used.
  auto snapshot = model.get_thread_timeline_snapshot(kRoom, "$root", 1);
  ASSERT_EQ(snapshot.items.size(), 2u);
  auto root = only_message(snapshot, 0);
  EXPECT_EQ(root.sender, "@root:x");
  EXPECT_EQ(root.body, "old body") << "the live root is outside the window";
  EXPECT_EQ(snapshot.latest_live_event_id, "$r1");
  EXPECT_EQ(snapshot.gap_after_event_id, std::nullopt);

  // Without a limit the live root is in the list as well. The two copies become one entry, with
  // the body of the live copy and the sender of the stored root.
  auto whole = model.get_thread_timeline(kRoom, "$root", std::nullopt);
  EXPECT_EQ(event_ids(whole), (std::vector<std::string>{"$root", "$r1"})) << "no double root";
  EXPECT_EQ(whole[0].body, "new body");
  EXPECT_EQ(whole[0].sender, "@root:x");

  // This thread has no stored root and no reached start. Its echo is newer than the root but is
  // skipped, which leaves the root itself as the latest live event.
  model.set_thread_timeline(kRoom, "$lonely", {message("$lonely", 1), echo("txn", 2)});
  EXPECT_EQ(model.get_thread_timeline_snapshot(kRoom, "$lonely", std::nullopt).latest_live_event_id,
            "$lonely");
}

// The root shown at the top of its thread takes the live copy's schedule relay claim with its
// content, and keeps none when the live copy has none.
TEST(TimelineSnapshotTest, TheThreadRootTakesTheLiveCopysScheduleRelayClaim) {
  ReadModel model;
  auto stored_root = message("$root", 1, "old body");
  // The stored root gets a claim of its own, so the test notices if that one is shown in place of
  // the live copy's.
  stored_root.schedule_relay_claim.emplace().occurrence_id = "stale";
  model.set_thread_roots(kRoom, {stored_root});
  auto live_root = message("$root", 1, "new body");
  live_root.schedule_relay_claim.emplace().occurrence_id = "o1";
  model.set_thread_timeline(kRoom, "$root", {live_root, message("$r1", 2)});
  TimelinePaginationState start;
  start.has_reached_start = true;
  model.set_timeline_pagination(TimelineKey::thread(kRoom, "$root"), start);

  auto whole = model.get_thread_timeline(kRoom, "$root", std::nullopt);
  ASSERT_EQ(event_ids(whole), (std::vector<std::string>{"$root", "$r1"}));
  ASSERT_TRUE(whole[0].schedule_relay_claim);
  EXPECT_EQ(whole[0].schedule_relay_claim->occurrence_id, "o1");

  // Only the live copy changes; the stored root still holds "stale". The result has to be empty,
  // which shows that an absent claim is taken over too and neither "stale" nor "o1" is left
  // behind.
  model.set_thread_timeline(kRoom, "$root", {message("$root", 1, "new body"), message("$r1", 2)});
  whole = model.get_thread_timeline(kRoom, "$root", std::nullopt);
  EXPECT_FALSE(whole.at(0).schedule_relay_claim) << "the live copy has none";
}

// Runs the same writes with retiring off and on. The visible state must be equal in both passes;
// only the retired lists may differ.
TEST(TimelineSnapshotTest, ReplacedItemsAndSummariesAreRetiredOnlyWhenTheModelKeepsThem) {
  for (bool retire : {false, true}) {
    ReadModel model;
    model.retire_replaced_items = retire;
    model.set_rooms({testing::room(kRoom, 1), testing::room("!other:x", 1)});
    // set_rooms replaces the whole list, so "!other:x" disappears. With retiring on, both
    // summaries of the first call are kept: the one that was replaced and the one that was
    // dropped.
    model.set_rooms({testing::room(kRoom, 2)});
    EXPECT_EQ(model.rooms.size(), 1u);
    EXPECT_EQ(model.retired_rooms.size(), retire ? 2u : 0u) << "the summaries the second replaced";
    model.set_timeline_items(kRoom, {item(message("$1", 1))});
    EXPECT_TRUE(model.retired_items.empty()) << "nothing replaced yet";
    // This replaces the one-item list written just before, which becomes the first retired entry.
    model.set_timeline_items(kRoom, {item(message("$1", 1)), item(message("$2", 2))});
    // The same thread list is written twice on purpose. The first write finds nothing to replace,
    // and the second retires the two-message list of the first.
    model.set_thread_timeline(kRoom, "$1", {message("$1", 1), message("$t", 3)});
    model.set_thread_timeline(kRoom, "$1", {message("$1", 1), message("$t", 3)});
    EXPECT_EQ(model.get_timeline(kRoom, std::nullopt).size(), 2u);
    if (!retire) {
      EXPECT_TRUE(model.retired_items.empty());
      continue;
    }
    // The size is asserted first because the lines below index into the vector. Entries come in
    // the order of replacement: the main list with 1 item, then the thread's list with 2.
    ASSERT_EQ(model.retired_items.size(), 2u) << "the main list and the thread's first list";
    EXPECT_EQ(model.retired_items[0].size(), 1u);
    EXPECT_EQ(model.retired_items[1].size(), 2u);
  }
}

// Follows one message from local echo to the server's copy. Its render key and display time must
// stay the same, or the row would be seen as a new one and could move in the list.
TEST(LocalEchoTest, AnEchoKeepsItsPlaceAndRenderKeyThroughItsRemoteEcho) {
  ReadModel model;
  model.set_timeline_items(kRoom, {item(message("$1", 100))});
  // Each pass replaces the whole list with the same echo at a later time. The display time of 500
  // therefore has to be carried over from the first write and not taken from the latest one.
  for (std::int64_t ts : {500, 600, 700}) {
    model.set_timeline_items(kRoom, {item(message("$1", 100)), item(echo("txn1", ts))});
  }
  auto local = model.get_timeline(kRoom, std::nullopt).back();
  EXPECT_EQ(local.render_key, "local:txn1");
  EXPECT_EQ(local.display_order_ts, 500) << "the first time it was seen";
  EXPECT_TRUE(local.local_origin);

  // The server's copy has a new event id and a later time, 900. The shared transaction id is the
  // only link to the echo.
  auto remote = message("$2", 900);
  remote.transaction_id = "txn1";  // matched by its transaction alone
  model.set_timeline_items(kRoom, {item(message("$1", 100)), item(remote)});
  auto got = model.get_timeline(kRoom, std::nullopt).back();
  EXPECT_EQ(got.event_id, "$2");
  EXPECT_EQ(got.render_key, "local:txn1");
  // The message keeps 500 as its display time even though the server stamped it 900.
  EXPECT_EQ(got.display_order_ts, 500);
  EXPECT_TRUE(got.local_origin);
  // The remembered order is only needed until the remote echo takes it over, so no pending entry
  // may be left afterwards.
  EXPECT_TRUE(model.timelines.at(TimelineKey::main(kRoom)).pending_local_display_orders.empty());
}

// When several echoes share a timestamp, the order in which they were written has to decide.
TEST(LocalEchoTest, EchoesOfOneWriteGetConsecutiveSequencesAndKeepTheirOrder) {
  ReadModel model;
  // "b" is written before "a" at the same time, so a sort that falls back to the id would give the
  // opposite order and fail.
  model.set_timeline_items(kRoom, {item(echo("b", 100)), item(echo("a", 100))});
  auto messages = model.get_timeline(kRoom, std::nullopt);
  EXPECT_EQ(event_ids(messages), (std::vector<std::string>{"b", "a"}))
      << "equal times: the sequence decides, not the id";
  EXPECT_EQ(messages[0].local_display_order->sequence + 1,
            messages[1].local_display_order->sequence);
}

// A failed send that is final keeps the time it was first stored with. One that can still be
// retried takes the time of each new write.
TEST(LocalEchoTest, AFailedFinalEchoKeepsItsEarlierTime) {
  ReadModel model;
  auto failed = echo("txn", 100);
  // Failed without the retryable flag counts as final, so the second write at 900 leaves the
  // stored time at 100.
  failed.send_state = MessageSendState::Failed;
  model.set_timeline_items(kRoom, {item(failed)});
  failed.origin_server_ts = 900;
  model.set_timeline_items(kRoom, {item(failed)});
  EXPECT_EQ(model.get_timeline(kRoom, std::nullopt)[0].origin_server_ts, 100);

  auto retryable = echo("txn2", 100);
  retryable.send_state = MessageSendState::Failed;
  retryable.send_state_retryable = true;
  // The retryable case goes through a thread timeline and the final one through the main timeline,
  // so both write paths are exercised.
  model.set_thread_timeline(kRoom, "$t", {retryable});
  retryable.origin_server_ts = 900;
  model.set_thread_timeline(kRoom, "$t", {retryable});
  EXPECT_EQ(model.get_thread_timeline(kRoom, "$t", std::nullopt)[0].origin_server_ts, 900)
      << "a send that may still be retried is not final";
}

// set_timeline_items returns whether the write changed the room's summary. Each block uses a new
// model, so the summary starts from a known state.
TEST(RoomLatestTest, TheNewestNonNoticeMessageBecomesTheRoomsLatest) {
  // The notice differs from an ordinary message in its msgtype, which is what keeps it from
  // becoming the room's latest message.
  auto notice = [](std::string id, std::int64_t ts) {
    auto m = message(std::move(id), ts, "notice");
    m.msgtype = "m.notice";
    return m;
  };
  {
    ReadModel model;
    model.set_rooms({testing::room(kRoom)});
    // The notice is newer (2 against 1), yet "$1" becomes the latest. Writing the same list again
    // returns false because the summary stays as it was.
    EXPECT_TRUE(
        model.set_timeline_items(kRoom, {item(message("$1", 1, "text")), item(notice("$n", 2))}));
    EXPECT_EQ(model.get_room(kRoom)->latest_event_id, "$1");
    EXPECT_FALSE(
        model.set_timeline_items(kRoom, {item(message("$1", 1, "text")), item(notice("$n", 2))}))
        << "nothing changed";
  }
  {
    ReadModel model;
    model.set_rooms({testing::room(kRoom, 50)});
    EXPECT_FALSE(model.set_timeline_items(kRoom, {item(notice("$n", 60))}))
        << "only notices: the summary stays";
  }
  {
    ReadModel model;
    model.set_rooms({testing::room(kRoom)});
    model.set_timeline_items(kRoom, {item(message("$1", 10, "first"))});
    auto failed = echo("txn", 20);
    failed.send_state = MessageSendState::Failed;
    // The failed echo at 20 is newer than "$1" at 10 but does not take its place, so no change is
    // reported.
    EXPECT_FALSE(model.set_timeline_items(kRoom, {item(message("$1", 10, "first")), item(failed)}));
    // Event id and time equal those already in the summary and only the body differs. A check that
    // accepted only newer messages would miss this edit.
    EXPECT_TRUE(model.set_timeline_items(kRoom, {item(message("$1", 10, "edited"))}))
        << "the room's latest message itself is refreshed";
    EXPECT_EQ(model.get_room(kRoom)->latest_body, "edited");
  }
}

// A thread write may carry only the newest part of the thread. The model has to tell such a tail
// from a list in which a message is really gone.
TEST(ThreadWriteTest, AShorterTailKeepsOlderMessagesAndAGapInTheMiddleReplaces) {
  ReadModel model;
  const std::vector<TimelineMessage> full = {message("$root", 1), message("$a", 2),
                                             message("$b", 3), message("$c", 4)};
  model.set_thread_timeline(kRoom, "$root", full);
  // Between the root and "$c", both "$a" and "$b" are missing. All that is absent is older than
  // the first reply in the new list, so this counts as a shorter tail and the stored messages are
  // kept.
  model.set_thread_timeline(kRoom, "$root", {message("$root", 1), message("$c", 4)});
  EXPECT_EQ(event_ids(model.get_thread_timeline(kRoom, "$root", std::nullopt)),
            (std::vector<std::string>{"$root", "$a", "$b", "$c"}));

  // Now "$a" is present and only "$b" is missing, between two messages the list does have. That
  // cannot be a shorter tail, so "$b" is removed.
  model.set_thread_timeline(kRoom, "$root",
                            {message("$root", 1), message("$a", 2), message("$c", 4)});
  EXPECT_EQ(event_ids(model.get_thread_timeline(kRoom, "$root", std::nullopt)),
            (std::vector<std::string>{"$root", "$a", "$c"}))
      << "a message dropped in the middle: the new list stands";
}

// The last argument names ids to keep from the old list. Being named is not enough: local echoes
// are dropped, and an item in the new list wins over its stored copy.
TEST(PreservingWriteTest, KeepsPreservedItemsButNeverLocalEchoesOrItemsTheListHas) {
  ReadModel model;
  model.set_timeline_items(kRoom, {item(message("$keep", 1)), item(message("$drop", 2)),
                                   item(echo("txn", 3)), item(message("$new", 4, "old"))});
  // "$drop" goes because it is not named, and "txn" goes although it is, being an echo. "$new" is
  // in both lists and appears once, with the fresh body. The kept "$keep" lands before it by time.
  model.set_timeline_items_preserving(kRoom, {item(message("$new", 4, "fresh"))},
                                      {"$keep", "txn", "$new"});
  auto messages = model.get_timeline(kRoom, std::nullopt);
  EXPECT_EQ(event_ids(messages), (std::vector<std::string>{"$keep", "$new"}));
  EXPECT_EQ(messages[1].body, "fresh");
}

// Recovered messages are added to what is stored and do not replace it, unlike a plain thread
// write with a message missing in the middle.
TEST(GapRecoveryTest, ThreadGapRecoveryMergesIntoTheStoredThread) {
  ReadModel model;
  model.set_thread_timeline(kRoom, "$root", {message("$root", 1), message("$c", 4)});
  // The batch is passed newest first. The merged list still comes out in time order, with both
  // messages between the root and "$c".
  model.merge_thread_timeline_for_gap_recovery(kRoom, "$root",
                                               {message("$b", 3), message("$a", 2)});
  EXPECT_EQ(event_ids(model.get_thread_timeline(kRoom, "$root", std::nullopt)),
            (std::vector<std::string>{"$root", "$a", "$b", "$c"}));
  // The thread "$new" has not been written before, so the merge creates it, again in time order.
  model.merge_thread_timeline_for_gap_recovery(kRoom, "$new", {message("$y", 3), message("$x", 2)});
  EXPECT_EQ(event_ids(model.get_thread_timeline(kRoom, "$new", std::nullopt)),
            (std::vector<std::string>{"$x", "$y"}));
}

// A main timeline message can know its reply count before it knows the latest reply. The back-fill
// supplies that preview later and must not be applied to a thread that has moved on.
TEST(ThreadPreviewBackfillTest, AppliesOnceAtTheMatchingReplyCount) {
  ReadModel model;
  auto root = message("$root", 1);
  // The summary has a count of 2 but no latest event, and this is what makes the root need a
  // back-fill. "$other" is not on the timeline, so it needs none.
  RoomThreadSummary s;
  s.room_id = kRoom;
  s.thread_root_event_id = "$root";
  s.reply_count = 2;
  root.thread_summary = s;
  model.set_timeline_items(kRoom, {item(root)});
  EXPECT_TRUE(model.main_timeline_thread_preview_needs_backfill(kRoom, "$root"));
  EXPECT_FALSE(model.main_timeline_thread_preview_needs_backfill(kRoom, "$other"));

  RoomThreadSummary loaded = testing::thread(kRoom, "$root", "$latest", 9);
  // The loaded preview speaks of 3 replies while the timeline says 2, so it belongs to another
  // state of the thread and is refused.
  loaded.reply_count = 3;
  EXPECT_FALSE(model.apply_main_timeline_thread_preview_backfill(kRoom, loaded))
      << "another reply count";
  loaded.reply_count = 2;
  // With equal counts it is applied. The same call then returns false, as the preview is already
  // there.
  EXPECT_TRUE(model.apply_main_timeline_thread_preview_backfill(kRoom, loaded));
  EXPECT_FALSE(model.apply_main_timeline_thread_preview_backfill(kRoom, loaded));
  EXPECT_FALSE(model.main_timeline_thread_preview_needs_backfill(kRoom, "$root"));
  EXPECT_EQ(model.get_main_timeline_thread_summary(kRoom, "$root")->latest_event_id, "$latest");

  // The root still carries its summary without a preview. Taking it over as it stands would erase
  // the loaded one on the next write.
  model.set_timeline_items(kRoom, {item(root)});
  EXPECT_EQ(model.get_main_timeline_thread_summary(kRoom, "$root")->latest_event_id, "$latest")
      << "a write without a preview keeps the back-filled one";
  EXPECT_EQ(model.get_main_timeline_message_sender(kRoom, "$root"), "@a:x");
}

// The quoted message may reach the model after the reply and through another list of the same
// room.
TEST(ReplySummaryTest, RepliesAcrossTimelinesOfARoomAreFilled) {
  ReadModel model;
  auto reply = message("$reply", 5);
  reply.reply_summary = TimelineReplySummary{"$root"};
  model.set_timeline_items(kRoom, {item(reply)});
  // At this point "$root" is unknown, so the reply has its summary but no body yet.
  EXPECT_FALSE(model.get_timeline(kRoom, std::nullopt)[0].reply_summary->body);
  auto root = message("$root", 1, "hello @bob:x");
  root.sender = "@root:x";
  model.set_thread_roots(kRoom, {root});
  // The reply is not written again. Storing the quoted message as a thread root is enough for the
  // next read to show its sender, body and preview.
  auto filled = model.get_timeline(kRoom, std::nullopt)[0].reply_summary;
  EXPECT_EQ(filled->sender, "@root:x");
  EXPECT_EQ(filled->body, "hello @bob:x");
  ASSERT_TRUE(filled->preview);
  EXPECT_TRUE(std::holds_alternative<preview::Text>(*filled->preview));
}

TEST(ReplySummaryTest, RepliesAreFilledFromTheRoomsOwnTimelinesOnly) {
  ReadModel model;
  // Rooms whose ids sort just before and just after the room's, each with a "$quoted" of its own.
  const std::vector<std::string> others = {"!r:w", "!r:x0", "!r:xa", "!s:x"};
  // Two of these ids begin with the room's own id, so a lookup by prefix, or one that runs a step
  // past the room's entries, would pick up a foreign "$quoted". The body names the room it came
  // from.
  for (const auto& other : others) {
    model.set_timeline_items(other, {item(message("$quoted", 1, "in " + other))});
  }
  model.set_thread_timeline(kRoom, "$t",
                            {message("$t", 1), message("$quoted", 2, "in the thread")});
  auto reply = message("$reply", 5);
  reply.reply_summary = TimelineReplySummary{"$quoted"};
  // The room's main list has no "$quoted"; the only copy in this room is the one in the thread.
  model.set_timeline_items(kRoom, {item(message("$t", 1)), item(reply)});

  // Gives nullopt both when the reply is missing and when its body is not filled, so either case
  // fails the comparison.
  auto reply_body = [&](const std::string& room) -> std::optional<std::string> {
    for (const auto& m : model.get_timeline(room, std::nullopt)) {
      if (m.event_id == "$reply" && m.reply_summary) return m.reply_summary->body;
    }
    return std::nullopt;
  };
  EXPECT_EQ(reply_body(kRoom), "in the thread") << "the quoted message lies in the room's thread";

  // The same reply in each other room quotes that room's own message.
  for (const auto& other : others) {
    // The write replaces the room's list, so "$quoted" has to be passed again along with the
    // reply.
    model.set_timeline_items(other, {item(message("$quoted", 1, "in " + other)), item(reply)});
    EXPECT_EQ(reply_body(other), "in " + other) << other;
  }
}

}  // namespace
}  // namespace matrix_core::store

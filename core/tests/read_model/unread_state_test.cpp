// Read and unread state: pending reads, mention markers against watermarks and cleared counters.
// The table of event sequences and receipts is in unread_table_test.cpp.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "builders.hpp"

namespace matrix_core::store {
namespace {

using testing::marker;
using testing::room;

constexpr const char* kRoom = "!r:x";

// A pending read is stored per timeline together with an event id. Being stored and being current
// are separate: it stays until ended by its own id, but counts only while that event is the
// latest.
TEST(PendingReadTest, CountsOnlyWhileItsEventIsTheTimelinesLatest) {
  ReadModel model;
  TimelineKey key = TimelineKey::main(kRoom);
  RoomSummary s = room(kRoom, 1);
  // No timeline is stored yet, so the latest event id can only come from the room summary.
  s.latest_event_id = "$1";
  model.set_rooms({s});
  // Returns true when the pending read is new and false when the same one is already there.
  EXPECT_TRUE(model.begin_pending_read(key, "$1"));
  EXPECT_FALSE(model.begin_pending_read(key, "$1"));
  EXPECT_TRUE(model.pending_read_is_current(key, "$1"));
  EXPECT_FALSE(model.pending_read_is_current(key, "$0")) << "stale id";

  // "$2" is now the latest, so the read on "$1" no longer counts. Its entry is still stored, as
  // the next checks show.
  model.set_timeline_items(
      kRoom, {testing::item(testing::message("$1", 1)), testing::item(testing::message("$2", 2))});
  EXPECT_FALSE(model.pending_read_is_current(key, "$1")) << "a newer event is the latest";

  EXPECT_FALSE(model.end_pending_read(key, "$2"));
  EXPECT_TRUE(model.pending_reads.contains(key)) << "another id leaves it";
  // The entry outlives its room, so whoever began the read can still end it with the right id.
  model.remove_room(kRoom);
  EXPECT_TRUE(model.pending_reads.contains(key)) << "removing the room keeps pending reads";
  EXPECT_TRUE(model.end_pending_read(key, "$1"));
}

// No thread timeline is written here, so the answer comes from the thread's summary. Without
// either source there is no latest event.
TEST(PendingReadTest, LatestEventOfAThreadFallsBackToItsSummary) {
  ReadModel model;
  model.set_threads(kRoom, {testing::thread(kRoom, "$root", "$reply", 5)});
  EXPECT_EQ(model.latest_timeline_event_id(TimelineKey::thread(kRoom, "$root")), "$reply");
  EXPECT_EQ(model.latest_timeline_event_id(TimelineKey::thread(kRoom, "$other")), std::nullopt);
  EXPECT_EQ(model.latest_timeline_event_id(TimelineKey::main("!none:x")), std::nullopt);
}

TEST(PendingReadTest, TheLatestEventIsNeverALocalEchosOwnId) {
  ReadModel model;
  TimelineKey key = TimelineKey::main(kRoom);
  model.set_rooms({room(kRoom)});
  // The room's latest message is taken from this echo too, so its id has to be held back in both
  // places: the timeline and the fallback to the room summary.
  model.set_timeline_items(kRoom, {testing::item(testing::echo("txn", 5))});
  EXPECT_EQ(model.latest_timeline_event_id(key), std::nullopt)
      << "neither the echo nor the room's latest message taken from it";
  // The echo is newer (5 against 1) but is passed over, so a read on "$1" stays current after the
  // user sends something.
  model.set_timeline_items(
      kRoom, {testing::item(testing::message("$1", 1)), testing::item(testing::echo("txn", 5))});
  EXPECT_EQ(model.latest_timeline_event_id(key), "$1");
  model.begin_pending_read(key, "$1");
  EXPECT_TRUE(model.pending_read_is_current(key, "$1")) << "an own echo does not undo a read";
}

// A main marker is measured against the room's watermark and a thread marker against its thread's.
// A marker must be strictly newer to count as unread.
TEST(UnreadMentionsTest, WatermarksAreExclusiveAndThreadMarksCountToo) {
  ReadModel model;
  model.set_room_read_watermark(kRoom, 100);
  model.thread_lists[kRoom].thread_read_watermarks["$t"] = 300;
  // With the room at 100 and the thread at 300, "$at" (100) is dropped and "$after" (101) kept.
  // "$t-old" (200) is past the room's mark but not the thread's, so it is dropped; "$t-new" (301)
  // is kept.
  std::vector<UnreadMentionMarker> markers = {
      marker(kRoom, "$at", 100), marker(kRoom, "$after", 101), marker(kRoom, "$t-old", 200, "$t"),
      marker(kRoom, "$t-new", 301, "$t")};
  EXPECT_TRUE(model.apply_unread_mentions(kRoom, markers));
  EXPECT_FALSE(model.apply_unread_mentions(kRoom, markers)) << "the same markers again";
  // An empty batch means nothing new. It does not clear the markers already held.
  EXPECT_FALSE(model.apply_unread_mentions(kRoom, {}));
  std::vector<std::string> kept;
  for (const auto& m : model.unread_mention_markers()) kept.push_back(m.event_id);
  // The check does not depend on the order in which the markers are returned.
  std::ranges::sort(kept);
  EXPECT_EQ(kept, (std::vector<std::string>{"$after", "$t-new"}));

  // Returns true because the held markers are removed, even though 50 is below the stored 100 and
  // the watermark itself does not move.
  EXPECT_TRUE(model.set_room_read_watermark(kRoom, 50)) << "markers are cleared";
  EXPECT_EQ(model.thread_lists[kRoom].room_read_watermark, 100u) << "the watermark only grows";
  // 90 would pass a watermark of 50 but not the kept 100, which shows that the higher value is
  // still used for filtering.
  EXPECT_FALSE(model.apply_unread_mentions(kRoom, {marker(kRoom, "$x", 90)}));
  EXPECT_FALSE(model.unread_mentions.contains(kRoom)) << "an emptied room leaves no entry";
}

// Restoring takes the saved state as it is: a marker at 5 survives a watermark of 1000, which
// apply_unread_mentions would have dropped.
TEST(UnreadMentionsTest, RestoreKeepsWhatWasPersistedWithoutFiltering) {
  ReadModel model;
  model.set_room_read_watermark(kRoom, 1000);
  model.restore_unread_mentions({marker(kRoom, "$old", 5)});
  EXPECT_EQ(model.unread_mention_markers().size(), 1u);
  // A count of 0 is skipped and must not create a thread list entry for its room.
  model.restore_cleared_sdk_mention_counts({{kRoom, 3}, {"!zero:x", 0}});
  EXPECT_EQ(model.cleared_sdk_mention_counts(), (session::ClearedMentionCounts{{kRoom, 3}}));
  EXPECT_FALSE(model.thread_lists.contains("!zero:x"));
}

// A local read cannot change the library's counts, so the model remembers how much was cleared and
// subtracts it from what the library reports.
TEST(MarkReadTest, MainReadHidesTheLibraryCountsUntilTheyMove) {
  ReadModel model;
  RoomSummary s = room(kRoom);
  s.unread_count = 12;
  s.unread_mention_count = 3;
  model.set_rooms({s});
  // One marker is in the main timeline and one in a thread. A main read may remove only the first.
  model.apply_unread_mentions(kRoom, {marker(kRoom, "$main", 5), marker(kRoom, "$t", 6, "$root")});
  model.update_agent_turn_unread(TimelineKey::main(kRoom), AgentTurnStatus::Completed, 7);
  // The second call returns false, since the first left nothing to clear.
  EXPECT_TRUE(model.mark_main_unread_as_read(kRoom));
  EXPECT_FALSE(model.mark_main_unread_as_read(kRoom));
  EXPECT_EQ(model.unread_mention_markers().size(), 1u) << "the thread's marker stays";
  EXPECT_EQ(model.cleared_sdk_mention_counts(), (session::ClearedMentionCounts{{kRoom, 3}}));

  // The library goes from 12 to 13 while 12 are remembered as cleared, so 1 is shown. Mentions
  // stay at 3 with 3 cleared, so 0 are shown.
  s.unread_count = 13;
  auto outcome = model.set_rooms({s});
  EXPECT_FALSE(outcome.cleared_mention_counts_changed);
  auto got = model.get_room(kRoom);
  EXPECT_EQ(got->unread_count, 1u);
  EXPECT_EQ(got->unread_mention_count, 0u);
  EXPECT_EQ(got->unread_agent_turn_status, std::nullopt);

  // The library has caught up with the read. The remembered 3 has to go, or it would hide the next
  // 3 mentions, and the outcome reports this change.
  s.unread_count = 0;
  s.unread_mention_count = 0;
  EXPECT_TRUE(model.set_rooms({s}).cleared_mention_counts_changed);
  EXPECT_TRUE(model.cleared_sdk_mention_counts().empty());
}

TEST(MarkReadTest, ThreadReadCapsTheClearedMentionCounterAtTheLibraryCount) {
  ReadModel model;
  RoomSummary s = room(kRoom);
  s.unread_mention_count = 5;
  model.set_rooms({s});
  // 4 cleared plus the thread's 2 mentions would make 6, but the library counts only 5, so the
  // counter stops at 5. At 6 it would also swallow the next mention.
  model.restore_cleared_sdk_mention_counts({{kRoom, 4}});
  model.add_thread_unread(kRoom, "$root", {.unread = 2, .mentions = 2});
  EXPECT_TRUE(model.mark_thread_unread_as_read(kRoom, "$root", 1000));
  EXPECT_EQ(model.thread_lists[kRoom].cleared_mention_count, 5u);
  // The second read is older and finds no unread state. The thread's watermark stays at 1000.
  EXPECT_FALSE(model.mark_thread_unread_as_read(kRoom, "$root", 900)) << "nothing left to clear";
  EXPECT_EQ(model.thread_lists[kRoom].thread_read_watermarks["$root"], 1000u);
}

}  // namespace
// Saved thread counts fill in only what the model does not know yet. Whether the user took part
// may be true, false or unknown, and only true raises the room's dot.
TEST(StoredThreadUnreadTest, RestoredThreadsShowTheDotUntilReadAndCountedThreadsKeepTheirState) {
  ReadModel model;
  model.set_rooms({room(kRoom)});
  // This has to come before the restore, because the test is about which of the two wins for
  // "$counted".
  model.add_thread_unread(kRoom, "$counted", {.unread = 3, .mentions = 0});
  using session::StoredThreadUnread;
  model.restore_thread_unreads(
      {{kRoom,
        {{"$took_part",
          StoredThreadUnread{.unread = 1, .mentions = 1, .participated = true, .latest_ts = 50}},
         {"$unknown",
          StoredThreadUnread{
              .unread = 2, .mentions = 0, .participated = std::nullopt, .latest_ts = 0}},
         {"$counted", StoredThreadUnread{
                          .unread = 9, .mentions = 9, .participated = false, .latest_ts = 0}}}}});
  // The dot comes from "$took_part" alone; for the other two threads the model does not know that
  // the user took part.
  EXPECT_TRUE(model.list_rooms().at(0).has_unread_thread);
  EXPECT_EQ(model.thread_unread(kRoom, "$counted"), (ThreadUnreadCounts{3, 0}))
      << "what the model counted itself wins";
  // The saved false is not taken over for "$counted", so the thread stays among those of unknown
  // participation, next to "$unknown".
  EXPECT_EQ(model.thread_participation(kRoom, "$counted"), std::nullopt);
  EXPECT_EQ(model.unread_threads_of_unknown_participation(),
            (std::map<std::string, std::set<std::string>>{{kRoom, {"$counted", "$unknown"}}}));

  // What is stored again is what was restored, with the model's own counts.
  auto stored = model.stored_thread_unreads();
  EXPECT_EQ(
      stored[kRoom]["$took_part"],
      (StoredThreadUnread{.unread = 1, .mentions = 1, .participated = true, .latest_ts = 50}));
  EXPECT_EQ(stored[kRoom]["$counted"].unread, 3u);

  // Reading the only thread the user took part in removes the dot, and its entry also leaves what
  // would be saved.
  EXPECT_TRUE(model.mark_thread_unread_as_read(kRoom, "$took_part", 100));
  EXPECT_FALSE(model.list_rooms().at(0).has_unread_thread) << "no other thread is the user's";
  EXPECT_FALSE(model.stored_thread_unreads()[kRoom].contains("$took_part"));
}

}  // namespace matrix_core::store

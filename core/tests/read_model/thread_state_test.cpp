// Thread lists: merging refreshes into what the model knew, latest-preview updates from live
// timelines, participated lists, topics and the room's latest message from its threads.
#include <gtest/gtest.h>

#include "builders.hpp"

namespace matrix_core::store {
namespace {

using testing::thread;
constexpr const char* kRoom = "!r:x";

// Thread lists are merged, unlike room batches, where a missing room is removed. The second list
// lacks $b, which must stay, and brings $a without the first reply's sender and the unread count,
// which must be kept from the stored summary.
TEST(ThreadMergeTest, ARefreshKeepsThreadsItLacksAndTheStoredFirstReply) {
  ReadModel model;
  auto a = thread(kRoom, "$a", "$a1", 10);
  a.first_reply_sender = "@first:x";
  a.unread_count = 4;
  model.set_threads(kRoom, {a, thread(kRoom, "$b", "$b1", 20)});
  model.set_threads(kRoom, {thread(kRoom, "$a", "$a1", 10)});
  auto threads = model.get_threads(kRoom);
  ASSERT_EQ(threads.size(), 2u);
  // $b has time 20 and $a time 10, so $b comes first although it was given second.
  EXPECT_EQ(threads[0].thread_root_event_id, "$b") << "newest activity first";
  EXPECT_EQ(threads[1].first_reply_sender, "@first:x");
  EXPECT_EQ(threads[1].unread_count, 4u);
}

// Three refreshes meet the same stored reply $new at 20. The one at 10 loses, the one with the
// same event replaces the text, and the one at 30 takes over.
TEST(ThreadMergeTest, AnOlderLatestReplyDoesNotReplaceANewerOne) {
  ReadModel model;
  model.set_threads(kRoom, {thread(kRoom, "$t", "$new", 20)});
  model.set_threads(kRoom, {thread(kRoom, "$t", "$old", 10)});
  EXPECT_EQ(model.get_thread(kRoom, "$t")->latest_event_id, "$new");

  // Id and time equal the stored ones, so a merge that takes only strictly newer replies would
  // lose the edit.
  auto refreshed = thread(kRoom, "$t", "$new", 20);
  refreshed.latest_body = "edited";
  model.set_threads(kRoom, {refreshed});
  EXPECT_EQ(model.get_thread(kRoom, "$t")->latest_body, "edited") << "same event: refreshed";

  auto newer = thread(kRoom, "$t", "$newer", 30);
  model.set_threads(kRoom, {newer});
  EXPECT_EQ(model.get_thread(kRoom, "$t")->latest_event_id, "$newer");
}

// A live update does two things: it changes the summary now, and it is remembered so that a later
// list refresh does not wipe it out. Applying the same update again changes nothing and returns
// false.
TEST(ThreadMergeTest, LatestPreviewUpdatesSurviveRefreshesAndReportChangesOnce) {
  ReadModel model;
  model.set_threads(kRoom, {thread(kRoom, "$t", "$r1", 10)});
  // The last three values are the preview, the reply count of 2 and the flag for a mention of the
  // room; the checks below read them back.
  ThreadLatestPreviewUpdate u{kRoom, "$t", "$r2", "live reply", preview::Text{"live reply"},
                              2,     true};
  ThreadLatestPreviewUpdate elsewhere = u;
  // The room is taken from the update itself and must equal the room of the call, otherwise the
  // update is passed over.
  elsewhere.room_id = "!other:x";
  EXPECT_FALSE(model.apply_thread_latest_preview_updates(kRoom, {elsewhere}))
      << "updates of other rooms are skipped";
  EXPECT_TRUE(model.apply_thread_latest_preview_updates(kRoom, {u}));
  EXPECT_FALSE(model.apply_thread_latest_preview_updates(kRoom, {u}));
  EXPECT_EQ(model.get_thread(kRoom, "$t")->reply_count, 2u);

  // The refresh names the same reply $r2 but with the builder's own text and no mention flag. Both
  // come back right only because the stored update is laid over the merged summary.
  model.set_threads(kRoom, {thread(kRoom, "$t", "$r2", 15)});
  auto got = model.get_thread(kRoom, "$t");
  EXPECT_EQ(got->latest_body, "live reply") << "the stored update is applied after the merge";
  EXPECT_TRUE(got->latest_mentions_room);

  // Without an event id the update speaks only about the count. Its empty body and its false flag
  // must not be read as new values for the preview.
  ThreadLatestPreviewUpdate count_only{kRoom,        "$t", std::nullopt, std::nullopt,
                                       std::nullopt, 3,    false};
  EXPECT_TRUE(model.apply_thread_latest_preview_updates(kRoom, {count_only}));
  got = model.get_thread(kRoom, "$t");
  EXPECT_EQ(got->reply_count, 3u);
  EXPECT_EQ(got->latest_body, "live reply") << "an update without an event keeps the preview";
}

// A live update named the latest reply and then counted one more without naming it; the list's
// next write names that later reply, which must not give way to the one the update named.
TEST(ThreadMergeTest, ALaterReplyReplacesTheOneALiveUpdateNamed) {
  ReadModel model;
  model.set_threads(kRoom, {thread(kRoom, "$t", "$soup", 10)});
  ThreadLatestPreviewUpdate named{kRoom, "$t", "$soup", "soup today", preview::Text{"soup today"},
                                  1,     false};
  ASSERT_TRUE(model.apply_thread_latest_preview_updates(kRoom, {named}));
  // The stored knowledge is now uneven: the count says 2 while the reply known by name is still
  // the first one, $soup.
  ThreadLatestPreviewUpdate counted{kRoom,        "$t", std::nullopt, std::nullopt,
                                    std::nullopt, 2,    false};
  ASSERT_TRUE(model.apply_thread_latest_preview_updates(kRoom, {counted}));

  // The count of 2 equals the one already stored, so it cannot show that $bread is later. Only the
  // id and the time, 20 against 10, set it apart from $soup, and the remembered update must not be
  // laid over it.
  auto later = thread(kRoom, "$t", "$bread", 20);
  later.reply_count = 2;
  model.set_threads(kRoom, {later});
  auto got = model.get_thread(kRoom, "$t");
  EXPECT_EQ(got->latest_event_id, "$bread");
  EXPECT_EQ(got->reply_count, 2u);

  // The reply the update named, written again from an older view, does not come back.
  model.set_threads(kRoom, {thread(kRoom, "$t", "$soup", 10)});
  EXPECT_EQ(model.get_thread(kRoom, "$t")->latest_event_id, "$bread")
      << "an earlier reply does not come back";

  // Nor does the count of an update that named the earlier reply come back.
  auto three = thread(kRoom, "$t", "$tea", 30);
  three.reply_count = 3;
  // The update for $soup with a count of 1 arrives once more, late, and is taken as a change. When
  // $tea at 30 with 3 replies follows, neither the reply nor the count may fall back to what that
  // update said.
  ASSERT_TRUE(model.apply_thread_latest_preview_updates(kRoom, {named}));
  model.set_threads(kRoom, {three});
  got = model.get_thread(kRoom, "$t");
  EXPECT_EQ(got->latest_event_id, "$tea");
  EXPECT_EQ(got->reply_count, 3u);
}

// The participated list decides which threads are shown, and the list of all threads supplies the
// better summary where it has one. $t is in both, as $r2 at 20 and as $r1 at 10, and shows $r2;
// $mine is known only to the participated list and is shown from there.
TEST(ThreadListTest, ParticipatedSnapshotPrefersTheAllThreadsSummary) {
  ReadModel model;
  auto fresh = thread(kRoom, "$t", "$r2", 20);
  model.set_threads(kRoom, {fresh});
  model.append_participated_threads(
      kRoom, {thread(kRoom, "$t", "$r1", 10), thread(kRoom, "$mine", "$m", 5)});
  // Only $t gets an entry. $mine therefore reads as unknown, not as false, even though it stands
  // in the participated list.
  model.participation[kRoom]["$t"] = true;
  ThreadListPaginationState loading;
  loading.is_loading_more = true;
  // Each filter has its own paging state: loading more participated threads must leave the state
  // of all threads at its default.
  model.set_participated_thread_list_pagination(kRoom, loading);
  auto snapshot = model.get_filtered_thread_list_snapshot(kRoom, ThreadListFilter::Participated);
  ASSERT_EQ(snapshot.threads.size(), 2u);
  EXPECT_EQ(snapshot.threads[0].latest_event_id, "$r2");
  EXPECT_EQ(snapshot.threads[0].current_user_participated, true);
  EXPECT_EQ(snapshot.threads[1].current_user_participated, std::nullopt);
  EXPECT_TRUE(snapshot.pagination.is_loading_more);
  EXPECT_EQ(model.thread_list_pagination_state(kRoom), ThreadListPaginationState{});

  // Replacing, unlike appending, drops what the new list lacks. $t goes from this view although it
  // is still among all threads and still marked as participated.
  model.replace_participated_threads(kRoom, {thread(kRoom, "$mine", "$m", 5)});
  snapshot = model.get_filtered_thread_list_snapshot(kRoom, ThreadListFilter::Participated);
  EXPECT_EQ(snapshot.threads.size(), 1u);
  EXPECT_FALSE(snapshot.pagination.is_loading_more) << "a replaced list starts over";
  // An unknown room gives an empty snapshot and no error.
  EXPECT_TRUE(
      model.get_filtered_thread_list_snapshot("!none:x", ThreadListFilter::All).threads.empty());
}

// Clearing the topic is a change too, because "Plans" was stored. For an unknown thread nothing is
// created and the call returns false.
TEST(ThreadListTest, TopicsChangeOnlyForKnownThreads) {
  ReadModel model;
  model.set_threads(kRoom, {thread(kRoom, "$t")});
  EXPECT_TRUE(model.set_thread_topic(kRoom, "$t", "Plans"));
  EXPECT_FALSE(model.set_thread_topic(kRoom, "$t", "Plans"));
  EXPECT_FALSE(model.set_thread_topic(kRoom, "$unknown", "Plans"));
  EXPECT_TRUE(model.set_thread_topic(kRoom, "$t", std::nullopt));
}

// The room's own message has time 5 and the thread replies have 20, so a reply becomes the room's
// latest message. $ra and $rb tie, and the larger root $b decides; its text also becomes the
// room's preview.
TEST(ThreadListTest, RoomLatestComesFromTheNewestThreadReply) {
  ReadModel model;
  model.set_rooms({testing::room(kRoom, 5)});
  model.set_threads(kRoom, {thread(kRoom, "$a", "$ra", 20), thread(kRoom, "$b", "$rb", 20)});
  auto room = model.get_room(kRoom);
  EXPECT_EQ(room->latest_event_id, "$rb") << "equal times: the larger root";
  ASSERT_TRUE(room->latest_preview);
  EXPECT_EQ(std::get<preview::Text>(*room->latest_preview).body, "reply $rb");

  // The merge keeps $a and $b, so the reply at 15 still has to compete with those at 20.
  model.set_threads(kRoom, {thread(kRoom, "$c", "$rc", 15)});
  EXPECT_EQ(model.get_room(kRoom)->latest_event_id, "$rb") << "older replies do not win";
}

// The room's latest message is the same thread reply: only a change of its text rewrites it.
TEST(ThreadListTest, TheSameLatestReplyRewritesTheRoomOnlyWhenItsTextChanged) {
  ReadModel model;
  model.set_rooms({testing::room(kRoom, 5)});
  model.set_threads(kRoom, {thread(kRoom, "$a", "$ra", 20)});
  ASSERT_EQ(model.get_room(kRoom)->latest_event_id, "$ra");

  // Only the sender's name differs. The thread takes it, but the room compares the text of the
  // reply and leaves its copy alone.
  auto named = thread(kRoom, "$a", "$ra", 20);
  named.latest_sender_display_name = "Alice";
  model.set_threads(kRoom, {named});
  EXPECT_FALSE(model.get_room(kRoom)->latest_sender_display_name)
      << "the same text: the room's latest message stays as it was";

  auto edited = named;
  // Now the text differs, so the room's copy is written anew as a whole. That is why "Alice", held
  // back in the step before, appears together with the edited body.
  edited.latest_body = "reply $ra, edited";
  model.set_threads(kRoom, {edited});
  auto room = model.get_room(kRoom);
  EXPECT_EQ(room->latest_body, "reply $ra, edited");
  EXPECT_EQ(room->latest_sender_display_name, "Alice");
}

// Writing a thread's timeline also refreshes its summary: the root message gives root_body and the
// newest reply gives the latest fields. $notice at 3 is newer than $reply at 2 but is passed over
// as a notice.
TEST(ThreadTimelineTest, AThreadWriteUpdatesItsSummaryFromTheNewestNonNotice) {
  ReadModel model;
  // Needed for the relayed message below, whose owner is compared with this id.
  model.set_own_user_id("@me:x");
  model.set_threads(kRoom, {thread(kRoom, "$root")});
  auto root = testing::message("$root", 1, "the root");
  auto reply = testing::message("$reply", 2, "answer");
  reply.is_own = true;
  auto notice = testing::message("$notice", 3, "notice");
  notice.msgtype = "m.notice";
  model.set_thread_timeline(kRoom, "$root", {root, reply, notice});
  auto s = model.get_thread(kRoom, "$root");
  EXPECT_EQ(s->root_body, "the root");
  EXPECT_EQ(s->latest_event_id, "$reply");
  EXPECT_TRUE(s->latest_is_own);

  auto relayed = testing::message("$relay", 4, "relayed");
  // is_own is not set here, unlike on $reply. The summary counts the message as the user's own
  // because this id equals the one given to the model.
  relayed.dingtalk_relay_owner_id = "@me:x";
  model.set_thread_timeline(kRoom, "$root", {root, reply, relayed});
  s = model.get_thread(kRoom, "$root");
  EXPECT_EQ(s->latest_event_id, "$relay");
  EXPECT_TRUE(s->latest_is_own) << "relayed for the own user";
}

}  // namespace
}  // namespace matrix_core::store

// The account state's operations announce what they changed, once, in commit order, and the
// relay turns each change into the event-sink calls that report it.
#include "matrix_core/account_state/account_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "builders.hpp"
#include "matrix_core/session/unread_state.hpp"
#include "client/testing/recording_sink.hpp"

namespace matrix_core::store {
namespace {

using testing::item;
using testing::message;
using testing::room;
using Lines = std::vector<std::string>;

class AccountStateTest : public ::testing::Test {
 protected:
  void SetUp() override { state_.relay_to(sink_); }
  Lines lines() const { return sink_->lines(); }

  AccountState state_;
  std::shared_ptr<matrix_core::testing::RecordingSink> sink_ =
      std::make_shared<matrix_core::testing::RecordingSink>();
};

TEST_F(AccountStateTest, EachOperationAnnouncesWhatItChangedAndOnlyThat) {
  state_.apply_room_summaries({room("!a:x", 5)});
  state_.apply_room_summaries({room("!a:x", 5)});  // the same summary: nothing changed
  EXPECT_TRUE(state_.set_room_name("!a:x", "Plans"));
  EXPECT_FALSE(state_.set_room_name("!a:x", "Plans"));
  EXPECT_FALSE(state_.set_room_name("!unknown:x", "Plans"));
  EXPECT_TRUE(state_.mark_invitation_unavailable("!i:x"));
  EXPECT_FALSE(state_.mark_invitation_unavailable("!i:x"));
  state_.set_thread_list("!a:x", {}, {testing::thread("!a:x", "$root")});
  state_.set_timeline_pagination(TimelineKey::thread("!a:x", "$root"), std::string("$root"),
                                 TimelinePaginationState{true, false, std::nullopt});
  state_.members_changed_elsewhere({"!a:x", "!b:x"});
  EXPECT_EQ(lines(), (Lines{"rooms_updated [!a:x]", "rooms_updated [!a:x]", "rooms_updated [!i:x]",
                            "threads_updated !a:x", "timeline_updated !a:x $root",
                            "members_updated !a:x", "members_updated !b:x"}));
}

TEST_F(AccountStateTest, TheModelsOwnOperationsAnnounceTheStateTheyChange) {
  state_.apply_room_summaries({room("!a:x", 5)});
  EXPECT_TRUE(state_.apply_unread_mentions("!a:x", {testing::marker("!a:x", "$m", 10)}));
  EXPECT_TRUE(state_.mark_main_unread_as_read("!a:x"));
  EXPECT_FALSE(state_.mark_main_unread_as_read("!a:x"));
  // A loaded member list is stored unannounced: its loader announces what its caller asks for.
  EXPECT_TRUE(state_.set_members("!a:x", {}));
  EXPECT_FALSE(state_.set_members("!a:x", {}));  // loaded already, the same (empty) list
  EXPECT_FALSE(state_.remove_member("!a:x", "@nobody:x"));
  state_.set_threads("!a:x", {testing::thread("!a:x", "$root")});
  EXPECT_TRUE(state_.set_thread_topic("!a:x", "$root", "Plans"));
  state_.remove_room("!a:x");
  EXPECT_FALSE(state_.get_room("!a:x"));
  EXPECT_EQ(lines(),
            (Lines{"rooms_updated [!a:x]", "rooms_updated [!a:x]", "threads_updated !a:x",
                   "rooms_updated [!a:x]", "threads_updated !a:x", "threads_updated !a:x",
                   "threads_updated !a:x", "rooms_updated [!a:x]"}));
}

// What a caller records of a new mark is in place before anyone hears of it.
TEST_F(AccountStateTest, ANewParticipationRunsItsCallerFirstThenIsAnnounced) {
  std::vector<std::string> order;
  const auto listener = state_.subscribe([&](const StateChange&) { order.push_back("announced"); });
  EXPECT_TRUE(state_.mark_thread_participated("!a:x", "$t", [&] { order.push_back("recorded"); }));
  EXPECT_FALSE(state_.mark_thread_participated("!a:x", "$t", [&] { order.push_back("again"); }));
  state_.unsubscribe(listener);
  EXPECT_EQ(order, (std::vector<std::string>{"recorded", "announced", "announced"}));
}

TEST_F(AccountStateTest, TakingPartInAThreadSetsItsFlagAndLeavesTheLoadedListAsItIs) {
  state_.set_threads("!a:x", {testing::thread("!a:x", "$mine"), testing::thread("!a:x", "$new")});
  state_.replace_participated_threads("!a:x", {testing::thread("!a:x", "$mine")});
  sink_->clear();
  EXPECT_TRUE(state_.mark_thread_participated("!a:x", "$new"));
  EXPECT_FALSE(state_.mark_thread_participated("!a:x", "$new"));
  // A room whose participated list was never loaded keeps none; the flag is kept all the same.
  EXPECT_TRUE(state_.mark_thread_participated("!b:x", "$other"));
  EXPECT_EQ(lines(), (Lines{"rooms_updated [!a:x]", "threads_updated !a:x",
                            "rooms_updated [!b:x]", "threads_updated !b:x"}));
  auto mine = state_.get_filtered_thread_list_snapshot("!a:x", ThreadListFilter::Participated);
  ASSERT_EQ(mine.threads.size(), 1u);
  EXPECT_EQ(mine.threads[0].thread_root_event_id, "$mine");
  EXPECT_EQ(state_.thread_participation("!a:x", "$new"), std::optional<bool>(true));
  EXPECT_TRUE(
      state_.get_filtered_thread_list_snapshot("!b:x", ThreadListFilter::Participated).threads.empty());
  EXPECT_EQ(state_.thread_participation("!b:x", "$other"), std::optional<bool>(true));
}

// A page of the user's own threads is one write: its list is announced by the paging record that
// follows it, and only a changed participation flag reaches the room list.
TEST_F(AccountStateTest, AParticipatedPageIsOneWriteThatAnnouncesOnlyChangedFlags) {
  state_.set_threads("!a:x", {testing::thread("!a:x", "$a"), testing::thread("!a:x", "$b"),
                              testing::thread("!a:x", "$c")});
  sink_->clear();
  auto roots = [&] {
    std::vector<std::string> out;
    for (const auto& s :
         state_.get_filtered_thread_list_snapshot("!a:x", ThreadListFilter::Participated).threads) {
      out.push_back(s.thread_root_event_id);
    }
    return out;
  };
  state_.store_participated_page("!a:x", {testing::thread("!a:x", "$a")}, true, false);
  EXPECT_EQ(roots(), (std::vector<std::string>{"$a"}));
  EXPECT_EQ(state_.thread_participation("!a:x", "$a"), std::optional<bool>(true));
  EXPECT_EQ(state_.thread_participation("!a:x", "$b"), std::nullopt);
  // The same page again changes no flag.
  state_.store_participated_page("!a:x", {testing::thread("!a:x", "$a")}, true, false);
  // The last page: every other thread of the room is one the user is not in.
  state_.store_participated_page("!a:x", {testing::thread("!a:x", "$b")}, false, true);
  EXPECT_EQ(roots(), (std::vector<std::string>{"$a", "$b"}));
  EXPECT_EQ(state_.thread_participation("!a:x", "$b"), std::optional<bool>(true));
  EXPECT_EQ(state_.thread_participation("!a:x", "$c"), std::optional<bool>(false));
  EXPECT_EQ(lines(), (Lines{"rooms_updated [!a:x]", "rooms_updated [!a:x]"}));
}

TEST_F(AccountStateTest, ASnapshotAnnouncesItsTimelineThenTheRoomWhoseSummaryItChanged) {
  state_.apply_room_summaries({room("!a:x", 5)});
  TimelineSnapshotCommit commit{.key = TimelineKey::main("!a:x"),
                                .own_user_id = "@me:x",
                                .items = {item(message("$e1", 10))},
                                .main_gap_merge = false,
                                .gap_anchor_event_id = std::nullopt,
                                .preserve_event_ids = {},
                                .preview_updates = {},
                                .thread_gap_merge = false,
                                .pagination = std::nullopt};
  EXPECT_TRUE(state_.commit_timeline_snapshot(commit));
  // The same items again leave the summary as it is: only the timeline is announced.
  EXPECT_FALSE(state_.commit_timeline_snapshot(commit));
  EXPECT_EQ(lines(), (Lines{"rooms_updated [!a:x]", "timeline_updated !a:x", "rooms_updated [!a:x]",
                            "timeline_updated !a:x"}));
  EXPECT_EQ(
      state_.read([](const ReadModel& m) { return m.get_timeline("!a:x", std::nullopt); }).size(),
      1U);
  // The items and summaries the writes replaced were freed after them, not kept in the model.
  EXPECT_TRUE(state_.read(
      [](const ReadModel& m) { return m.retired_items.empty() && m.retired_rooms.empty(); }));
}

// A snapshot written under a lock of the caller's (the pagination states beside it) is
// announced once that lock is released: a listener told of it can take the lock at once.
TEST_F(AccountStateTest, ASnapshotWrittenUnderTheCallersLockIsAnnouncedAfterIt) {
  std::mutex callers;
  std::vector<bool> free_when_told;
  const auto listener = state_.subscribe([&](const StateChange&) {
    const bool free = callers.try_lock();
    if (free) callers.unlock();
    free_when_told.push_back(free);
  });
  TimelineSnapshotCommit commit{.key = TimelineKey::main("!a:x"),
                                .own_user_id = "@me:x",
                                .items = {item(message("$e1", 10))},
                                .main_gap_merge = false,
                                .gap_anchor_event_id = std::nullopt,
                                .preserve_event_ids = {},
                                .preview_updates = {},
                                .thread_gap_merge = false,
                                .pagination = TimelinePaginationState{}};
  bool written_inside = false;
  state_.commit_timeline_snapshot(commit, [&](const std::function<void()>& write) {
    std::lock_guard lock(callers);
    write();
    written_inside = !free_when_told.empty();
  });
  state_.unsubscribe(listener);
  EXPECT_FALSE(written_inside) << "nobody is told while the caller's lock is held";
  ASSERT_FALSE(free_when_told.empty());
  for (bool free : free_when_told) EXPECT_TRUE(free);
  EXPECT_EQ(state_.read([](const ReadModel& m) { return m.get_timeline("!a:x", std::nullopt); })
                .size(),
            1U);
}

// A writer's own step between the announcements comes after the room and before the threads; a
// declined write is not announced at all.
TEST_F(AccountStateTest, ASnapshotAnnouncesTimelineRoomThenTheWritersStepThenThreads) {
  state_.apply_room_summaries({room("!a:x", 5)});
  sink_->clear();
  TimelineSnapshotCommit commit{
      .key = TimelineKey::main("!a:x"),
      .own_user_id = "@me:x",
      .items = {item(message("$e1", 10))},
      .main_gap_merge = false,
      .gap_anchor_event_id = std::nullopt,
      .preserve_event_ids = {},
      .preview_updates = {ThreadLatestPreviewUpdate{.room_id = "!a:x",
                                                    .thread_root_event_id = "$root",
                                                    .latest_event_id = std::string("$r1"),
                                                    .latest_body = std::string("reply"),
                                                    .latest_preview = std::nullopt,
                                                    .reply_count = 1,
                                                    .latest_mentions_room = false}},
      .thread_gap_merge = false,
      .pagination = std::nullopt};
  const auto write = [](const std::function<void()>& model) {
    model();
    return true;
  };
  std::optional<std::size_t> told_before_step;
  const auto step = [&] { told_before_step = lines().size(); };
  auto stored = state_.commit_timeline_snapshot(commit, write, step);
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(*stored);
  EXPECT_EQ(lines(),
            (Lines{"timeline_updated !a:x", "rooms_updated [!a:x]", "threads_updated !a:x"}));
  EXPECT_EQ(told_before_step, 2u);

  sink_->clear();
  told_before_step.reset();
  const auto decline = [](const std::function<void()>&) { return false; };
  EXPECT_FALSE(state_.commit_timeline_snapshot(commit, decline, step));
  EXPECT_TRUE(lines().empty());
  EXPECT_FALSE(told_before_step);
}

// The own user id the writer brings is written as it stands, an empty one too.
TEST_F(AccountStateTest, ASnapshotAlwaysWritesTheOwnUserIdItBrings) {
  TimelineSnapshotCommit commit{.key = TimelineKey::main("!a:x"),
                                .own_user_id = "@me:x",
                                .items = {},
                                .main_gap_merge = false,
                                .gap_anchor_event_id = std::nullopt,
                                .preserve_event_ids = {},
                                .preview_updates = {},
                                .thread_gap_merge = false,
                                .pagination = std::nullopt};
  state_.commit_timeline_snapshot(commit);
  commit.own_user_id.clear();
  state_.commit_timeline_snapshot(commit);
  EXPECT_EQ(state_.read([](const ReadModel& m) { return m.own_user_id; }), std::string());
}

TEST_F(AccountStateTest, TheRoomListIsAnnouncedReadyOnlyAfterTheFirstSyncWasFlushed) {
  EXPECT_EQ(state_.check_room_list_ready(true), RoomListReadiness::BackOff);
  EXPECT_TRUE(state_.mark_initial_sync_seen());
  EXPECT_FALSE(state_.mark_initial_sync_seen());
  EXPECT_EQ(state_.check_room_list_ready(false), RoomListReadiness::FlushFirst);
  EXPECT_EQ(state_.check_room_list_ready(true), RoomListReadiness::Ready);
  EXPECT_TRUE(state_.read([](const ReadModel& m) { return m.room_list_ready; }));
  EXPECT_EQ(lines(), (Lines{"rooms_updated []", "rooms_updated []"}));
}

TEST_F(AccountStateTest, AnUnreadChangeIsOneRoomListUpdateThenEachRoomsThreads) {
  SyncUnreadUpdate update;
  update.muted_room_mentions["!b:x"] = {testing::marker("!b:x", "$m", 10)};
  update.thread_notifications["!a:x"] = {ThreadNotificationCount{.event_id = "$n",
                                                                 .thread_root_event_id = "$root",
                                                                 .origin_server_ts = 20,
                                                                 .mentions_user = false}};
  // Counted once: the same notification in a later response changes nothing.
  EXPECT_EQ(state_.apply_sync_unread(update), (Lines{"!a:x", "!b:x"}));
  update.muted_room_mentions.clear();
  EXPECT_TRUE(state_.apply_sync_unread(update).empty());
  EXPECT_EQ(lines(),
            (Lines{"rooms_updated [!a:x,!b:x]", "threads_updated !a:x", "threads_updated !b:x"}));
  EXPECT_EQ(state_.read([](const ReadModel& m) { return m.thread_unread("!a:x", "$root"); }),
            (ThreadUnreadCounts{.unread = 1, .mentions = 0}));
}

TEST_F(AccountStateTest, APendingReadIsAnnouncedAsThreadsThenTheRoomAndAMainOneAsTheRoomOnly) {
  auto thread = TimelineKey::thread("!a:x", "$root");
  auto main = TimelineKey::main("!b:x");
  EXPECT_TRUE(state_.begin_pending_read(thread, "$e1"));
  EXPECT_FALSE(state_.begin_pending_read(thread, "$e1"));  // unchanged: nothing announced
  EXPECT_TRUE(state_.end_pending_read(thread, "$e1"));
  EXPECT_TRUE(state_.begin_pending_read(main, "$e2"));
  EXPECT_TRUE(state_.end_pending_read(main, "$e2"));
  EXPECT_EQ(lines(), (Lines{"threads_updated !a:x", "rooms_updated [!a:x]", "threads_updated !a:x",
                            "rooms_updated [!a:x]", "rooms_updated [!b:x]",
                            "rooms_updated [!b:x]"}));
}

// Ending a read announces the read state like beginning it: the thread's list, then its room;
// for a main timeline only the room.
TEST_F(AccountStateTest, AFinishedReadIsAnnouncedAsThreadsThenTheRoomAndAMainOneAsTheRoomOnly) {
  auto thread = TimelineKey::thread("!a:x", "$root");
  auto main = TimelineKey::main("!b:x");
  ASSERT_TRUE(state_.begin_pending_read(thread, "$e1"));
  ASSERT_TRUE(state_.begin_pending_read(main, "$e2"));
  sink_->clear();
  EXPECT_TRUE(state_.finish_read(thread, std::string("$e1"), 1000).changed);
  EXPECT_TRUE(state_.finish_read(main, std::string("$e2"), 1000).changed);
  EXPECT_EQ(lines(), (Lines{"threads_updated !a:x", "rooms_updated [!a:x]",
                            "rooms_updated [!b:x]"}));
}

TEST_F(AccountStateTest, ListenersSeeTheCommittedStateAndADroppedSinkIsSkipped) {
  std::vector<bool> seen;
  state_.subscribe([&](const StateChange& change) {
    if (std::holds_alternative<RoomsChanged>(change)) {
      seen.push_back(
          state_.read([](const ReadModel& m) { return m.get_room("!a:x").has_value(); }));
    }
  });
  sink_.reset();
  state_.apply_room_summaries({room("!a:x", 5)});
  EXPECT_EQ(seen, std::vector<bool>{true});
}

TEST_F(AccountStateTest, EveryChangeOfConcurrentWritersIsAnnouncedOnceAfterItsCommit) {
  state_.apply_room_summaries({room("!a:x", 1)});
  // A listener runs after its writer's commit: the name it reads is its own or a later one.
  std::mutex mu;
  std::set<std::string> names;
  std::size_t calls = 0;
  state_.subscribe([&](const StateChange&) {
    auto name = state_.read([](const ReadModel& m) { return *m.get_room("!a:x")->name; });
    std::lock_guard lock(mu);
    names.insert(std::move(name));
    ++calls;
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) {
        state_.set_room_name("!a:x", std::to_string(w) + "-" + std::to_string(i));
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(calls, 200U);
  EXPECT_EQ(sink_->lines().size(), 201U);
  auto last = state_.read([](const ReadModel& m) { return *m.get_room("!a:x")->name; });
  EXPECT_TRUE(names.contains(last));
}

// Each save writes the state as it is when the save runs, not a copy taken earlier, so a save
// queued before a room was read can't bring the room's mention marker back.
TEST_F(AccountStateTest, AnUnreadFilesSaveWritesTheStateAsItIsWhenItRuns) {
  auto dir = std::filesystem::temp_directory_path() /
             ("account-state-unread-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  AccountStateTestAccess::write(state_, [](ReadModel& m) {
    m.restore_cleared_sdk_mention_counts({{"!a:x", 2}});
    m.restore_unread_mentions({UnreadMentionMarker{.room_id = "!a:x",
                                                   .event_id = "$m",
                                                   .origin_server_ts = 10,
                                                   .thread_root_event_id = std::nullopt,
                                                   .kind = UnreadMentionKind::Personal}});
  });
  auto saved = state_.save_unread_files(dir, {.state = true, .mentions = true});
  ASSERT_TRUE(saved.state && *saved.state);
  ASSERT_TRUE(saved.mentions && *saved.mentions);
  ASSERT_EQ(session::load_unread_mentions(dir)->size(), 1U);

  EXPECT_TRUE(state_.set_room_read_watermark("!a:x", 1000));
  saved = state_.save_unread_files(dir, {.mentions = true});
  EXPECT_FALSE(saved.state) << "only the file asked for is written";
  ASSERT_TRUE(saved.mentions && *saved.mentions);
  EXPECT_TRUE(session::load_unread_mentions(dir)->empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "unread-mentions.json"));
  EXPECT_EQ(session::load_cleared_sdk_mention_counts(dir).value(),
            (session::ClearedMentionCounts{{"!a:x", 2}}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace matrix_core::store

/*
 * Exercises how batches of changes are applied to a timeline's item list, how a batch is
 * summarised for the log and when it is logged, and which rooms a room list flush reads again.
 * Small builders make the items, and their prefixed unique ids let a whole list be compared as one
 * short text. The tests that apply batches change a list in place and check the outcome beside it.
 * The logging tests compare the event ids from before and after a batch, and the last test works
 * on shared room entries alone.
 */
#include "matrix_core/ui_services/timeline_diffs.hpp"

#include <gtest/gtest.h>

#include "mxc/base/room_info.hpp"

namespace matrix_core::ui_services {
namespace {

using mxc::ui::TimelineDiff;
using mxc::ui::TimelineItemPtr;
using Batch = mxc::ui::DiffBatch<TimelineItemPtr>;

// The unique id is the event id with a "u" in front: event("A") shows up as "uA" in the expected
// lists.
TimelineItemPtr event(const std::string& id) {
  mxc::ui::EventItem e;
  e.event_id = id;
  return std::make_shared<const mxc::ui::TimelineItem>(mxc::ui::TimelineItem{"u" + id, e});
}
// An echo has a transaction id and no event id of its own. If sent_as is given, the remote id sits
// only in the send state, as with echo("t2", "$b").
TimelineItemPtr echo(const std::string& txn, std::optional<std::string> sent_as = {}) {
  mxc::ui::EventItem e;
  e.transaction_id = txn;
  e.send_state = sent_as ? mxc::ui::SendState::sent(*sent_as) : mxc::ui::SendState::not_sent_yet();
  return std::make_shared<const mxc::ui::TimelineItem>(mxc::ui::TimelineItem{"u" + txn, e});
}
// A virtual item has no event id and is counted apart from events.
TimelineItemPtr divider() {
  return std::make_shared<const mxc::ui::TimelineItem>(
      mxc::ui::TimelineItem{"day", mxc::ui::VirtualItem{}});
}

// The comma depends on the text being empty, which holds just for the first item, since the
// builders never make an empty unique id.
std::string ids(const std::vector<TimelineItemPtr>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ",") + i->unique_id;
  return out;
}

// The batch is built by a function when its case runs, so it can be handed over as a temporary
// even though the table is const.
struct DiffCase {
  const char* name;
  std::vector<std::string> start;
  std::function<Batch()> batch;
  std::string expected;
};

TEST(TimelineDiffsTest, BatchesApplyInOrderAndOutOfRangeChangesLeaveTheListAlone) {
  // In the first case the list grows from A to B,A, and the insert at 1 gives B,C,A. In the last,
  // a,b,c becomes z,b,c, then z,c, then empty, then n. Sets, removes, pops and truncations that do
  // not fit are skipped without divergence, and an insert at the length is valid.
  const std::vector<DiffCase> cases = {
      {"push back, push front, insert", {},
       [] { return Batch{TimelineDiff::push_back(event("A")), TimelineDiff::push_front(event("B")),
                         TimelineDiff::insert(1, event("C"))}; },
       "uB,uC,uA"},
      {"pops on an empty list", {},
       [] { return Batch{TimelineDiff::pop_front(), TimelineDiff::pop_back()}; }, ""},
      {"set and remove at the length", {"a", "b"},
       [] { return Batch{TimelineDiff::set(2, event("x")), TimelineDiff::remove(2)}; }, "ua,ub"},
      {"truncate past the end, then to 1", {"a", "b"},
       [] { return Batch{TimelineDiff::truncate(5), TimelineDiff::truncate(1)}; }, "ua"},
      {"truncate to 0", {"a", "b"}, [] { return Batch{TimelineDiff::truncate(0)}; }, ""},
      {"reset with nothing", {"a"}, [] { return Batch{TimelineDiff::reset({})}; }, ""},
      {"reset then append", {"a"},
       [] { return Batch{TimelineDiff::reset({event("r")}), TimelineDiff::append({event("s")})}; },
       "ur,us"},
      {"insert at the end appends", {"a"}, [] { return Batch{TimelineDiff::insert(1, event("b"))}; },
       "ua,ub"},
      {"set, remove, clear, append", {"a", "b", "c"},
       [] { return Batch{TimelineDiff::set(0, event("z")), TimelineDiff::remove(1),
                         TimelineDiff::clear(), TimelineDiff::append({event("n")})}; },
       "un"},
  };
  for (const auto& c : cases) {
    std::vector<TimelineItemPtr> list;
    for (const auto& id : c.start) list.push_back(event(id));
    auto outcome = apply_timeline_diffs(list, c.batch());
    EXPECT_FALSE(outcome.diverged) << c.name;
    EXPECT_EQ(ids(list), c.expected) << c.name;
  }
}

// After "b" is appended the list has two items, so an insert at 5 has no place. The failed change
// is numbered from 0, hence 1; the append before it stays, as nothing is rolled back.
TEST(TimelineDiffsTest, AnInsertPastTheEndReportsDivergenceInsteadOfGuessing) {
  std::vector<TimelineItemPtr> list{event("a")};
  auto outcome = apply_timeline_diffs(
      list, Batch{TimelineDiff::push_back(event("b")), TimelineDiff::insert(5, event("x")),
                  TimelineDiff::push_back(event("c"))});
  EXPECT_TRUE(outcome.diverged);
  EXPECT_EQ(outcome.failed_change, 1u);
  EXPECT_EQ(ids(list), "ua,ub") << "nothing after the change that did not fit is applied";
}

TEST(TimelineDiffsTest, ReleasedValuesDropTheirReference) {
  auto kept = event("a");
  // The weak pointer watches the item without keeping it alive. As kept is moved from below, the
  // list then holds the last strong reference.
  std::weak_ptr<const mxc::ui::TimelineItem> watched = kept;
  std::vector<TimelineItemPtr> list{std::move(kept)};
  auto replacement = event("b");
  apply_timeline_diffs(list, Batch{TimelineDiff::set(0, replacement)});
  EXPECT_TRUE(watched.expired());
  std::weak_ptr<const mxc::ui::TimelineItem> unused;
  {
    // The value is moved into the batch, so no local copy keeps it alive. Index 7 does not exist
    // in a list of one, and the item must be freed with the batch.
    auto value = event("c");
    unused = value;
    apply_timeline_diffs(list, Batch{TimelineDiff::set(7, std::move(value))});
  }
  EXPECT_TRUE(unused.expired()) << "a set out of range releases its value";
}

// Every earlier occurrence that is missing later is listed, so "a" appears twice. An id found only
// in the later list, such as "c", plays no part.
TEST(TimelineDiffsTest, LostEventIdsKeepOrderAndRepetition) {
  EXPECT_EQ(lost_event_ids({"a", "b", "a"}, {"b"}), (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(lost_event_ids({"a", "b"}, {}), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(lost_event_ids({"a"}, {"a", "c"}).empty());
}

// The batch is only counted here, never applied, so it does not matter that it truncates to 3
// right after a clear. Appends, truncations and resets record a length for each change, the other
// kinds just a number.
TEST(TimelineDiffsTest, SummariesCountEachKindAndTheEventIdsOfSentItems) {
  Batch batch{TimelineDiff::append({event("a"), event("b")}), TimelineDiff::clear(),
              TimelineDiff::truncate(3), TimelineDiff::reset({event("c")}),
              TimelineDiff::set(0, event("d")), TimelineDiff::set(0, event("e"))};
  auto d = timeline_diff_diagnostics(batch);
  EXPECT_EQ(d.append_lengths, (std::vector<std::size_t>{2}));
  EXPECT_EQ(d.clear, 1u);
  EXPECT_EQ(d.set, 2u);
  EXPECT_EQ(d.truncate_lengths, (std::vector<std::size_t>{3}));
  EXPECT_EQ(d.reset_lengths, (std::vector<std::size_t>{1}));
  // The text is compared exactly, so the order of the keys is fixed and kinds that did not occur
  // are still written as 0.
  EXPECT_EQ(diff_diagnostics_json(d),
            R"({"append_lengths":[2],"clear":1,"push_front":0,"push_back":0,"pop_front":0,)"
            R"("pop_back":0,"insert":0,"set":2,"remove":0,"truncate_lengths":[3],"reset_lengths":[1]})");

  // Both echoes count as events, but "t1" is not sent yet and gives no id. That makes three events
  // with two ids.
  auto sdk = collect_event_id_texts({divider(), event("$a"), echo("t1"), echo("t2", "$b")});
  EXPECT_EQ(sdk.item_count, 4u);
  EXPECT_EQ(sdk.event_count, 3u);
  EXPECT_EQ(sdk.virtual_count, 1u);
  EXPECT_EQ(sdk.event_ids, (std::vector<std::string>{"$a", "$b"}));
}

TEST(TimelineDiffsTest, TheLogPrintsTheDiagnosticsByNameWithTheFourFieldsInOrder) {
  // The unsent echo raises event_count to 2 while only "$a" is listed, so the two numbers may
  // differ in a log line.
  EXPECT_EQ(sdk_diagnostics_text(collect_event_id_texts({divider(), event("$a"), echo("t1")})),
            R"(SdkTimelineDiagnostics { item_count: 3, event_count: 2, virtual_count: 1, )"
            R"(event_ids: ["$a"] })");
  EXPECT_EQ(sdk_diagnostics_text(collect_event_id_texts({})),
            "SdkTimelineDiagnostics { item_count: 0, event_count: 0, virtual_count: 0, "
            "event_ids: [] }");
}

// The diagnostics are filled in by hand and passed with the items before and after, so each rule
// is tested without applying a batch.
TEST(TimelineDiffsTest, OnlyDestructiveShrinkingOrLosingBatchesAreLogged) {
  auto sdk = [](std::vector<TimelineItemPtr> items) { return collect_event_id_texts(items); };
  TimelineDiffDiagnostics clear_only;
  clear_only.clear = 1;
  EXPECT_TRUE(should_log_timeline_diff(clear_only, sdk({}), sdk({})))
      << "a clear is logged even on an empty list";
  TimelineDiffDiagnostics append;
  append.append_lengths = {1};
  EXPECT_FALSE(should_log_timeline_diff(append, sdk({event("$a")}), sdk({event("$a"), event("$b")})));
  TimelineDiffDiagnostics set;
  set.set = 1;
  // The event count stays at 2 and the ids grow from "$a" to "$a" and "$b", so nothing shrank and
  // nothing was lost.
  EXPECT_FALSE(should_log_timeline_diff(set, sdk({event("$a"), echo("t")}),
                                        sdk({event("$a"), echo("t", "$b")})))
      << "an echo turning into its remote event";
  TimelineDiffDiagnostics remove;
  remove.remove = 1;
  // The list shrinks from two items to one and "$b" is lost.
  EXPECT_TRUE(should_log_timeline_diff(remove, sdk({event("$a"), event("$b")}), sdk({event("$a")})));
  EXPECT_TRUE(should_log_timeline_diff(set, sdk({event("$a")}), sdk({event("$z")})))
      << "an event vanished although the counts stayed";
}

// A flush reads again the rooms that are new to it, whose info was replaced since, or that it is
// asked to recompute; a room whose entry is the one it saw keeps its summary.
TEST(TimelineDiffsTest, ARoomListFlushReadsOnlyTheRoomsThatChanged) {
  auto room = [](std::string id) {
    mxc::RoomInfo info;
    info.room_id = std::move(id);
    return std::make_shared<const mxc::RoomInfo>(std::move(info));
  };
  auto a = room("!a:x"), b = room("!b:x"), c = room("!c:x");
  // The copy has equal content at a new address. Entries are compared by pointer, so the case with
  // b_again reads that room even though its text is the same.
  auto b_again = std::make_shared<const mxc::RoomInfo>(*b);  // same text, a new entry
  using Flushed = std::unordered_map<std::string, std::shared_ptr<const mxc::RoomInfo>>;
  // flushed maps a room id to the entry the last flush saw, and read holds indexes into rooms, not
  // room ids.
  struct Case {
    std::string_view what;
    std::vector<std::shared_ptr<const mxc::RoomInfo>> rooms;
    Flushed flushed;
    std::set<std::string> recompute;
    std::vector<std::size_t> read;
  };
  // Flushed entries are found by room id, so a new order alone reads nothing. In the last case
  // "!c:x" is unchanged but asked for, which gives index 2, while "!z:x" is not among the rooms
  // and adds nothing.
  const Case cases[] = {
      {"the first flush reads every room", {a, b, c}, {}, {}, {0, 1, 2}},
      {"nothing changed", {a, b, c}, {{"!a:x", a}, {"!b:x", b}, {"!c:x", c}}, {}, {}},
      {"a new info", {a, b_again, c}, {{"!a:x", a}, {"!b:x", b}, {"!c:x", c}}, {}, {1}},
      {"a new room", {c, a, b}, {{"!a:x", a}, {"!b:x", b}}, {}, {0}},
      {"moved rooms keep theirs", {c, b, a}, {{"!a:x", a}, {"!b:x", b}, {"!c:x", c}}, {}, {}},
      {"asked again", {a, b, c}, {{"!a:x", a}, {"!b:x", b}, {"!c:x", c}}, {"!c:x", "!z:x"}, {2}},
  };
  for (const Case& t : cases) {
    EXPECT_EQ(room_list_rooms_to_read(t.rooms, t.flushed, t.recompute), t.read) << t.what;
  }
}

}  // namespace
}  // namespace matrix_core::ui_services

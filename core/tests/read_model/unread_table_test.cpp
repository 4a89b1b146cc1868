// Unread state as a table: sequences of library counts, thread replies, mention markers, reads and
// receipts, each with the room and thread state it leaves behind; and a thread summary's own
// unread state.
#include <gtest/gtest.h>

#include <variant>

#include "builders.hpp"

namespace matrix_core::store {
namespace {

using testing::marker;
using testing::room;

constexpr const char* kRoom = "!r:x";

struct Batch {  // the library's counts for the room
  std::uint64_t unread = 0;
  std::uint64_t mentions = 0;
};
struct Reply {  // a notifying reply in a thread, counted by the sync handling
  std::string root;
  bool mention = false;
};
struct Mention {  // a mention marker from sync
  std::string event_id;
  std::int64_t ts = 0;
  std::optional<std::string> root;
  UnreadMentionKind kind = UnreadMentionKind::Personal;
};
struct ReadMain {};
struct ReadThread {  // the own threaded receipt
  std::string root;
  std::uint64_t ts = 0;
};
struct Watermark {  // the room's read watermark moved
  std::uint64_t ts = 0;
};
struct TookPart {
  std::string root;
};
struct OpenThread {  // the thread is shown, a pending read on its latest reply
  std::string root;
  std::string latest;
};
using Step =
    std::variant<Batch, Reply, Mention, ReadMain, ReadThread, Watermark, TookPart, OpenThread>;

// The defaults describe a room with nothing unread. unread_thread and unread_roots are separate
// because a thread can have unread replies without raising the room's flag, when the user took no
// part in it or has it open.
struct Expect {
  std::uint64_t unread = 0;
  std::uint64_t mentions = 0;
  bool unread_thread = false;
  std::optional<UnreadMentionKind> kind;
  std::vector<std::string> unread_roots;
};

// The steps run in order on a new model, and only the state after the last one is compared.
struct Row {
  const char* name;
  std::vector<Step> steps;
  Expect expect;
};

// summary is passed by reference and lives as long as the row, so a Batch changes its two counts
// and leaves the rest of the room as it was.
void run(ReadModel& model, RoomSummary& summary, const Step& step) {
  // The branches are chosen at compile time and there is no final else. A new kind of step added
  // to the variant without a branch here would compile and do nothing.
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Batch>) {
          summary.unread_count = s.unread;
          summary.unread_mention_count = s.mentions;
          // The counts are the library's totals, not increments: after a read at {3, 1}, a
          // Batch{5, 2} shows as {2, 1}.
          model.set_rooms({summary});
        } else if constexpr (std::is_same_v<S, Reply>) {
          // Unlike a Batch, each reply adds to the thread's counts, so two replies with a mention
          // make 2 mentions.
          model.add_thread_unread(kRoom, s.root, {.unread = 1, .mentions = s.mention ? 1u : 0u});
        } else if constexpr (std::is_same_v<S, Mention>) {
          model.apply_unread_mentions(kRoom, {marker(kRoom, s.event_id, s.ts, s.root, s.kind)});
        } else if constexpr (std::is_same_v<S, ReadMain>) {
          model.mark_main_unread_as_read(kRoom);
        } else if constexpr (std::is_same_v<S, ReadThread>) {
          model.mark_thread_unread_as_read(kRoom, s.root, s.ts);
        } else if constexpr (std::is_same_v<S, Watermark>) {
          model.set_room_read_watermark(kRoom, s.ts);
        } else if constexpr (std::is_same_v<S, TookPart>) {
          // Participation is written straight into the model's map, and before the replies in the
          // rows that use it.
          model.participation[kRoom][s.root] = true;
        } else if constexpr (std::is_same_v<S, OpenThread>) {
          // The thread summary goes in first, because a pending read counts only while it is on
          // the timeline's latest event, and here that event comes from the summary.
          model.set_threads(kRoom, {testing::thread(kRoom, s.root, s.latest, 1)});
          model.begin_pending_read(TimelineKey::thread(kRoom, s.root), s.latest);
        }
      },
      step);
}

TEST(UnreadTableTest, EventSequencesAndReceipts) {
  using K = UnreadMentionKind;
  // The expected values are, in order, unread, mentions, unread thread, mention kind and unread
  // roots; {} for the kind means none. Replies in threads leave the unread count at 0, while their
  // mentions add to the room's. In the last row the open thread shows as read, yet its root is
  // still listed.
  const std::vector<Row> rows = {
      {"library counts show as they are", {Batch{3, 1}}, {3, 1, false, {}, {}}},
      {"a local main read hides them", {Batch{3, 1}, ReadMain{}}, {0, 0, false, {}, {}}},
      {"what arrives after a read shows",
       {Batch{3, 1}, ReadMain{}, Batch{5, 2}},
       {2, 1, false, {}, {}}},
      {"the library catching up resets the counters",
       {Batch{3, 1}, ReadMain{}, Batch{0, 0}, Batch{1, 0}},
       {1, 0, false, {}, {}}},
      {"a mention marker gives the kind",
       {Batch{1, 1}, Mention{"$m", 10, {}, K::Personal}},
       {1, 1, false, K::Personal, {}}},
      {"the newest marker decides the kind",
       {Batch{2, 2}, Mention{"$a", 10, {}, K::Personal}, Mention{"$b", 20, {}, K::Room}},
       {2, 2, false, K::Room, {}}},
      {"a main read removes main markers",
       {Batch{1, 1}, Mention{"$m", 10, {}, K::Personal}, ReadMain{}},
       {0, 0, false, {}, {}}},
      {"a marker at the watermark is not unread",
       {Watermark{10}, Mention{"$m", 10, {}, K::Personal}},
       {0, 0, false, {}, {}}},
      {"thread replies in a group need participation",
       {Reply{"$t", false}},
       {0, 0, false, {}, {"$t"}}},
      {"a participated thread is unread",
       {TookPart{"$t"}, Reply{"$t", false}},
       {0, 0, true, {}, {"$t"}}},
      {"thread mentions add to the room",
       {Reply{"$t", true}, Reply{"$t", true}},
       {0, 2, false, {}, {"$t"}}},
      {"a thread marker gives the room its kind",
       {Reply{"$t", true}, Mention{"$tm", 10, "$t", K::Personal}},
       {0, 1, false, K::Personal, {"$t"}}},
      {"a threaded receipt clears the thread",
       {TookPart{"$t"}, Reply{"$t", true}, Mention{"$tm", 10, "$t", K::Personal},
        ReadThread{"$t", 20}},
       {0, 0, false, {}, {}}},
      {"a threaded receipt leaves other threads",
       {TookPart{"$t"}, TookPart{"$u"}, Reply{"$t", false}, Reply{"$u", false},
        ReadThread{"$t", 20}},
       {0, 0, true, {}, {"$u"}}},
      {"a main read leaves threads unread",
       {TookPart{"$t"}, Reply{"$t", true}, ReadMain{}},
       {0, 1, true, {}, {"$t"}}},
      {"a marker older than the thread's read mark is dropped",
       {ReadThread{"$t", 50}, Mention{"$tm", 40, "$t", K::Personal}},
       {0, 0, false, {}, {}}},
      {"an open thread shows read at once",
       {TookPart{"$t"}, Reply{"$t", true}, Mention{"$tm", 10, "$t", K::Personal},
        OpenThread{"$t", "$r"}},
       {0, 0, false, {}, {"$t"}}},
  };
  for (const auto& row : rows) {
    ReadModel model;
    RoomSummary summary = room(kRoom);
    // The room has to exist before the first step, as many rows have no Batch that would add it
    // and get_room would find nothing.
    model.set_rooms({summary});
    for (const auto& step : row.steps) run(model, summary, step);
    auto got = model.get_room(kRoom);
    // Stops the test here, since the lines below dereference got. The row's name in each message
    // tells which sequence failed.
    ASSERT_TRUE(got) << row.name;
    EXPECT_EQ(got->unread_count, row.expect.unread) << row.name;
    EXPECT_EQ(got->unread_mention_count, row.expect.mentions) << row.name;
    EXPECT_EQ(got->has_unread_thread, row.expect.unread_thread) << row.name;
    EXPECT_EQ(got->unread_mention_kind, row.expect.kind) << row.name;
    EXPECT_EQ(model.unread_thread_root_event_ids(kRoom), row.expect.unread_roots) << row.name;
  }
}

// Thread summaries get their unread state from two calls that write into the summary passed to
// them.
TEST(UnreadTableTest, ThreadSummariesCarryTheirOwnUnreadState) {
  ReadModel model;
  model.set_threads(
      kRoom, {testing::thread(kRoom, "$t", "$r1", 1), testing::thread(kRoom, "$u", "$r2", 2)});
  model.add_thread_unread(kRoom, "$t", {.unread = 2, .mentions = 1});
  model.apply_unread_mentions(kRoom, {marker(kRoom, "$m", 5, "$t", UnreadMentionKind::Room)});
  model.update_agent_turn_unread(TimelineKey::thread(kRoom, "$t"), AgentTurnStatus::Completed, 6);

  // t is a copy, so the calls below change only this summary and the model's own thread stays as
  // it is.
  auto t = *model.get_thread(kRoom, "$t");
  model.apply_thread_unread_state_to_summary(t);
  model.apply_agent_turn_status_to_thread(t);
  EXPECT_EQ(t.unread_count, 2u);
  EXPECT_EQ(t.unread_mention_count, 1u);
  EXPECT_EQ(t.unread_mention_kind, UnreadMentionKind::Room);
  EXPECT_EQ(t.unread_agent_turn_status, AgentTurnStatus::Completed);

  // Nothing was counted for "$u", so its count stays empty.
  auto u = *model.get_thread(kRoom, "$u");
  model.apply_thread_unread_state_to_summary(u);
  EXPECT_EQ(u.unread_count, std::nullopt) << "no count: absent, not 0";

  // "$r1" is the thread's latest event, so the pending read is current. One call then clears the
  // counts, the mention kind and the turn status that t still held from above.
  model.begin_pending_read(TimelineKey::thread(kRoom, "$t"), "$r1");
  model.apply_agent_turn_status_to_thread(t);
  EXPECT_EQ(t.unread_count, std::nullopt);
  EXPECT_EQ(t.unread_mention_count, 0u);
  EXPECT_EQ(t.unread_mention_kind, std::nullopt);
  EXPECT_EQ(t.unread_agent_turn_status, std::nullopt);
  // The model's own counts are untouched by the pending read, so the thread is still listed here
  // while its summary already shows as read.
  EXPECT_EQ(model.unread_thread_root_event_ids(kRoom), (std::vector<std::string>{"$t"}))
      << "pending reads play no part here";
}

}  // namespace
}  // namespace matrix_core::store

// The read model's orders as tables: each input list is shuffled into a fixed set of starting
// orders, and every one must sort to the same expected list (or, for ties the rule leaves open,
// keep the given order).

#include "matrix_core/orderings/read_model_orderings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace matrix_core::orderings {
namespace {

// Sorts small hand-made lists with the read model's sort functions and compares the resulting ids
// with a written-out list. The row builders fill in only a few fields and leave the rest at their
// defaults. Where the keys settle the order fully, expect_total runs the sort from several
// starting orders, and an id function turns the rows into strings to compare. Where tied rows must
// keep their given order, the test sorts one fixed list directly, since another starting order
// would rightly give another result.
RoomSummary room(std::string id, std::string membership, std::optional<std::int64_t> ts) {
  RoomSummary r;
  r.room_id = std::move(id);
  r.membership = std::move(membership);
  r.latest_ts = ts;
  return r;
}

std::vector<std::string> room_ids(const std::vector<RoomSummary>& rooms) {
  std::vector<std::string> out;
  for (const auto& r : rooms) out.push_back(r.room_id);
  return out;
}

// Every rotation of `input` sorts to `expected`: the order depends on the keys alone.
template <class T, class Sort, class Ids>
void expect_total(std::vector<T> input, Sort sort, Ids ids, std::vector<std::string> expected) {
  for (std::size_t r = 0; r < input.size(); ++r) {
    std::vector<T> list = input;
    // The reversed rotations show every pair of rows in both relative orders: from [a, b, c], r =
    // 0 gives [c, b, a] and r = 1 gives [a, c, b]. So two rows that wrongly compare equal come out
    // swapped for some r, even under a stable sort.
    std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(r), list.end());
    std::reverse(list.begin(), list.end());
    sort(list);
    EXPECT_EQ(ids(list), expected) << "rotation " << r;
    // Sorting the sorted list again must change nothing.
    sort(list);
    EXPECT_EQ(ids(list), expected) << "sorted twice, rotation " << r;
  }
}

TEST(RoomListOrder, InvitesFirstThenActivityThenId) {
  // Only the exact membership "invite" goes to the front; "Invite" and "invited" rank by their
  // times, 99 and 98, like joined rooms. A missing time counts as 0, so !none ties with !zero,
  // wins by id and still precedes !neg at -5. Ids compare byte by byte: B (0x42) before a (0x61),
  // and e (0x65) before the precomposed é (0xC3).
  expect_total(
      std::vector{
          room("!old-invite", "invite", 1),
          room("!new-invite", "invite", 50),
          room("!b", "join", 10),
          room("!a", "leave", 10),
          room("!none", "join", std::nullopt),
          room("!zero", "ban", 0),
          room("!neg", "knock", -5),
          room("!Inv", "Invite", 99),
          room("!invited", "invited", 98),
          // Differ only in case, or in Unicode normalisation (precomposed é against e + U+0301).
          room("!B", "join", 10),
          room("!\xC3\xA9", "join", 7),
          room("!e\xCC\x81", "join", 7),
      },
      [](auto& l) { sort_rooms(l); }, room_ids,
      {"!new-invite", "!old-invite", "!Inv", "!invited", "!B", "!a", "!b", "!e\xCC\x81",
       "!\xC3\xA9", "!none", "!zero", "!neg"});
}

TimelineMessage message(std::string item, std::string event, std::int64_t ts,
                        std::optional<LocalDisplayOrder> local = std::nullopt) {
  TimelineMessage m;
  m.item_id = std::move(item);
  m.event_id = std::move(event);
  m.origin_server_ts = ts;
  m.local_display_order = local;
  return m;
}

TimelineItemDto state(std::string item, std::string event, std::int64_t ts) {
  TimelineStateEvent e;
  e.item_id = std::move(item);
  e.event_id = std::move(event);
  e.origin_server_ts = ts;
  return timeline_item::StateEvent{std::move(e)};
}

std::vector<std::string> item_ids(const std::vector<TimelineItemDto>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) {
    if (const auto* m = std::get_if<timeline_item::Message>(&i)) {
      // Both ids are joined because two rows may share an item id and differ only in the event id.
      // An echo with no event id yet ends in a bare slash, as in "local:y/".
      out.push_back(m->message.item_id + "/" + m->message.event_id);
    } else {
      const auto& e = std::get<timeline_item::StateEvent>(i).event;
      out.push_back(e.item_id + "/" + e.event_id);
    }
  }
  return out;
}

TEST(TimelineOrder, DisplayTimeThenLocalSequenceThenIds) {
  auto msg = [](TimelineMessage m) {
    return TimelineItemDto{timeline_item::Message{std::move(m)}};
  };
  // The first number of LocalDisplayOrder replaces the server time and the second is the sequence.
  // So local:z sorts at 100, not 500, and follows local:y because 2 is greater than 1.
  expect_total(
      std::vector{
          // A local echo shown at 100 although the server put it at 500.
          msg(message("local:z", "", 500, LocalDisplayOrder{100, 2})),
          msg(message("local:y", "", 0, LocalDisplayOrder{100, 1})),
          // Same time as the echoes: only one side carries a sequence, so the item id decides.
          msg(message("event:$m", "$m", 100)),
          state("event:$s", "$s", 100),
          msg(message("event:$a", "$a2", 50)),
          msg(message("event:$a", "$a1", 50)),
          msg(message("event:$A", "$A", 50)),
          msg(message("event:$late", "$late", 200)),
      },
      [](auto& l) { sort_timeline_items(l); }, item_ids,
      {"event:$A/$A", "event:$a/$a1", "event:$a/$a2", "event:$m/$m", "event:$s/$s", "local:y/",
       "local:z/", "event:$late/$late"});
}

TEST(TimelineOrder, LocalSequencesAgainstItemIdsMakeNoCycle) {
  // By sequence z < y, but by item id y < yy < z: a rule that compares sequences for two echoes
  // and ids otherwise would go round in a circle.
  auto msg = [](TimelineMessage m) {
    return TimelineItemDto{timeline_item::Message{std::move(m)}};
  };
  // All four rows display at time 5. The ones without a sequence come first, by item id, and the
  // sequenced ones follow by sequence. That places yy before y although its id is greater, and it
  // keeps the comparison a strict weak ordering, which the standard sorts require.
  expect_total(std::vector{msg(message("local:z", "", 0, LocalDisplayOrder{5, 1})),
                           msg(message("local:y", "", 0, LocalDisplayOrder{5, 2})),
                           msg(message("local:yy", "$yy", 5)), msg(message("event:$q", "$q", 5))},
               [](auto& l) { sort_timeline_items(l); }, item_ids,
               {"event:$q/$q", "local:yy/$yy", "local:z/", "local:y/"});
}

TEST(TimelineOrder, ThreadMessagesFollowTheSameRule) {
  // The echo has server time 0 but displays at 10, so it lands beside event:$1 instead of at the
  // front, and follows it as the row with a sequence.
  std::vector<TimelineMessage> messages = {message("event:$2", "$2", 20),
                                           message("local:x", "", 0, LocalDisplayOrder{10, 7}),
                                           message("event:$1", "$1", 10)};
  sort_messages(messages);
  std::vector<std::string> ids;
  for (const auto& m : messages) ids.push_back(m.item_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"event:$1", "local:x", "event:$2"}));
}

RoomThreadSummary thread(std::string root, std::optional<std::int64_t> latest,
                         std::optional<std::int64_t> root_ts) {
  RoomThreadSummary t;
  t.thread_root_event_id = std::move(root);
  t.latest_ts = latest;
  t.root_ts = root_ts;
  return t;
}

TEST(ThreadListOrder, ActivityNewestFirstThenRoot) {
  // The key is latest_ts, then root_ts if that is missing, then 0. So $r2 leads with its root time
  // 40, $none counts as 0, and $neg stays at -1 because its root time 99 is not consulted. The
  // three threads at 30 fall back to byte order of the root id.
  expect_total(
      std::vector{thread("$r1", 30, 1), thread("$r2", std::nullopt, 40),
                  thread("$none", std::nullopt, std::nullopt), thread("$neg", -1, 99),
                  thread("$R", 30, 2), thread("$r0", 30, std::nullopt)},
      [](auto& l) { sort_thread_summaries(l); },
      [](const auto& l) {
        std::vector<std::string> out;
        for (const auto& t : l) out.push_back(t.thread_root_event_id);
        return out;
      },
      {"$r2", "$R", "$r0", "$r1", "$none", "$neg"});
}

TEST(AgentTurnFileOrder, GroupedByRoomThenThread) {
  auto turn = [](std::string room, std::string root) {
    PersistedAgentThreadTurn t;
    t.room_id = std::move(room);
    t.thread_root_event_id = std::move(root);
    return t;
  };
  // The room id decides first, so !B comes first even though its root $9 is the greatest.
  expect_total(
      std::vector{turn("!b", "$1"), turn("!a", "$2"), turn("!a", "$1"), turn("!B", "$9")},
      [](auto& l) { sort_agent_thread_turns(l); },
      [](const auto& l) {
        std::vector<std::string> out;
        for (const auto& t : l) out.push_back(t.room_id + t.thread_root_event_id);
        return out;
      },
      {"!B$9", "!a$1", "!a$2", "!b$1"});
}

TEST(RecoveryEventOrder, UnreadableTimesCountAsZeroAndKeepTheirOrder) {
  EXPECT_EQ(recovery_event_key(R"({"origin_server_ts":1700000000000})"), 1700000000000);
  EXPECT_EQ(recovery_event_key(R"({"origin_server_ts":-3})"), -3);
  // Only an integer literal that fits in 64 signed bits counts. 9223372036854775808 is one past
  // the maximum, and 1e3 yields 0 although its value is whole.
  for (const char* raw : {R"({"origin_server_ts":1.5})", R"({"origin_server_ts":"12"})",
                          R"({"origin_server_ts":9223372036854775808})", R"({"content":{}})",
                          R"({"origin_server_ts":1e3})", "not json", R"([1])"}) {
    EXPECT_EQ(recovery_event_key(raw), 0) << raw;
  }
  std::vector<std::string> events = {R"({"id":"late","origin_server_ts":9})", R"({"id":"none1"})",
                                     R"({"id":"neg","origin_server_ts":-1})",
                                     R"({"id":"frac","origin_server_ts":1.5})",
                                     R"({"id":"early","origin_server_ts":2})"};
  // The keys are 9, 0, -1, 0 and 2. none1 and frac tie at 0 and must stay in that order, so the
  // sort has to be stable.
  sort_recovery_events(events, [](const std::string& e) { return std::string_view(e); });
  std::vector<std::string> ids;
  for (const auto& e : events) ids.push_back(*base::json::parse(e)->find("id")->as_string());
  EXPECT_EQ(ids, (std::vector<std::string>{"neg", "none1", "frac", "early", "late"}));
}

TEST(AvatarMemberOrder, PowerBandThenEarliestMembership) {
  struct M {
    std::string id;
    AvatarMemberKey key;
  };
  // Each key is a power level and a membership time. Inside a band the level no longer matters:
  // level-99 precedes mod because 5 is earlier than 10, and user-early precedes level-49 because 1
  // is earlier than 2. No level at all ranks in the top band, and a missing time sorts ahead of
  // time 1. Full ties keep their given order.
  std::vector<M> members = {
      {"late-admin", {100, 900}},
      {"mod", {50, 10}},
      {"user-early", {0, 1}},
      {"unlimited", {std::nullopt, 500}},
      {"no-ts", {10, std::nullopt}},
      {"level-99", {99, 5}},
      {"tie-a", {0, 3}},
      {"tie-b", {0, 3}},
      {"level-49", {49, 2}},
  };
  EXPECT_EQ(power_band(100), 0);
  EXPECT_EQ(power_band(99), 1);
  EXPECT_EQ(power_band(50), 1);
  EXPECT_EQ(power_band(49), 2);
  sort_avatar_members(members, [](const M& m) { return m.key; });
  std::vector<std::string> ids;
  for (const auto& m : members) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"unlimited", "late-admin", "level-99", "mod", "no-ts",
                                           "user-early", "level-49", "tie-a", "tie-b"}));
}

}  // namespace
}  // namespace matrix_core::orderings

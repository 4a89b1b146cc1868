/*
 * Exercises the recovery of a cleared thread timeline, the sorting of raw events into agent turn
 * changes, and the generation numbers and write locks of snapshots. The recovery test passes one
 * record map, one claim set and one counter through all its steps, so their order matters: the
 * generation of the first clear serves later as a stale one. The event tests build JSON text,
 * parse it and look at which alternative of the returned variant they get. Two helpers declared by
 * the fixture header, a message builder and a sink method that logs calls as text, are defined
 * here as well.
 */
#include "gap_recovery_fixture.hpp"
#include "matrix_core/ui_services/agent_turn_events.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/trust/sender_trust.hpp"

namespace matrix_core::ui_services {
namespace gap_recovery_testing {

// The shared helpers of gap_recovery_fixture.hpp, defined beside the tests of the thread
// timelines: both need the same headers.
TimelineItemDto message(std::string event_id, bool local, bool process) {
  // The item id is built before event_id is moved into the message, because a moved-from string no
  // longer has a known content. For "$a" the message gets the item id "event:$a" and the event id
  // "$a".
  TimelineMessage m;
  m.item_id = "event:" + event_id;
  m.event_id = std::move(event_id);
  m.room_id = "!r:x";
  m.local_origin = local;
  if (process) m.process_sse = TimelineProcessSse{};
  return timeline_item::Message{std::move(m)};
}

// Each call becomes one line, so calls can be compared in order: "timeline !r:x" without a root,
// "timeline !r:x $root" with one.
void Sink::timeline_updated(std::string room, std::optional<std::string> root) {
  lines.push_back("timeline " + room + (root ? " " + *root : ""));
}

TEST(ThreadGapRecoveryTest, RecordsLiveFromOneClearToTheReturnOfAKnownReply) {
  auto read_model = std::make_shared<store::AccountState>();
  store::AccountStateTestAccess::write(*read_model, [](store::ReadModel& m) {
    std::vector<TimelineMessage> messages;
    // Besides two real replies the thread holds its root, a local id and an empty id, which must
    // not count as known replies.
    for (auto id : {"$root", "$a", "$b", "local-x", ""}) {
      messages.push_back(std::get<timeline_item::Message>(message(id)).message);
    }
    m.set_thread_timeline("!r:x", "$root", std::move(messages));
  });
  EXPECT_EQ(known_thread_event_ids(read_model, "!r:x", "$root"), (IdSet{"$a", "$b"}));

  auto recoveries = make_shared_locked<TimelineKeyMap<ThreadGapRecovery>>();
  auto claims = make_shared_locked<TimelineKeySet>();
  // The counter starts at 1 and the first recovery gets 1, so a recovery takes the value the
  // counter had before it was advanced.
  auto generation = std::make_shared<std::atomic<std::uint64_t>>(1);
  auto g1 = begin_thread_gap_recovery(recoveries, generation, read_model, kThread, "!r:x", "$root");
  EXPECT_EQ(g1, 1u);
  // Only the root present: not needed without force, claimed with it.
  EXPECT_TRUE(std::holds_alternative<RecoveryNotNeeded>(claim_recovery_pagination(
      recoveries, claims, kThread, "$root", {"$root"}, std::nullopt, false)));
  {
    // The claim is held until the end of this block. A forced call with the right generation is
    // therefore busy here, while the same kind of call after the block succeeds.
    auto user = try_claim_pagination(claims, kThread);
    EXPECT_TRUE(std::holds_alternative<RecoveryBusy>(
        claim_recovery_pagination(recoveries, claims, kThread, "$root", {"$root"}, g1, true)));
    // A busy attempt must leave the record unmarked, or it would look as if a recovery were
    // already paginating.
    EXPECT_FALSE(recoveries->with([](auto& m) { return m.at(kThread).paginating; }));
  }
  auto claimed = claim_recovery_pagination(recoveries, claims, kThread, "$root", {}, g1, true);
  ASSERT_TRUE(std::holds_alternative<RecoveryClaimed>(claimed));
  EXPECT_EQ(std::get<RecoveryClaimed>(claimed).generation, g1);

  // A second clear replaces the record; the first recovery's removal leaves it.
  auto g2 = begin_thread_gap_recovery(recoveries, generation, read_model, kThread, "!r:x", "$root");
  EXPECT_GT(g2, g1);
  // Removal compares generations: the record now carries g2, so a late cleanup that names g1
  // cannot erase the newer recovery.
  remove_recovery(recoveries, kThread, g1);
  EXPECT_TRUE(recoveries->with([](auto& m) { return m.contains(kThread); }));
  // A stale expectation is not needed; a known reply back ends the record.
  EXPECT_TRUE(std::holds_alternative<RecoveryNotNeeded>(
      claim_recovery_pagination(recoveries, claims, kThread, "$root", {"$n"}, g1, false)));
  // Without an expected generation the call applies to whichever record is current. "$b" was a
  // known reply when that recovery began, so seeing it again removes the record.
  EXPECT_TRUE(std::holds_alternative<RecoveryNotNeeded>(claim_recovery_pagination(
      recoveries, claims, kThread, "$root", {"$b"}, std::nullopt, false)));
  EXPECT_FALSE(recoveries->with([](auto& m) { return m.contains(kThread); }));
}

TEST(AgentTurnEventClassTest, OnlyAgentsWorkingForTheOwnUserUpdateTurnsAndHumanRepliesResetThem) {
  trust::SenderTrustPolicy policy;
  policy.server_name = "x";
  policy.trusted_prefixes = {"bot_"};
  // The lambda returns a value, so it uses EXPECT_TRUE: the ASSERT macros return without one and
  // only fit void functions.
  auto classify = [&](const char* json) {
    auto event = base::json::parse(json);
    EXPECT_TRUE(event) << json;
    return classify_agent_turn_event(*event, "@me:x", policy);
  };
  // A bare key and value without outer braces, so that it can be spliced into the content object
  // of each event.
  const char* thread = R"("m.relates_to":{"rel_type":"m.thread","event_id":"$root"})";
  auto agent = [&](std::string extra) {
    return R"({"type":"m.room.message","sender":"@bot_a:x","origin_server_ts":5,"content":{"body":"b",)" +
           extra + "}}";
  };
  // All conditions are met: an agent sender by prefix and server, a thread relation, the own user
  // as initial human sender, and a turn status.
  auto update = classify(
      agent(std::string(thread) +
            R"(,"tamsi.initial_human_sender":"@me:x","tamsi.agent_turn":{"status":"completed"})")
          .c_str());
  ASSERT_TRUE(std::holds_alternative<AgentTurnUpdate>(update));
  EXPECT_EQ(std::get<AgentTurnUpdate>(update).thread_root_event_id, "$root");
  EXPECT_EQ(std::get<AgentTurnUpdate>(update).origin_server_ts, 5);

  // The first variant works for another user, the second carries no turn status. Neither falls
  // back to a reset, although both are replies in the thread.
  for (auto extra :
       {std::string(thread) +
            R"(,"tamsi.initial_human_sender":"@other:x","tamsi.agent_turn":{"status":"completed"})",
        std::string(thread) + R"(,"tamsi.initial_human_sender":"@me:x")"}) {
    EXPECT_TRUE(std::holds_alternative<AgentTurnUnrelated>(classify(agent(extra).c_str())))
        << extra;
  }
  auto human =
      std::string(
          R"({"type":"m.room.message","sender":"@h:x","origin_server_ts":9,"content":{"body":"hi",)") +
      thread + "}}";
  EXPECT_EQ(std::get<AgentTurnReset>(classify(human.c_str())), (AgentTurnReset{"$root", 9}));
  EXPECT_TRUE(std::holds_alternative<AgentTurnUnrelated>(
      classify(R"({"type":"m.room.message","sender":"@h:x","content":{"body":"hi"}})")));
  // The edit does name an event id, but its relation is m.replace, so "$e" is not taken as a
  // thread root.
  auto edit = std::string(
      R"({"type":"m.room.message","sender":"@h:x","content":{"body":"*hi","m.relates_to":{"rel_type":"m.replace","event_id":"$e"}}})");
  EXPECT_TRUE(std::holds_alternative<AgentTurnUnrelated>(classify(edit.c_str())));
}

TEST(AgentTurnEventClassTest, ABlankSenderIsStillASenderAndAReadableTimeStampIsKeptAsRead) {
  trust::SenderTrustPolicy policy;
  policy.server_name = "x";
  policy.trusted_prefixes = {"bot_"};
  auto classify = [&](const std::string& json) {
    auto event = base::json::parse(json);
    EXPECT_TRUE(event) << json;
    return classify_agent_turn_event(*event, "@me:x", policy);
  };
  const std::string thread = R"("m.relates_to":{"rel_type":"m.thread","event_id":"$root"})";
  auto reply = [&](const std::string& sender, const std::string& ts) {
    return R"({"type":"m.room.message","sender":)" + sender + ts + R"(,"content":{"body":"hi",)" +
           thread + "}}";
  };
  // Both texts are raw JSON. The sender includes its own quotes, so a number or null can take its
  // place, and the time stamp includes its leading comma, so an empty text leaves the key out.
  struct Case {
    std::string sender;
    std::string ts;
    std::int64_t expected_ts;
  };
  // Numbers pass through unchanged, even 0 and -40. The quoted "12" is not converted and gives 0,
  // just as a missing time stamp does.
  for (const auto& c : {Case{R"("")", R"(,"origin_server_ts":7)", 7},
                        Case{R"("   ")", R"(,"origin_server_ts":7)", 7},
                        Case{R"("@h:x")", R"(,"origin_server_ts":0)", 0},
                        Case{R"("@h:x")", R"(,"origin_server_ts":-40)", -40},
                        Case{R"("@h:x")", R"(,"origin_server_ts":"12")", 0},
                        Case{R"("@h:x")", "", 0}}) {
    auto classified = classify(reply(c.sender, c.ts));
    ASSERT_TRUE(std::holds_alternative<AgentTurnReset>(classified)) << c.sender << c.ts;
    EXPECT_EQ(std::get<AgentTurnReset>(classified), (AgentTurnReset{"$root", c.expected_ts}))
        << c.sender << c.ts;
  }
  // A sender that is not text, or none at all, makes the event unrelated.
  for (const auto& sender : {std::string("5"), std::string("null")}) {
    EXPECT_TRUE(std::holds_alternative<AgentTurnUnrelated>(classify(reply(sender, ""))))
        << sender;
  }
  EXPECT_TRUE(std::holds_alternative<AgentTurnUnrelated>(classify(
      R"({"type":"m.room.message","content":{"body":"hi",)" + thread + "}}")));

  // An agent's update keeps a negative time stamp as read.
  auto update = classify(
      R"({"type":"m.room.message","sender":"@bot_a:x","origin_server_ts":-3,"content":{"body":"b",)" +
      thread + R"(,"tamsi.initial_human_sender":"@me:x","tamsi.agent_turn":{"status":"completed"}}})");
  ASSERT_TRUE(std::holds_alternative<AgentTurnUpdate>(update));
  EXPECT_EQ(std::get<AgentTurnUpdate>(update).origin_server_ts, -3);
}

// One counter serves all timelines: main gets 1, the thread 2, main again 3. That outdates 1 for
// main, yet 2 stays current for the thread although a higher number exists.
TEST(SnapshotGenerationsTest, GenerationsGrowAcrossTimelinesAndOnlyTheLatestIsCurrent) {
  auto generations = make_shared_locked<TimelineKeyMap<std::uint64_t>>();
  auto counter = make_generation_counter();
  EXPECT_FALSE(is_current_snapshot_generation({}, kMain, 1));
  EXPECT_EQ(reserve_snapshot_generation(generations, counter, kMain), 1u);
  EXPECT_EQ(reserve_snapshot_generation(generations, counter, kThread), 2u);
  EXPECT_EQ(reserve_snapshot_generation(generations, counter, kMain), 3u);
  generations->with([](const TimelineKeyMap<std::uint64_t>& m) {
    EXPECT_FALSE(is_current_snapshot_generation(m, kMain, 1));
    EXPECT_TRUE(is_current_snapshot_generation(m, kMain, 3));
    EXPECT_TRUE(is_current_snapshot_generation(m, kThread, 2));
    // The number 3 is in use, but for another key; a timeline that never reserved one has no
    // current generation.
    EXPECT_FALSE(is_current_snapshot_generation(m, TimelineKey::main("!other:x"), 3));
  });
  auto locks = make_shared_locked<TimelineKeyMap<std::shared_ptr<base::AsyncMutex>>>();
  // Comparing the shared pointers compares mutex identity: one key must return the same mutex each
  // time, or two writers of a timeline would not exclude each other.
  auto a = timeline_snapshot_write_lock(locks, kMain);
  EXPECT_EQ(a, timeline_snapshot_write_lock(locks, kMain));
  EXPECT_NE(a, timeline_snapshot_write_lock(locks, kThread));
}

}  // namespace gap_recovery_testing
}  // namespace matrix_core::ui_services

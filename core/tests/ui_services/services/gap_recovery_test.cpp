#include "matrix_core/ui_services/gap_recovery.hpp"

#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "base/runtime/time.hpp"
#include "matrix_core/ui_services/snapshot_generations.hpp"

namespace matrix_core::ui_services {
namespace {

using Ids = std::vector<std::string>;
using IdSet = std::unordered_set<std::string>;

const TimelineKey kMain = TimelineKey::main("!r:x");
const TimelineKey kThread = TimelineKey::thread("!r:x", "$root");

TimelineItemDto message(std::string event_id, bool local = false, bool process = false) {
  TimelineMessage m;
  m.item_id = "event:" + event_id;
  m.event_id = std::move(event_id);
  m.room_id = "!r:x";
  m.local_origin = local;
  if (process) m.process_sse = TimelineProcessSse{};
  return timeline_item::Message{std::move(m)};
}

// Records what a sink was told.
class Sink final : public EventSink {
 public:
  void sync_state(SyncStatus, std::optional<std::string>) override {}
  void rooms_updated(std::vector<std::string>) override {}
  void timeline_updated(std::string room, std::optional<std::string> root) override {
    lines.push_back("timeline " + room + (root ? " " + *root : ""));
  }
  void threads_updated(std::string) override {}
  void members_updated(std::string) override {}
  void room_capabilities_updated(std::string) override {}
  void saved_phrases_updated(std::string) override {}
  void feature_hints_updated(std::string) override {}
  void upstream_session_reauth_required() override {}
  void desktop_notification(DesktopNotification) override {}
  void meeting_invitation(IncomingMeetingInvitation) override {}
  void meeting_invitation_cancelled(std::string) override {}
  void session_cleared(std::string) override {}
  bool desktop_notifications_enabled() override { return false; }
  bool agent_desktop_notifications_enabled() override { return false; }
  std::vector<std::string> lines;
};

TEST(PaginationClaimTest, OneClaimPerKeyUntilReleasedAndMainAndThreadAreApart) {
  auto claims = make_shared_locked<TimelineKeySet>();
  auto first = try_claim_pagination(claims, kMain);
  ASSERT_TRUE(first);
  EXPECT_FALSE(try_claim_pagination(claims, kMain)) << "not re-entrant";
  EXPECT_TRUE(try_claim_pagination(claims, kThread)) << "a thread is another key";
  first.reset();
  EXPECT_TRUE(try_claim_pagination(claims, kMain));
}

TEST(PaginationClaimTest, AnAbortedTaskReleasesItsClaim) {
  base::Runtime rt;
  auto claims = make_shared_locked<TimelineKeySet>();
  auto claim = try_claim_pagination(claims, kMain);
  ASSERT_TRUE(claim);
  auto handle = base::spawn(rt, [](PaginationClaim claim) -> base::Task<void> {
    (void)claim;
    co_await base::sleep(std::chrono::hours(1));
  }(std::move(*claim)));
  claim.reset();
  EXPECT_FALSE(try_claim_pagination(claims, kMain));
  handle.abort();
  (void)base::testing::block_on(rt, handle.join());
  EXPECT_TRUE(try_claim_pagination(claims, kMain));
}

TEST(PaginationStateTest, ResetAndWriteReachTheReadModelAndTellTheFrontEnd) {
  auto read_model = std::make_shared<Locked<store::ReadModel>>();
  auto states = make_shared_locked<TimelineKeyMap<TimelinePaginationState>>();
  Sink sink;
  write_shared_pagination_state(read_model, sink, kMain, std::string("$t"),
                                TimelinePaginationState{true, false, "boom"});
  EXPECT_TRUE(states->with([](auto& m) { return m.empty(); })) << "the writer leaves the map";
  reset_timeline_pagination(states, read_model, sink, kThread, std::string("$root"));
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"timeline !r:x $t", "timeline !r:x $root"}));
  read_model->with([](store::ReadModel& m) {
    ASSERT_TRUE(m.timelines.contains(kThread)) << "an entry for a timeline never seen";
    EXPECT_TRUE(m.timelines.at(kThread).items.empty());
    EXPECT_FALSE(m.timelines.at(kThread).pagination.is_back_paginating);
    EXPECT_EQ(m.timelines.at(kMain).pagination.back_pagination_error, "boom");
  });
  EXPECT_TRUE(states->with([](auto& m) { return m.contains(kThread); }));
}

TEST(MainLostEventsTest, SetsAreCappedForgetReturnedIdsAndVanishWhenEmpty) {
  auto lost = make_shared_locked<TimelineKeyMap<IdSet>>();
  Ids seventy;
  for (int i = 0; i < 70; ++i) seventy.push_back("$" + std::to_string(i));
  EXPECT_EQ(update_main_lost_events(lost, kMain, seventy, {}).size(), kMaxLostEvents);
  auto kept = update_main_lost_events(lost, kMain, {}, {});
  ASSERT_EQ(kept.size(), kMaxLostEvents);
  // An empty removal still forgets what came back.
  Ids back(kept.begin(), kept.end());
  Ids all_but_one(back.begin() + 1, back.end());
  EXPECT_EQ(update_main_lost_events(lost, kMain, {}, all_but_one), IdSet{back.front()});
  EXPECT_TRUE(update_main_lost_events(lost, kMain, {}, {back.front()}).empty());
  EXPECT_FALSE(lost->with([](auto& m) { return m.contains(kMain); }));
  EXPECT_TRUE(update_main_lost_events(lost, kMain, {}, {"$x"}).empty());
}

TEST(MainGapRecoveryTest, GapsAreRecordedFromLossesAndAnchorsAndClosedWhenEventsReturn) {
  auto recoveries = make_shared_locked<TimelineKeyMap<MainGapRecovery>>();
  // A batch that drops e1 without a reset.
  auto pending = update_main_gap_recovery(recoveries, kMain, {"e1", "e2"}, {"e2"}, std::nullopt);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->anchor_event_id, std::nullopt);
  EXPECT_FALSE(update_main_gap_recovery(recoveries, kMain, {}, {"e1", "e2"}, std::nullopt));
  EXPECT_FALSE(recoveries->with([](auto& m) { return m.contains(kMain); }));

  struct Case {
    Ids after;
    IdSet missing;
  };
  for (const auto& c : {Case{{"e7", "e8"}, {"e1", "e2", "e3"}}, Case{{"e2", "e3", "e4"}, {"e1"}}}) {
    auto r = make_shared_locked<TimelineKeyMap<MainGapRecovery>>();
    auto answer = update_main_gap_recovery(r, kMain, {"e1", "e2", "e3"}, c.after, "e3");
    r->with([&](auto& m) {
      ASSERT_TRUE(m.contains(kMain));
      EXPECT_EQ(m.at(kMain).missing_event_ids, c.missing);
      EXPECT_EQ(m.at(kMain).anchor_event_id, "e3");
    });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->anchor_event_id, "e3");
  }

  // An anchor with an empty list after: recorded as missing, and pending.
  auto r = make_shared_locked<TimelineKeyMap<MainGapRecovery>>();
  update_main_gap_recovery(r, kMain, {"old"}, {"new"}, std::nullopt);
  auto answer = update_main_gap_recovery(r, kMain, {}, {}, "anchor");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->anchor_event_id, "anchor");
}

TEST(MainGapRecoveryTest, AtMostThreeAttemptsAndNeverWhileAnotherPaginationHoldsTheClaim) {
  auto recoveries = make_shared_locked<TimelineKeyMap<MainGapRecovery>>();
  auto claims = make_shared_locked<TimelineKeySet>();
  update_main_gap_recovery(recoveries, kMain, {"gone"}, {"x"}, std::nullopt);
  {
    auto user = try_claim_pagination(claims, kMain);
    EXPECT_FALSE(prepare_main_gap_recovery(recoveries, claims, kMain, {"x"}));
    EXPECT_EQ(recoveries->with([](auto& m) { return m.at(kMain).attempts; }), 0);
  }
  for (int attempt = 1; attempt <= 3; ++attempt) {
    auto claim = prepare_main_gap_recovery(recoveries, claims, kMain, {"x"});
    ASSERT_TRUE(claim) << attempt;
    EXPECT_FALSE(prepare_main_gap_recovery(recoveries, claims, kMain, {"x"})) << "paginating";
    set_main_gap_recovery_paginating(recoveries, kMain, false);
  }
  EXPECT_FALSE(prepare_main_gap_recovery(recoveries, claims, kMain, {"x"})) << "a fourth attempt";
  EXPECT_TRUE(recoveries->with([](auto& m) { return m.contains(kMain); }));
  // The missing event back: the record goes.
  EXPECT_FALSE(prepare_main_gap_recovery(recoveries, claims, kMain, {"gone"}));
  EXPECT_FALSE(recoveries->with([](auto& m) { return m.contains(kMain); }));
}

TEST(MainGapRecoveryTest, TheAnchorIsTheNewestRemoteMessageWithoutProcessOutput) {
  auto read_model = std::make_shared<Locked<store::ReadModel>>();
  EXPECT_EQ(main_gap_anchor(read_model, "!r:x"), std::nullopt);
  read_model->with([](store::ReadModel& m) {
    m.set_timeline_items("!r:x", {message("$a"), message("$b"), message("$p", false, true),
                                  message("", true)});
  });
  EXPECT_EQ(main_gap_anchor(read_model, "!r:x"), "$b");
}

TEST(ThreadGapRecoveryTest, RecordsLiveFromOneClearToTheReturnOfAKnownReply) {
  auto read_model = std::make_shared<Locked<store::ReadModel>>();
  read_model->with([](store::ReadModel& m) {
    std::vector<TimelineMessage> messages;
    for (auto id : {"$root", "$a", "$b", "local-x", ""}) {
      messages.push_back(std::get<timeline_item::Message>(message(id)).message);
    }
    m.set_thread_timeline("!r:x", "$root", std::move(messages));
  });
  EXPECT_EQ(known_thread_event_ids(read_model, "!r:x", "$root"), (IdSet{"$a", "$b"}));

  auto recoveries = make_shared_locked<TimelineKeyMap<ThreadGapRecovery>>();
  auto claims = make_shared_locked<TimelineKeySet>();
  auto generation = std::make_shared<std::atomic<std::uint64_t>>(1);
  auto g1 = begin_thread_gap_recovery(recoveries, generation, read_model, kThread, "!r:x", "$root");
  EXPECT_EQ(g1, 1u);
  // Only the root present: not needed without force, claimed with it.
  EXPECT_TRUE(std::holds_alternative<RecoveryNotNeeded>(claim_recovery_pagination(
      recoveries, claims, kThread, "$root", {"$root"}, std::nullopt, false)));
  {
    auto user = try_claim_pagination(claims, kThread);
    EXPECT_TRUE(std::holds_alternative<RecoveryBusy>(
        claim_recovery_pagination(recoveries, claims, kThread, "$root", {"$root"}, g1, true)));
    EXPECT_FALSE(recoveries->with([](auto& m) { return m.at(kThread).paginating; }));
  }
  auto claimed = claim_recovery_pagination(recoveries, claims, kThread, "$root", {}, g1, true);
  ASSERT_TRUE(std::holds_alternative<RecoveryClaimed>(claimed));
  EXPECT_EQ(std::get<RecoveryClaimed>(claimed).generation, g1);

  // A second clear replaces the record; the first recovery's removal leaves it.
  auto g2 = begin_thread_gap_recovery(recoveries, generation, read_model, kThread, "!r:x", "$root");
  EXPECT_GT(g2, g1);
  remove_recovery(recoveries, kThread, g1);
  EXPECT_TRUE(recoveries->with([](auto& m) { return m.contains(kThread); }));
  // A stale expectation is not needed; a known reply back ends the record.
  EXPECT_TRUE(std::holds_alternative<RecoveryNotNeeded>(
      claim_recovery_pagination(recoveries, claims, kThread, "$root", {"$n"}, g1, false)));
  EXPECT_TRUE(std::holds_alternative<RecoveryNotNeeded>(claim_recovery_pagination(
      recoveries, claims, kThread, "$root", {"$b"}, std::nullopt, false)));
  EXPECT_FALSE(recoveries->with([](auto& m) { return m.contains(kThread); }));
}

TEST(AgentTurnEventClassTest, OnlyAgentsWorkingForTheOwnUserUpdateTurnsAndHumanRepliesResetThem) {
  trust::SenderTrustPolicy policy;
  policy.server_name = "x";
  policy.trusted_prefixes = {"bot_"};
  auto classify = [&](const char* json) {
    auto event = base::json::parse(json);
    EXPECT_TRUE(event) << json;
    return classify_agent_turn_event(*event, "@me:x", policy);
  };
  const char* thread = R"("m.relates_to":{"rel_type":"m.thread","event_id":"$root"})";
  auto agent = [&](std::string extra) {
    return R"({"type":"m.room.message","sender":"@bot_a:x","origin_server_ts":5,"content":{"body":"b",)" +
           extra + "}}";
  };
  auto update = classify(
      agent(std::string(thread) +
            R"(,"tamsi.initial_human_sender":"@me:x","tamsi.agent_turn":{"status":"completed"})")
          .c_str());
  ASSERT_TRUE(std::holds_alternative<AgentTurnUpdate>(update));
  EXPECT_EQ(std::get<AgentTurnUpdate>(update).thread_root_event_id, "$root");
  EXPECT_EQ(std::get<AgentTurnUpdate>(update).origin_server_ts, 5);

  for (auto extra : {std::string(thread) + R"(,"tamsi.initial_human_sender":"@other:x","tamsi.agent_turn":{"status":"completed"})",
                     std::string(thread) + R"(,"tamsi.initial_human_sender":"@me:x")"}) {
    EXPECT_TRUE(std::holds_alternative<AgentTurnUnrelated>(classify(agent(extra).c_str()))) << extra;
  }
  auto human = std::string(R"({"type":"m.room.message","sender":"@h:x","origin_server_ts":9,"content":{"body":"hi",)") +
               thread + "}}";
  EXPECT_EQ(std::get<AgentTurnReset>(classify(human.c_str())), (AgentTurnReset{"$root", 9}));
  EXPECT_TRUE(std::holds_alternative<AgentTurnUnrelated>(
      classify(R"({"type":"m.room.message","sender":"@h:x","content":{"body":"hi"}})")));
  auto edit = std::string(R"({"type":"m.room.message","sender":"@h:x","content":{"body":"*hi","m.relates_to":{"rel_type":"m.replace","event_id":"$e"}}})");
  EXPECT_TRUE(std::holds_alternative<AgentTurnUnrelated>(classify(edit.c_str())));
}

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
    EXPECT_FALSE(is_current_snapshot_generation(m, TimelineKey::main("!other:x"), 3));
  });
  auto locks = make_shared_locked<TimelineKeyMap<std::shared_ptr<base::AsyncMutex>>>();
  auto a = timeline_snapshot_write_lock(locks, kMain);
  EXPECT_EQ(a, timeline_snapshot_write_lock(locks, kMain));
  EXPECT_NE(a, timeline_snapshot_write_lock(locks, kThread));
}

}  // namespace
}  // namespace matrix_core::ui_services

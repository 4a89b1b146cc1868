/*
 * Tests the recovery of events that vanish from a main timeline, together with the pagination
 * claims and states it shares with ordinary pagination. Lost ids and gap records sit in locked
 * maps keyed by timeline; an update changes the map and returns what is still open. An attempt to
 * fill a gap must first win the pagination claim of its key, which is released when the claim
 * object is destroyed. The last test covers the JSON that the log shows for a timeline of the read
 * model.
 */
#include "gap_recovery_fixture.hpp"
#include "matrix_core/dto/timeline.hpp"

namespace matrix_core::ui_services {
namespace gap_recovery_testing {

TEST(PaginationClaimTest, OneClaimPerKeyUntilReleasedAndMainAndThreadAreApart) {
  auto claims = make_shared_locked<TimelineKeySet>();
  auto first = try_claim_pagination(claims, kMain);
  ASSERT_TRUE(first);
  EXPECT_FALSE(try_claim_pagination(claims, kMain)) << "not re-entrant";
  // The claim returned here is a temporary and is released at the end of the statement, while
  // first still holds kMain.
  EXPECT_TRUE(try_claim_pagination(claims, kThread)) << "a thread is another key";
  first.reset();
  EXPECT_TRUE(try_claim_pagination(claims, kMain));
}

TEST(PaginationClaimTest, AnAbortedTaskReleasesItsClaim) {
  base::Runtime rt;
  auto claims = make_shared_locked<TimelineKeySet>();
  auto claim = try_claim_pagination(claims, kMain);
  ASSERT_TRUE(claim);
  // The claim is a parameter, so it lives in the coroutine frame and goes when the frame is
  // destroyed. A capture would live in the temporary lambda, which is gone once this statement
  // ends.
  auto handle = base::spawn(rt, [](PaginationClaim claim) -> base::Task<void> {
    (void)claim;
    co_await base::sleep(std::chrono::hours(1));
  }(std::move(*claim)));
  // Empties the optional whose claim was moved out. The key must stay claimed, since the task owns
  // the claim now.
  claim.reset();
  EXPECT_FALSE(try_claim_pagination(claims, kMain));
  // The join that follows waits for the task to end, so the last check does not race with the
  // release.
  handle.abort();
  (void)base::testing::block_on(rt, handle.join());
  EXPECT_TRUE(try_claim_pagination(claims, kMain));
}

TEST(PaginationStateTest, ResetAndWriteReachTheReadModelAndTellTheFrontEnd) {
  auto read_model = std::make_shared<store::AccountState>();
  auto states = make_shared_locked<TimelineKeyMap<TimelinePaginationState>>();
  Sink sink;
  read_model->subscribe([&](const store::StateChange& c) { store::relay_state_change(sink, c); });
  // The key is the main timeline but the root passed is "$t", and the notice is expected to name
  // the root that was passed.
  write_pagination_state(read_model, kMain, std::string("$t"),
                                TimelinePaginationState{true, false, "boom"});
  EXPECT_TRUE(states->with([](auto& m) { return m.empty(); })) << "the writer leaves the map";
  // Unlike the writer, the reset also leaves an entry in the states map, which the last check
  // looks for.
  reset_timeline_pagination(states, read_model, kThread, std::string("$root"));
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"timeline !r:x $t", "timeline !r:x $root"}));
  // A failing ASSERT returns from this lambda alone; the check after it would still run.
  store::AccountStateTestAccess::write(*read_model, [](store::ReadModel& m) {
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
  // Nothing lost and nothing returned makes this a plain read, which shows that the stored set is
  // capped and not just the first answer.
  auto kept = update_main_lost_events(lost, kMain, {}, {});
  ASSERT_EQ(kept.size(), kMaxLostEvents);
  // An empty removal still forgets what came back.
  Ids back(kept.begin(), kept.end());
  // Which ids survive the cap is not assumed: the ones to hand back are taken from the set itself,
  // all but the first.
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
  // Both events are in the list after, so nothing is missing any more and the record is removed
  // instead of being kept empty.
  EXPECT_FALSE(update_main_gap_recovery(recoveries, kMain, {}, {"e1", "e2"}, std::nullopt));
  EXPECT_FALSE(recoveries->with([](auto& m) { return m.contains(kMain); }));

  struct Case {
    Ids after;
    IdSet missing;
  };
  // In the first case none of the old events is left, so all three are missing, the anchor e3
  // included. In the second, e2 and e3 are still there and just e1 is missing, yet the record
  // keeps the anchor.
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
  // Both lists are empty, so the answer rests on the record left by the call before and on the new
  // anchor.
  auto answer = update_main_gap_recovery(r, kMain, {}, {}, "anchor");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->anchor_event_id, "anchor");
}

TEST(MainGapRecoveryTest, AtMostThreeAttemptsAndNeverWhileAnotherPaginationHoldsTheClaim) {
  auto recoveries = make_shared_locked<TimelineKeyMap<MainGapRecovery>>();
  auto claims = make_shared_locked<TimelineKeySet>();
  update_main_gap_recovery(recoveries, kMain, {"gone"}, {"x"}, std::nullopt);
  {
    // Holds the key to the end of this block, as a pagination started elsewhere would. The refusal
    // must leave attempts at 0, so that a busy timeline does not use up its tries.
    auto user = try_claim_pagination(claims, kMain);
    EXPECT_FALSE(prepare_main_gap_recovery(recoveries, claims, kMain, {"x"}));
    EXPECT_EQ(recoveries->with([](auto& m) { return m.at(kMain).attempts; }), 0);
  }
  for (int attempt = 1; attempt <= 3; ++attempt) {
    // The claim is destroyed at the end of each pass, which frees the key for the next one.
    auto claim = prepare_main_gap_recovery(recoveries, claims, kMain, {"x"});
    ASSERT_TRUE(claim) << attempt;
    // A refusal must not count as an attempt. If it did, two passes would use up four and the
    // third pass would fail.
    EXPECT_FALSE(prepare_main_gap_recovery(recoveries, claims, kMain, {"x"})) << "paginating";
    // The record's own paginating mark is separate from the claim and is cleared by this call.
    set_main_gap_recovery_paginating(recoveries, kMain, false);
  }
  EXPECT_FALSE(prepare_main_gap_recovery(recoveries, claims, kMain, {"x"})) << "a fourth attempt";
  EXPECT_TRUE(recoveries->with([](auto& m) { return m.contains(kMain); }));
  // The missing event back: the record goes.
  EXPECT_FALSE(prepare_main_gap_recovery(recoveries, claims, kMain, {"gone"}));
  EXPECT_FALSE(recoveries->with([](auto& m) { return m.contains(kMain); }));
}

TEST(MainGapRecoveryTest, TheAnchorIsTheNewestRemoteMessageWithoutProcessOutput) {
  auto read_model = std::make_shared<store::AccountState>();
  EXPECT_EQ(main_gap_anchor(read_model, "!r:x"), std::nullopt);
  store::AccountStateTestAccess::write(*read_model, [](store::ReadModel& m) {
    // Seen from the newest end, the message without an id is local and $p has process output, so
    // $b is the anchor and the older $a is not reached.
    m.set_timeline_items(
        "!r:x", {message("$a"), message("$b"), message("$p", false, true), message("", true)});
  });
  EXPECT_EQ(main_gap_anchor(read_model, "!r:x"), "$b");
}

}  // namespace gap_recovery_testing
}  // namespace matrix_core::ui_services

namespace matrix_core::ui_services {
namespace {

TimelineItemDto message_item(std::string event_id) {
  TimelineMessage message;
  message.event_id = std::move(event_id);
  return timeline_item::Message{std::move(message)};
}

TimelineItemDto state_item(std::string event_id) {
  TimelineStateEvent event;
  event.event_id = std::move(event_id);
  return timeline_item::StateEvent{std::move(event)};
}

// The log record of an unusual batch shows the read model's snapshot of the timeline: every
// item's event id (a state item's too), the latest live event and the pagination state.
TEST(ReadModelTimelineDiagnosticsTest, TheSnapshotWithStateItemsLatestLiveEventAndPagination) {
  using gap_recovery_testing::kMain;
  using gap_recovery_testing::kThread;
  auto read_model = std::make_shared<store::AccountState>();
  store::AccountStateTestAccess::write(*read_model, [](store::ReadModel& m) {
    auto& main = m.timelines[kMain];
    main.items = {message_item("$m1"), state_item("$s1"), message_item("$m2")};
    // The quotes in the error text show that the JSON escapes them.
    main.pagination = TimelinePaginationState{true, false, "boom \"x\""};
    m.timelines[kThread].items = {message_item("$t1")};
  });
  struct Case {
    TimelineKey key;
    std::string json;
  };
  // The state item $s1 counts as an item but not as a message, hence 3 against 2. A timeline
  // without an entry gives zeros, an empty list and nulls instead of an error.
  const Case cases[] = {
      {kMain, R"({"item_count":3,"message_count":2,"event_ids":["$m1","$s1","$m2"],)"
              R"("latest_live_event_id":"$m2","pagination":{"is_back_paginating":true,)"
              R"("has_reached_start":false,"back_pagination_error":"boom \"x\""}})"},
      {kThread,
       R"({"item_count":1,"message_count":1,"event_ids":["$t1"],"latest_live_event_id":"$t1",)"
       R"("pagination":{"is_back_paginating":false,"has_reached_start":false,)"
       R"("back_pagination_error":null}})"},
      {TimelineKey::main("!other:x"),
       R"({"item_count":0,"message_count":0,"event_ids":[],"latest_live_event_id":null,)"
       R"("pagination":{"is_back_paginating":false,"has_reached_start":false,)"
       R"("back_pagination_error":null}})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_model_diagnostics_json(read_model_timeline_diagnostics(read_model, c.key)),
              c.json)
        << c.key.room_id();
  }
}

}  // namespace
}  // namespace matrix_core::ui_services

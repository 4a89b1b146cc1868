/*
 * Runs the sync loop against the test homeserver and checks what reaches the event sink on a first
 * sync, after failures, and when the loop or the session ends. A test arms its failures or changes
 * a room, and waits on the sink, the clock's sleepers or the server's request log to get in step
 * with the loop's own task. Counts passed to those waits are running totals, so each expected
 * number includes earlier lines or requests. Virtual time stands still until a test advances it,
 * which it does only once a sleeper is parked.
 */
#include "sync_loop_fixture.hpp"

#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/sync_recovery/recovery_signal.hpp"
#include "matrix_core/client/sync_recovery/sync_recovery.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core {
namespace sync_loop_testing {

// The fixture's members (sync_loop_fixture.hpp), defined beside the first tests: both need the
// same headers.
std::string SyncLoopTest::shared_room(const std::shared_ptr<mxc::Client>& alice) {
  auto room = run(alice->create_room(base::json::Value::object({{"name", "Plans"}})));
  // EXPECT and not ASSERT: the ASSERT macros return without a value and so compile only in
  // functions returning void.
  EXPECT_TRUE(room) << room.error().full_message();
  EXPECT_TRUE(run(alice->invite_user(testkit::room_id(*room), testkit::user_id("@bob:localhost"))));
  return *room;
}

std::string SyncLoopTest::room_of_three(const std::shared_ptr<mxc::Client>& alice) {
  EXPECT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
  auto room = shared_room(alice);
  EXPECT_TRUE(
      run(alice->invite_user(testkit::room_id(room), testkit::user_id("@carol:localhost"))));
  EXPECT_TRUE(hs_->join_room("@bob:localhost", room));
  EXPECT_TRUE(hs_->join_room("@carol:localhost", room));
  // A state event replaces the earlier content whole, so alice is listed again with her 100. Carol
  // is left out and falls to the default level of 0, below the 50 that a room mention needs; Bob
  // just meets it.
  EXPECT_TRUE(run(alice->send_state_event(
      testkit::room_id(room), "m.room.power_levels",
      *base::json::parse(R"({"users":{"@alice:localhost":100,"@bob:localhost":50}})"))));
  return room;
}

// The failure number counts all error lines since the sink began. Passing 3 for the third failure
// keeps the call from answering with the second wait while the loop is still leaving it. The
// difference is cut to whole seconds, so 4.5 seconds left would read as 4.
std::optional<std::int64_t> SyncLoopTest::backoff_secs(std::size_t failures) {
  if (!sink_->wait_for("sync_state error", failures)) return std::nullopt;
  if (!eventually([&] { return clock_.sleepers() == 1; })) return std::nullopt;
  auto left = *clock_.next_deadline() - clock_.monotonic_now();
  return std::chrono::duration_cast<std::chrono::seconds>(left).count();
}

std::uint64_t SyncLoopTest::generation() {
  // The coroutine uses the captures of the lambda object, not copies of them. That temporary lives
  // to the end of the return statement, by which time run has handed back the result; a task kept
  // for later would outlive it.
  return run([&]() -> base::Task<std::uint64_t> {
    auto inner = co_await core_->lock_inner();
    co_return inner->sync_generation;
  }());
}

TEST_F(SyncLoopTest, TheFirstResponseMarksTheFirstSyncOnceAndMemberChangesAreReported) {
  auto alice = login("alice", "pw-a");
  auto room = shared_room(alice);
  start(alice, /*with_monitor=*/false);
  // Waits for the last of the five lines compared below, so the exact comparison doesn't catch the
  // first response half reported.
  ASSERT_TRUE(sink_->wait_for("room_capabilities_updated " + room));
  EXPECT_EQ(sink_->lines().front(), "sync_state syncing") << "reported before any request";
  EXPECT_TRUE(core_->first_sync_done());
  // The room's first state holds its members and power levels.
  EXPECT_EQ(sink_->lines(), (std::vector<std::string>{
                                "sync_state syncing", "rooms_updated []", "sync_state syncing",
                                "members_updated " + room, "room_capabilities_updated " + room}));

  // Bob's join changes members only.
  ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
  ASSERT_TRUE(sink_->wait_for("members_updated " + room, 2));
  EXPECT_EQ(sink_->count("rooms_updated []"), 1u);
  EXPECT_EQ(sink_->count("room_capabilities_updated " + room), 1u);

  // The loop filters state to the types the core reads; a hostile or odd event type in the
  // timeline is passed over without stopping it.
  ASSERT_TRUE(
      hs_->send_event("@bob:localhost", room, "x.unknown", base::json::Value::object({{"n", 1}})));
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "still here"));
  // One line came from the start, one from the first response and one from Bob's join, so the
  // fourth belongs to a response with the events just sent. It is reached whether they arrive
  // together or in two responses.
  ASSERT_TRUE(sink_->wait_for("sync_state syncing", 4));
  EXPECT_EQ(sink_->count_prefix("sync_state error"), 0u);
  auto filter = hs_->requests_to("POST", "/_matrix/client/v3/user/.*/filter");
  // Several sync requests have gone out by now, but the filter was uploaded once for all of them.
  ASSERT_EQ(filter.size(), 1u);
  EXPECT_NE(filter[0].body.find(R"("tamsi.service_notification")"), std::string::npos);
  EXPECT_NE(filter[0].body.find(R"("unread_thread_notifications":true)"), std::string::npos);
}

TEST_F(SyncLoopTest, ASupersededLoopStopsAtItsNextResponseWithoutReportingIt) {
  auto alice = login("alice", "pw-a");
  auto room = shared_room(alice);
  start(alice, false);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  // The second request is the long poll that stays open. Superseding the loop during it means the
  // join below is what makes the server answer, and the old loop must drop that answer.
  ASSERT_TRUE(hs_->wait_for_requests("GET", kSync, 2, std::chrono::seconds(20)));
  auto before = sink_->lines();
  supersede();
  ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
  ASSERT_TRUE(sync_task_ended());
  EXPECT_EQ(sink_->lines(), before) << "no event of the superseding response reaches the sink";
}

TEST_F(SyncLoopTest, AStormOf503BacksOffFromOneSecondToSixtyAndStartsOverAfterASuccess) {
  auto alice = login("alice", "pw-a");
  auto room = shared_room(alice);
  hs_->fail_with_error("GET", kSync, 503, "M_UNKNOWN", "overloaded", 8);
  start(alice, false);
  // The wait doubles with each failure in a row: 32 would be followed by 64, which is capped at 60
  // and stays there. Eight entries match the eight failures armed above.
  std::int64_t expected[] = {1, 2, 4, 8, 16, 32, 60, 60};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    auto waited = backoff_secs(i + 1);
    ASSERT_TRUE(waited) << "failure " << i + 1;
    EXPECT_EQ(*waited, expected[i]) << "failure " << i + 1;
    // Ends exactly the wait just measured. The next round then waits for error line i + 2 before
    // it looks at the clock again.
    clock_.advance(std::chrono::seconds(*waited));
  }
  ASSERT_TRUE(sink_->wait_for("sync_state syncing", 2)) << "the start and the first success";
  EXPECT_EQ(sink_->count("rooms_updated []"), 1u);

  // After a success the series starts again at one second.
  ASSERT_TRUE(hs_->wait_for_requests("GET", kSync, 10, std::chrono::seconds(20)))
      << hs_->requests_to("GET", kSync).size() << ::testing::PrintToString(sink_->lines());
  hs_->fail_with_error("GET", kSync, 503, "M_UNKNOWN", "overloaded", 1);
  ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
  // The ninth error line overall, though it is the first failure of the new series: the wait is 1
  // second, not another 60.
  auto waited = backoff_secs(9);
  ASSERT_TRUE(waited);
  EXPECT_EQ(*waited, 1);
  clock_.advance(std::chrono::seconds(1));
  ASSERT_TRUE(hs_->wait_for_requests("GET", kSync, 12, std::chrono::seconds(20)));
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "back"));
  // The start, the first success, the response with the join and the one with this message make
  // four.
  ASSERT_TRUE(sink_->wait_for("sync_state syncing", 4));
}

TEST_F(SyncLoopTest, TheRecoverySignalCutsTheBackOffShortAndRestartsTheSeries) {
  auto alice = login("alice", "pw-a");
  hs_->fail_with_error("GET", kSync, 503, "M_UNKNOWN", "overloaded", 3);
  start(alice, false);
  ASSERT_EQ(backoff_secs(1), 1);
  clock_.advance(std::chrono::seconds(1));
  ASSERT_EQ(backoff_secs(2), 2);
  // Without the reset the third failure in a row would wait 4 seconds; with it the series begins
  // at 1 again.
  core_->recovery_signal().notify();
  ASSERT_EQ(backoff_secs(3), 1) << "the signal set the failure count back";
  // A signal given while no back-off waits is kept for the next one.
  core_->recovery_signal().notify();
  // The clock is not advanced after the third failure, so its one-second wait can end only through
  // the signal.
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
}

TEST_F(SyncLoopTest, ARateLimitedRequestWaitsAsLongAsTheServerAsks) {
  auto alice = login("alice", "pw-a");
  hs_->rate_limit("GET", kSync, std::chrono::milliseconds(4500), 1);
  start(alice, false);
  // The server asks for 4.5 seconds and the loop waits 5, rounded up to a whole second. A first
  // failure of the ordinary series would wait 1.
  ASSERT_EQ(backoff_secs(1), 5);
  clock_.advance(std::chrono::seconds(4));
  EXPECT_EQ(sink_->count("rooms_updated []"), 0u);
  clock_.advance(std::chrono::seconds(1));
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
}

TEST_F(SyncLoopTest, ALongPollCutByAServerRestartIsRetriedAndTheLoopGoesOn) {
  auto alice = login("alice", "pw-a");
  auto room = shared_room(alice);
  start(alice, false);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  ASSERT_TRUE(hs_->wait_for_requests("GET", kSync, 2, std::chrono::seconds(20)));
  // The server stays down until the loop has seen it gone. Were it back at once, the HTTP layer
  // could send the cut request again on a new connection (or the loop, between two requests,
  // would only meet the new server): nothing failed then, and nothing is reported.
  hs_->stop();
  auto failures = [&] {
    return sink_->count_prefix("sync_state error") + sink_->count_prefix("sync_state offline");
  };
  ASSERT_TRUE(eventually([&] { return failures() >= 1; }))
      << ::testing::PrintToString(sink_->lines());
  // No monitor runs in this test, so the one sleeper is the loop in its back-off and no further
  // failure can be added before time moves.
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 1; }));
  EXPECT_EQ(failures(), 1u) << "reported once, then the loop backs off: "
                            << ::testing::PrintToString(sink_->lines());
  // The server must be back before the clock moves. Otherwise the retry would fail too and park
  // the loop on a second wait that nothing here advances.
  ASSERT_TRUE(hs_->restart());
  clock_.advance(std::chrono::seconds(1));
  ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
  ASSERT_TRUE(sink_->wait_for("members_updated " + room, 2));
  EXPECT_EQ(sink_->count("rooms_updated []"), 1u) << "recovery is no first sync";
}

TEST_F(SyncLoopTest, AnExpiredTokenIsRefreshedAndTheLoopGoesOn) {
  auto alice = login("alice", "pw-a");
  auto room = shared_room(alice);
  auto old_token = alice->session()->access_token;
  start(alice, false);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  ASSERT_TRUE(hs_->wait_for_requests("GET", kSync, 2, std::chrono::seconds(20)));
  hs_->expire_access_tokens("@alice:localhost");
  // The event ends the open long poll, so the loop meets the expired token now and not when the
  // poll times out.
  ASSERT_TRUE(hs_->send_text("@alice:localhost", room, "wake the long poll"));
  ASSERT_TRUE(
      hs_->wait_for_requests("POST", "/_matrix/client/v3/refresh", 1, std::chrono::seconds(20)));
  ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
  ASSERT_TRUE(sink_->wait_for("members_updated " + room, 2));
  // A new token with neither a cleared session nor an error line shows that the refresh stayed
  // invisible to the sink.
  EXPECT_NE(alice->session()->access_token, old_token);
  EXPECT_EQ(sink_->count_prefix("session_cleared"), 0u);
  EXPECT_EQ(sink_->count_prefix("sync_state error"), 0u);
}

TEST_F(SyncLoopTest, AnExpiredTokenWithoutRefreshTokenEndsTheSessionOnce) {
  auto alice = login("alice", "pw-a", /*refresh_token=*/false);
  auto room = shared_room(alice);
  // Read before the start, which is expected to raise the generation by one. From 7, say, this
  // gives 8 for the running loop, and the end of the session must then leave 9.
  auto before = generation() + 1;
  start(alice, /*with_monitor=*/true);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  ASSERT_TRUE(hs_->wait_for_requests("GET", kSync, 2, std::chrono::seconds(20)));
  hs_->expire_access_tokens("@alice:localhost");
  ASSERT_TRUE(hs_->send_text("@alice:localhost", room, "wake the long poll"));
  ASSERT_TRUE(sink_->wait_for("session_cleared session_expired"));
  ASSERT_TRUE(sync_task_ended());
  // Taken after the sync task has ended, so the loop can add no line behind the last two, whose
  // order is checked: first the error, then the cleared session.
  auto lines = sink_->lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 1], "session_cleared session_expired");
  EXPECT_TRUE(lines[lines.size() - 2].starts_with("sync_state error")) << lines[lines.size() - 2];
  EXPECT_EQ(sink_->count("session_cleared session_expired"), 1u);
  EXPECT_EQ(generation(), before + 1);
  EXPECT_FALSE(run(core_->active_client()));
  // The monitor went with the account's other tasks: nothing sleeps on the clock any more.
  EXPECT_TRUE(eventually([&] { return clock_.sleepers() == 0; }));
}

// While sync is healthy the monitor sends nothing, also while another request waits for its
// answer: the window's state is the sync loop's alone.
TEST_F(SyncLoopTest, ARequestWaitingForItsAnswerWhileSyncIsHealthySendsNoProbe) {
  constexpr const char* kSend = "/_matrix/client/v3/rooms/.*/send/.*";
  constexpr const char* kVersions = "/_matrix/client/versions";
  auto alice = login("alice", "pw-a");
  auto room = shared_room(alice);
  start(alice, /*with_monitor=*/true);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  ASSERT_TRUE(hs_->wait_for_requests("GET", kSync, 2, std::chrono::seconds(20)));
  // Forgets the requests of the login and the first sync, so that the check for probes at the end
  // sees only those made while the message waits.
  hs_->clear_requests();
  hs_->delay("PUT", kSend, std::chrono::milliseconds(3'000));
  // Subscribed before sending, so the update for the sent event can't slip past.
  auto updates = alice->send_queue().subscribe();
  auto handle = run(alice->send_queue().send(
      testkit::room_id(room), "m.room.message",
      base::json::Value::object({{"msgtype", "m.text"}, {"body", "anyone there?"}})));
  ASSERT_TRUE(handle) << handle.error().full_message();
  ASSERT_TRUE(hs_->wait_for_requests("PUT", kSend, 1, std::chrono::seconds(20)));

  // Three of the monitor's cycles pass while the message waits; only the monitor sleeps.
  for (int cycle = 0; cycle < 3; ++cycle) {
    // The monitor has to be asleep again before each advance; time moved while it is still busy
    // would not count as a cycle of its pause. The loop is in its long poll and doesn't sleep on
    // this clock.
    ASSERT_TRUE(eventually([&] { return clock_.sleepers() == 1; })) << "cycle " << cycle;
    clock_.advance(kRecoveryProbeInterval);
  }
  bool sent = eventually([&] {
    // Takes out all updates that have arrived and passes over the other kinds; an empty queue
    // means asking again on the next try.
    while (auto u = updates.try_recv()) {
      if (std::holds_alternative<mxc::SentEvent>(u->update)) return true;
    }
    return false;
  });
  EXPECT_TRUE(sent);
  EXPECT_TRUE(hs_->requests_to("GET", kVersions).empty());
  EXPECT_EQ(sink_->count_prefix("sync_state offline"), 0u);
}

}  // namespace sync_loop_testing
}  // namespace matrix_core

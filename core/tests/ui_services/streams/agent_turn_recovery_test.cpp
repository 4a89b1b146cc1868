// The recovery of a room's agent turns from the threads' history, against the test homeserver:
// which threads are looked at, what is loaded for them, how often a key is tried, and what is
// announced.
#include "matrix_core/ui_services/agent_turn_recovery.hpp"

#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/session/unread_state.hpp"
#include "matrix_core/dto/config_sections.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "thread_snapshot_fixture.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using thread_snapshot_testing::ThreadSnapshotTest;

constexpr const char* kAgent = "@_agent_helper:localhost";

class AgentTurnRecoveryTest : public ThreadSnapshotTest {
 protected:
  void SetUp() override {
    ThreadSnapshotTest::SetUp();
    // ASSERT macros return from the function that holds them and no further, so a failed base
    // setup comes back here; going on would use a homeserver that may not be there.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(hs_->register_user("_agent_helper", "pw-agent", "Helper"));
    ASSERT_TRUE(hs_->invite("@bob:localhost", room_, kAgent));
    ASSERT_TRUE(hs_->join_room(kAgent, room_));
    root_ = send("@alice:localhost",
                 Value::object({{"msgtype", Value("m.text")}, {"body", Value("summarise it")}}));
  }

  // Sends a reply of the agent into the thread of root_ and returns its event id. The status sits
  // under tamsi.agent_turn, and tamsi.agent_final is left out, not set to false, when the reply is
  // no final answer.
  std::string agent_reply(const std::string& status, bool final_answer) {
    auto content = Value::object(
        {{"msgtype", Value("m.text")},
         {"body", Value("turn " + status)},
         {"m.relates_to",
          Value::object({{"rel_type", Value("m.thread")}, {"event_id", Value(root_)}})},
         {"tamsi.initial_human_sender", Value("@alice:localhost")},
         {"tamsi.agent_turn", Value::object({{"status", Value(status)}})}});
    if (final_answer) content.set("tamsi.agent_final", Value(true));
    return send(kAgent, content);
  }

  // The turn as the turns file brings it back after a restart.
  void restore(AgentTurnStatus status, std::int64_t at, std::optional<std::string> conclusion) {
    // Puts the turn straight into the read model; no file is read here. The start is fixed at 900,
    // so callers pass later times such as 1000 and 2000.
    PersistedAgentThreadTurn turn;
    turn.room_id = room_;
    turn.thread_root_event_id = root_;
    turn.status = status;
    turn.status_origin_server_ts = at;
    turn.turn_started_origin_server_ts = 900;
    if (conclusion) turn.conclusion_origin_server_ts = at;
    turn.conclusion_event_id = std::move(conclusion);
    core_->read_model()->restore_agent_thread_turns({turn});
  }

  // Makes one recovery run over a single thread. The root is alice's, so an agent can show up in
  // the summary through latest_sender alone.
  void recover(std::optional<std::string> latest_sender) {
    RoomThreadSummary summary;
    summary.room_id = room_;
    summary.thread_root_event_id = root_;
    summary.root_sender = "@alice:localhost";
    summary.latest_sender = std::move(latest_sender);
    // The same attempts_ goes into each run of a test, which is what lets a limit on tries hold
    // across runs.
    AgentTurnRecoveryState state{
        .read_model = core_->read_model(),
        .attempts = attempts_,
        .policy = trust::SenderTrustPolicy::from_config("localhost", RawTamsiConfig{}),
        .schedule_persistence =
            [this] {
              ++scheduled_;
              // The number of lines already announced is noted at the moment of scheduling: 0
              // means that the file comes before the announcements.
              told_before_scheduling_ = sink_->lines().size();
            }};
    ThreadRoom room{client_, *mxc::RoomId::parse(room_), "@alice:localhost"};
    run(recover_agent_thread_turns(std::move(state), std::move(room), {summary}));
  }

  std::optional<store::AgentThreadTurnRecovery> turn() {
    return core_->read_model()->read([&](const store::ReadModel& model) {
      return model.agent_thread_turn_recovery(room_, root_);
    });
  }

  std::string root_;
  AgentTurnRecoveryAttempts attempts_ = make_agent_turn_recovery_attempts();
  int scheduled_ = 0;
  std::size_t told_before_scheduling_ = 0;
};

// A run that changed a turn has the turns file rewritten first, then tells the pages of the
// room's timeline and then of its threads.
TEST_F(AgentTurnRecoveryTest, TheTurnsFileIsScheduledBeforeTheTimelineAndThenTheThreadsAreTold) {
  agent_reply("completed", true);
  // Lines left over from sending the reply would be counted at scheduling too, and the 0 expected
  // below would no longer hold.
  sink_->clear();
  recover(std::string(kAgent));
  ASSERT_EQ(scheduled_, 1);
  EXPECT_EQ(told_before_scheduling_, 0u);
  EXPECT_EQ(sink_->lines(),
            (std::vector<std::string>{"timeline_updated " + room_, "threads_updated " + room_}));
}

TEST_F(AgentTurnRecoveryTest, OnlyThreadsWithAnAgentOrAnUnseenConclusionAreLookedAt) {
  // A finished reply is on the server in both cases, so the missing requests come from the choice
  // of threads and not from an empty thread.
  agent_reply("completed", true);
  struct Case {
    const char* name;
    std::optional<AgentTurnStatus> restored;
    std::optional<std::string> latest_sender;
  };
  // The order matters: the turn restored by the second case stays in the read model, so the case
  // without a turn has to run first.
  for (const Case& c : {Case{"no turn, no agent among the senders", std::nullopt,
                             std::string("@bob:localhost")},
                        Case{"a turn in progress, whoever wrote last", AgentTurnStatus::InProgress,
                             std::string(kAgent)}}) {
    SCOPED_TRACE(c.name);
    if (c.restored) restore(*c.restored, 1000, std::nullopt);
    hs_->clear_requests();
    sink_->clear();
    recover(c.latest_sender);
    EXPECT_EQ(requests_matching("/relations/"), 0u);
    EXPECT_EQ(requests_matching("/event/"), 0u);
    EXPECT_EQ(sink_->count_prefix("threads_updated"), 0u);
  }
  EXPECT_EQ(scheduled_, 0);
}

TEST_F(AgentTurnRecoveryTest, AnAgentsThreadWithoutATurnGetsItFromItsLatestReplies) {
  agent_reply("in_progress", false);
  agent_reply("completed", true);
  sink_->clear();
  recover(std::string(kAgent));
  ASSERT_TRUE(turn());
  EXPECT_EQ(turn()->status, AgentTurnStatus::Completed);
  // The final reply came with the thread's history, so the conclusion counts as loaded after one
  // /relations/ request.
  EXPECT_TRUE(turn()->stage_conclusion_loaded);
  EXPECT_EQ(requests_matching("/relations/"), 1u);
  // One announcement for the run, after everything is applied.
  EXPECT_EQ(sink_->count("timeline_updated " + room_), 1u);
  EXPECT_EQ(sink_->count("threads_updated " + room_), 1u);
  EXPECT_EQ(scheduled_, 1);

  // Nothing is left to recover: the next run changes nothing and says nothing.
  sink_->clear();
  recover(std::string(kAgent));
  EXPECT_EQ(sink_->count_prefix("threads_updated"), 0u);
  EXPECT_EQ(scheduled_, 1);
}

TEST_F(AgentTurnRecoveryTest, ARestoredConclusionIsLoadedByItsIdAndAFailingOneTriedTwice) {
  const std::string final_answer = agent_reply("completed", true);
  restore(AgentTurnStatus::Completed, 1000, final_answer);
  // A restored turn knows the conclusion's id but not its content, which is what leaves work for
  // the run below.
  ASSERT_FALSE(turn()->stage_conclusion_loaded);
  // With no latest sender the summary names no agent, so the unseen conclusion is what selects the
  // thread.
  recover(std::nullopt);
  EXPECT_TRUE(turn()->stage_conclusion_loaded) << "the conclusion event was loaded";
  EXPECT_EQ(requests_matching("/relations/"), 0u);

  // A conclusion the server does not have: tried twice over any number of runs.
  const std::string missing = "$missing-conclusion";
  restore(AgentTurnStatus::Failed, 2000, missing);
  hs_->clear_requests();
  // Three runs share attempts_, yet two requests are made: the tries for a missing event add up
  // over the runs, and the conclusion that loaded before does not use them up.
  for (int run = 0; run < 3; ++run) recover(std::nullopt);
  EXPECT_EQ(requests_matching("/event/" + missing), 2u);
  EXPECT_FALSE(turn()->stage_conclusion_loaded);
}

}  // namespace
}  // namespace matrix_core::ui_services

// Agent thread turns: statuses ordered by their events' times, stage conclusions judged against
// the turn start, unread statuses, the persisted form and the bound on their number.
#include <gtest/gtest.h>

#include "builders.hpp"
#include "matrix_core/session/unread_state.hpp"

namespace matrix_core::store {
namespace {

using S = AgentTurnStatus;
constexpr const char* kRoom = "!r:x";

// The default sender matches the first_reply_sender that the thread summary test sets, so a caller
// passes a sender only when it needs a conclusion by someone else. The fixed body gives the
// hydration test equal conclusions to compare until it edits one.
TimelineStageConclusion conclusion(std::string event_id, std::int64_t ts,
                                   std::string sender = "@bot:x") {
  TimelineStageConclusion c;
  c.event_id = std::move(event_id);
  c.sender = std::move(sender);
  c.origin_server_ts = ts;
  c.body = "done";
  return c;
}

// Leaves the turn start and both conclusion fields unset. A test of restored conclusions must fill
// those in itself, and a test of restored starts can see which ones the model derives from the
// status.
PersistedAgentThreadTurn persisted(std::string root, AgentTurnStatus status, std::int64_t ts) {
  PersistedAgentThreadTurn p;
  p.room_id = kRoom;
  p.thread_root_event_id = std::move(root);
  p.status = status;
  p.status_origin_server_ts = ts;
  return p;
}

TimelineKey key(std::string root = "$t") {
  return TimelineKey::thread(kRoom, root);
}

// Times are compared inclusively: at 100 a status replaces the one stored at 100, and a conclusion
// sent at 100 belongs to the turn that started at 100. Only strictly older ones are refused.
TEST(AgentTurnTest, StatusesFollowEventTimesAndANewTurnClearsTheConclusion) {
  ReadModel model;
  EXPECT_FALSE(model.update_current_agent_turn(key(), std::nullopt, std::nullopt, 1))
      << "an entry that received nothing is unchanged";
  EXPECT_TRUE(model.update_current_agent_turn(key(), S::InProgress, std::nullopt, 100));
  EXPECT_FALSE(model.update_current_agent_turn(key(), S::Completed, std::nullopt, 99))
      << "older than the stored status";
  EXPECT_TRUE(model.update_current_agent_turn(key(), S::Completed, conclusion("$c", 100), 100))
      << "the same time replaces";
  auto recovery = model.agent_thread_turn_recovery(kRoom, "$t");
  ASSERT_TRUE(recovery);
  EXPECT_EQ(*recovery, (AgentThreadTurnRecovery{"$c", 100, true, S::Completed}));

  // InProgress at 200 opens a new turn, which drops the stored "$c". The conclusion passed along
  // is from 150, before that start, so it is refused too. The call still returns true because the
  // status itself was taken.
  EXPECT_TRUE(model.update_current_agent_turn(key(), S::InProgress, conclusion("$old", 150), 200));
  const auto& turn = model.agent_turns.at(key());
  EXPECT_EQ(turn.turn_started_origin_server_ts, 200);
  EXPECT_EQ(turn.conclusion_event_id, std::nullopt) << "older than the new turn: refused";
  EXPECT_FALSE(turn.stage_conclusion);
}

// Neither operation creates a turn: a reset of an unknown thread returns false and leaves the map
// without its key, and hydration needs a turn that already names the conclusion.
TEST(AgentTurnTest, ResetAndHydrateOnlyTouchKnownTurns) {
  ReadModel model;
  EXPECT_FALSE(model.reset_existing_agent_thread_turn(kRoom, "$t", 10));
  EXPECT_FALSE(model.agent_turns.contains(key()));
  // The persisted form carries only the conclusion's id and time, not its content. That is why the
  // restored turn reports the conclusion as not loaded until hydration supplies it.
  auto done = persisted("$t", S::Completed, 50);
  done.conclusion_event_id = "$c";
  done.conclusion_origin_server_ts = 50;
  model.restore_agent_thread_turns({done});
  EXPECT_FALSE(model.agent_thread_turn_recovery(kRoom, "$t")->stage_conclusion_loaded);
  // The event id decides the match: "$other" has the right time, 50, and is still refused. With
  // the right id the return value tells whether the content differed, so a repeat gives false and
  // an edited body gives true.
  EXPECT_FALSE(model.hydrate_agent_thread_conclusion(key(), conclusion("$other", 50)));
  EXPECT_TRUE(model.hydrate_agent_thread_conclusion(key(), conclusion("$c", 50)));
  EXPECT_FALSE(model.hydrate_agent_thread_conclusion(key(), conclusion("$c", 50)));
  auto changed = conclusion("$c", 50);
  changed.body = "edited";
  EXPECT_TRUE(model.hydrate_agent_thread_conclusion(key(), changed));
  EXPECT_TRUE(model.reset_existing_agent_thread_turn(kRoom, "$t", 60));
  EXPECT_EQ(model.agent_turns.at(key()).status, S::InProgress);
}

// An older time loses, and an identical status at the same time is no change. A different status
// at the same time wins and takes a higher sequence, which keeps two updates at time 10 in the
// order they arrived.
TEST(AgentTurnTest, UnreadStatusUsesTimeThenSequence) {
  ReadModel model;
  EXPECT_TRUE(model.update_agent_turn_unread(key(), S::Completed, 10));
  EXPECT_FALSE(model.update_agent_turn_unread(key(), S::Completed, 10));
  // Copied out by value, because the next update replaces the sequence stored under this key.
  std::uint64_t first = model.unread_agent_turns.at(key()).sequence;
  EXPECT_TRUE(model.update_agent_turn_unread(key(), S::Failed, 10));
  EXPECT_GT(model.unread_agent_turns.at(key()).sequence, first);
  EXPECT_FALSE(model.update_agent_turn_unread(key(), S::InProgress, 9));
  EXPECT_TRUE(model.clear_agent_unread(key()));
  EXPECT_FALSE(model.clear_agent_unread(key()));
}

// The result is ordered by thread root, not by insertion: "$b" is recorded first but listed
// second. Only "$a" has a turn start, since it went through InProgress, while "$b" went straight
// to Failed.
TEST(AgentTurnTest, PersistedTurnsLeaveOutMainTimelinesAndTurnsWithoutStatus) {
  ReadModel model;
  model.update_current_agent_turn(TimelineKey::main(kRoom), S::Completed, std::nullopt, 5);
  model.update_current_agent_turn(key("$b"), S::Failed, std::nullopt, 5);
  model.update_current_agent_turn(key("$a"), S::InProgress, std::nullopt, 6);
  model.update_current_agent_turn(key("$none"), std::nullopt, std::nullopt, 6);
  auto turns = model.persisted_agent_thread_turns();
  ASSERT_EQ(turns.size(), 2u);
  EXPECT_EQ(turns[0].thread_root_event_id, "$a");
  EXPECT_EQ(turns[0].turn_started_origin_server_ts, 6);
  EXPECT_EQ(turns[1].thread_root_event_id, "$b");
  EXPECT_EQ(turns[1].turn_started_origin_server_ts, std::nullopt);
}

// Covers three cases in one restore: "$live" holds a status from 500, so the persisted one from
// 400 loses; "$run" has no stored start and takes its status time, 300; "$done" is finished and
// gets no start.
TEST(AgentTurnTest, RestoreKeepsNewerTurnsAndStartsInProgressOnesAtTheirStatus) {
  ReadModel model;
  model.update_current_agent_turn(key("$live"), S::WaitingForUser, std::nullopt, 500);
  model.restore_agent_thread_turns({persisted("$live", S::Completed, 400),
                                    persisted("$run", S::InProgress, 300),
                                    persisted("$done", S::Completed, 300)});
  EXPECT_EQ(model.agent_turns.at(key("$live")).status, S::WaitingForUser);
  EXPECT_EQ(model.agent_turns.at(key("$run")).turn_started_origin_server_ts, 300);
  EXPECT_EQ(model.agent_turns.at(key("$done")).turn_started_origin_server_ts, std::nullopt);
}

// The main timeline's turn has the oldest time of all, 0, yet it survives: it neither counts
// towards the bound nor is a candidate for removal.
TEST(AgentTurnTest, AtMostFiveHundredThreadTurnsTheLeastRecentGoFirst) {
  ReadModel model;
  model.update_current_agent_turn(TimelineKey::main(kRoom), S::Completed, std::nullopt, 0);
  // These 499 turns take times 1000 to 1498, all later than the two "$old" ones, so age alone
  // keeps them out of the choice below.
  for (int i = 0; i < 499; ++i) {
    model.update_current_agent_turn(key("$t" + std::to_string(i)), S::Completed, std::nullopt,
                                    1000 + i);
  }
  // Two with the oldest time: the smaller room id goes first.
  model.update_current_agent_turn(TimelineKey::thread("!b:x", "$old"), S::Completed, std::nullopt,
                                  1);
  EXPECT_EQ(model.agent_turns.size(), 501u);
  // This is the 501st thread turn, so one must go. Both "$old" turns have time 1, and "!a:x" sorts
  // before "!b:x", so the turn just added is itself the one dropped.
  model.update_current_agent_turn(TimelineKey::thread("!a:x", "$old"), S::Completed, std::nullopt,
                                  1);
  EXPECT_EQ(model.agent_turns.size(), 501u) << "500 thread turns and the main one";
  EXPECT_FALSE(model.agent_turns.contains(TimelineKey::thread("!a:x", "$old")));
  EXPECT_TRUE(model.agent_turns.contains(TimelineKey::thread("!b:x", "$old")));
  EXPECT_TRUE(model.agent_turns.contains(TimelineKey::main(kRoom)));
}

// A summary shows a stored conclusion only if the turn is no longer in progress and the
// conclusion's sender is the thread's first replier. The turn may be recorded after the thread
// list, as for "$t", or before it, as for "$u".
TEST(AgentTurnTest, ThreadSummariesShowTheConclusionOnlyOfAFinishedTurnByTheReplier) {
  ReadModel model;
  auto t = testing::thread(kRoom, "$t", "$r", 5);
  t.first_reply_sender = "@bot:x";
  model.set_threads(kRoom, {t});
  model.update_current_agent_turn(key(), S::InProgress, conclusion("$c", 10), 10);
  auto running = *model.get_thread(kRoom, "$t");
  EXPECT_EQ(running.agent_turn_status, S::InProgress);
  EXPECT_FALSE(running.stage_conclusion) << "still in progress";
  // Passing no conclusion keeps the one stored at 10. Finishing the turn is enough to make it
  // visible.
  model.update_current_agent_turn(key(), S::Completed, std::nullopt, 11);
  EXPECT_TRUE(model.get_thread(kRoom, "$t")->stage_conclusion);

  model.update_current_agent_turn(key("$u"), S::InProgress, std::nullopt, 20);
  // The conclusion's time, 21, is after the turn's start, 20, and the turn is finished, so the
  // sender is the only thing left that can hide it.
  model.update_current_agent_turn(key("$u"), S::Completed, conclusion("$c2", 21, "@other:x"), 21);
  auto u = testing::thread(kRoom, "$u", "$r", 5);
  u.first_reply_sender = "@bot:x";
  model.set_threads(kRoom, {u});
  EXPECT_FALSE(model.get_thread(kRoom, "$u")->stage_conclusion) << "another sender's";
}

}  // namespace
}  // namespace matrix_core::store

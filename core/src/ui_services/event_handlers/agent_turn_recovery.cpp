/*
 * Rebuilds the agent turns of a room's threads when the read model has no turn for them or has not
 * loaded the conclusion. recover_agent_thread_turns copies what the model knows, picks jobs
 * against the shared attempt counts, runs them a few at a time and applies all their writes
 * together. Each job either loads one known conclusion event or scans a thread's latest replies. A
 * failed load gives an empty list of writes, so it does not hold up the other threads, but its
 * attempt stays counted.
 */
#include "matrix_core/ui_services/agent_turn_recovery.hpp"

#include <algorithm>
#include <limits>
#include <memory>

#include "bounded_runs.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/ui_services/agent_turn_events.hpp"
#include "mxc/api/events.hpp"
#include "thread_snapshot_loads.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;

// What a thread needs: its replies scanned, or its known conclusion loaded.
struct RecoveryJob {
  std::string thread_root;
  // Empty when no conclusion is known; run_job then scans the replies.
  std::optional<std::string> conclusion_event_id;
};

// Copy of one thread's state, taken inside the model's read call so that jobs can be chosen after
// it has returned.
struct SurveyedThread {
  std::string thread_root;
  std::optional<store::AgentThreadTurnRecovery> recovery;
  bool agent_involved = false;
};

// Looks at the three senders the summary names and skips absent ones. An agent that wrote only
// between the first and the latest reply does not show up here.
bool has_trusted_agent(const RoomThreadSummary& summary, const trust::SenderTrustPolicy& policy) {
  for (const auto* sender :
       {&summary.root_sender, &summary.first_reply_sender, &summary.latest_sender}) {
    if (*sender && policy.classify(**sender) == trust::SenderTrustClass::TrustedAgent) return true;
  }
  return false;
}

std::int64_t origin_ts(const Value& event) {
  const Value* ts = event.find("origin_server_ts");
  // A missing or non-integer time counts as 0, which sorts the event ahead of those with a
  // positive time.
  if (!ts) return 0;
  return ts->as_i64().value_or(0);
}

// The thread's turn as its latest replies tell it, oldest first.
std::vector<store::AgentTurnWrite> writes_of_replies(std::vector<Value> events,
                                                     const TimelineKey& key,
                                                     std::string_view own_user_id,
                                                     const trust::SenderTrustPolicy& policy) {
  // The replies are requested newest first, while the writes must follow the turn as it went on.
  // Equal times keep the order in which the events came.
  std::stable_sort(events.begin(), events.end(),
                   [](const Value& a, const Value& b) { return origin_ts(a) < origin_ts(b); });
  std::vector<store::AgentTurnWrite> out;
  for (const auto& event : events) {
    auto write = recovered_agent_turn_write(key, event, own_user_id, policy);
    if (write) out.push_back(std::move(*write));
  }
  return out;
}

// The parameters are taken by value, so the coroutine's frame owns them across its waits. Each
// failure ends in an empty list rather than an error.
base::Task<std::vector<store::AgentTurnWrite>> run_job(ThreadRoom room, RecoveryJob job,
                                                       trust::SenderTrustPolicy policy) {
  const TimelineKey key = TimelineKey::thread(room.room_id.str(), job.thread_root);
  if (job.conclusion_event_id) {
    if (!mxc::EventId::parse(*job.conclusion_event_id)) co_return std::vector<store::AgentTurnWrite>{};
    auto loading = thread_loads::load_raw_event(room, *job.conclusion_event_id, false);
    auto event = co_await std::move(loading);
    if (!event) co_return std::vector<store::AgentTurnWrite>{};
    // The loaded event is classified against the policy again, so an id recorded as a conclusion
    // counts only if its event reads as an update that carries one.
    auto cls = classify_agent_turn_event(*event, room.own_user_id, policy);
    auto* update = std::get_if<AgentTurnUpdate>(&cls);
    if (!update || !update->conclusion) co_return std::vector<store::AgentTurnWrite>{};
    co_return std::vector<store::AgentTurnWrite>{
        store::AgentTurnWrite{.kind = store::AgentTurnWrite::Kind::Conclusion,
                              .key = key,
                              .status = std::nullopt,
                              .conclusion = std::move(update->conclusion),
                              .at = update->origin_server_ts}};
  }
  auto root = mxc::EventId::parse(job.thread_root);
  if (!root) co_return std::vector<store::AgentTurnWrite>{};
  mxc::RelationsOptions options;
  options.rel_type = "m.thread";
  // Backward from the newest reply, so that the one page requested holds the latest part of a long
  // thread.
  options.dir = mxc::api::Direction::Backward;
  options.limit = kAgentTurnRecoveryRelationsLimit;
  auto requesting = room.client->relations(room.room_id, *root, std::move(options));
  auto answer = co_await std::move(requesting);
  if (!answer) co_return std::vector<store::AgentTurnWrite>{};
  auto reading = thread_loads::readable_events(room, std::move(answer->chunk), false);
  auto events = co_await std::move(reading);
  co_return writes_of_replies(std::move(events), key, room.own_user_id, policy);
}

// Appends the job's writes to `finished` once it is done, so that results keep the order in
// which the jobs ended.
base::Task<void> run_into(
    base::Task<std::vector<store::AgentTurnWrite>> job,
    std::shared_ptr<std::vector<std::vector<store::AgentTurnWrite>>> finished) {
  auto writes = co_await std::move(job);
  // The list has no lock of its own, so this relies on the runs resuming one at a time.
  finished->push_back(std::move(writes));
}

}  // namespace

base::Task<void> run_bounded(std::size_t count, std::size_t limit,
                             std::function<base::Task<void>(std::size_t)> make) {
  return bounded_runs::run_indexed(count, limit, std::move(make));
}

AgentTurnRecoveryAttempts make_agent_turn_recovery_attempts() {
  return make_shared_locked<std::map<AgentTurnRecoveryKey, std::uint8_t>>();
}

base::Task<void> recover_agent_thread_turns(AgentTurnRecoveryState state, ThreadRoom room,
                                            std::vector<RoomThreadSummary> summaries) {
  if (summaries.empty() || !state.read_model || !state.attempts) co_return;
  const std::string room_id = room.room_id.str();
  // Survey.
  std::vector<SurveyedThread> threads;
  threads.reserve(summaries.size());
  // All threads are read in one call, so the survey shows a single state of the model, and nothing
  // is awaited inside it.
  state.read_model->read([&](const store::ReadModel& model) {
    for (const auto& summary : summaries) {
      threads.push_back(SurveyedThread{
          summary.thread_root_event_id,
          model.agent_thread_turn_recovery(room_id, summary.thread_root_event_id),
          has_trusted_agent(summary, state.policy)});
    }
  });
  // Decide, each key at most kAgentTurnRecoveryAttempts times.
  std::vector<RecoveryJob> jobs;
  state.attempts->with([&](std::map<AgentTurnRecoveryKey, std::uint8_t>& attempts) {
    for (const auto& thread : threads) {
      bool needed = false;
      // The status time and the conclusion id are part of the key, so a thread whose turn has
      // moved on starts with a fresh count. A thread with no recorded turn uses the lowest time
      // and no conclusion id.
      AgentTurnRecoveryKey key{room_id, thread.thread_root,
                               std::numeric_limits<std::int64_t>::min(), std::nullopt};
      RecoveryJob job{thread.thread_root, std::nullopt};
      if (!thread.recovery) {
        // With no recorded turn, the senders are the only hint of an agent; threads without one
        // cost no request.
        needed = thread.agent_involved;
      } else {
        const auto& r = *thread.recovery;
        std::get<2>(key) = r.status_origin_server_ts;
        std::get<3>(key) = r.conclusion_event_id;
        // A turn in progress is left alone; with another status the thread needs a job until its
        // stage conclusion is loaded.
        needed = r.status != AgentTurnStatus::InProgress && !r.stage_conclusion_loaded;
        job.conclusion_event_id = r.conclusion_event_id;
      }
      auto& count = attempts[std::move(key)];
      if (!needed || count >= kAgentTurnRecoveryAttempts) continue;
      // Counted before the load starts, so a load that fails or is aborted uses up an attempt too.
      ++count;
      jobs.push_back(std::move(job));
    }
  });
  if (jobs.empty()) co_return;
  // Load, a few at a time.
  auto finished = std::make_shared<std::vector<std::vector<store::AgentTurnWrite>>>();
  // The lambda borrows jobs, room and state from this frame, which lasts through the wait below,
  // and run_job gets its own copies at the call. finished is shared instead, since an aborted run
  // may still reach it.
  auto running = bounded_runs::run_indexed(
      jobs.size(), kAgentTurnRecoveryConcurrency, [&jobs, &room, &state, finished](std::size_t i) {
        return run_into(run_job(room, jobs[i], state.policy), finished);
      });
  co_await std::move(running);
  // Apply in one commit, announced once.
  std::vector<store::AgentTurnWrite> writes;
  // Batches stand in the order in which the jobs ended, while the writes of one scan stay oldest
  // first within their batch.
  for (auto& batch : *finished) {
    for (auto& write : batch) writes.push_back(std::move(write));
  }
  if (writes.empty()) co_return;
  // The turns file is scheduled for rewriting before the change is announced.
  state.read_model->apply_recovered_agent_turns(room_id, std::move(writes), [&] {
    if (state.schedule_persistence) state.schedule_persistence();
  });
}

// Starts the recovery without waiting for it. The arguments are moved into the task, so the caller
// need not keep them.
void spawn_agent_thread_turn_recovery(const AccountTaskSupervisor& supervisor,
                                      AgentTurnRecoveryState state, ThreadRoom room,
                                      std::vector<RoomThreadSummary> summaries) {
  supervisor.spawn(recover_agent_thread_turns(std::move(state), std::move(room),
                                              std::move(summaries)));
}

}  // namespace matrix_core::ui_services

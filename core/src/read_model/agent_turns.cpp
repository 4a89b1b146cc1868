// Agent thread turns: the current turn of each thread (status, turn start, stage conclusion), the
// unread turn status of each timeline, their persisted form, and the bound on their number.
#include <algorithm>
#include <limits>
#include <tuple>

#include "matrix_core/orderings/read_model_orderings.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "matrix_core/read_model/timeline_items.hpp"

namespace matrix_core::store {
namespace {

// Field-by-field equality that tells update_current_agent_turn whether a merge changed anything;
// the nested conclusion record goes through same_record.
bool same_turn(const CurrentAgentTurn& a, const CurrentAgentTurn& b) {
  return a.status == b.status && a.status_origin_server_ts == b.status_origin_server_ts &&
         a.turn_started_origin_server_ts == b.turn_started_origin_server_ts &&
         a.conclusion_event_id == b.conclusion_event_id &&
         a.conclusion_origin_server_ts == b.conclusion_origin_server_ts &&
         same_record(a.stage_conclusion, b.stage_conclusion);
}

}  // namespace

// Merges a status, a stage conclusion or both into the turn of `key` and returns whether the
// stored turn changed. `at` is the time of the status; a conclusion brings its own time.
bool ReadModel::update_current_agent_turn(TimelineKey key, std::optional<AgentTurnStatus> status,
                                          std::optional<TimelineStageConclusion> conclusion,
                                          std::int64_t at) {
  // A key not seen before gets an empty turn here, so the first accepted status or conclusion
  // shows up as a change against `before`.
  auto& turn = agent_turns[std::move(key)];
  const CurrentAgentTurn before = turn;
  // Equal times pass, so of two statuses with one timestamp the later call wins: over a stored
  // 100, a status at 100 is taken and one at 99 is ignored.
  if (status && (!turn.status_origin_server_ts || at >= *turn.status_origin_server_ts)) {
    turn.status = status;
    turn.status_origin_server_ts = at;
    // InProgress opens a new turn. The conclusion held so far belongs to the previous one and is
    // dropped, and the new start time bounds which conclusions are accepted below.
    if (*status == AgentTurnStatus::InProgress) {
      turn.turn_started_origin_server_ts = at;
      turn.conclusion_event_id.reset();
      turn.conclusion_origin_server_ts.reset();
      turn.stage_conclusion.reset();
    }
  }
  // Runs after the status, so a conclusion passed together with InProgress is measured against the
  // new start. With a start at 200, a conclusion at 150 is refused and one at 200 is accepted.
  if (conclusion) {
    std::int64_t ts = conclusion->origin_server_ts;
    bool accepted =
        (!turn.turn_started_origin_server_ts || ts >= *turn.turn_started_origin_server_ts) &&
        (!turn.conclusion_origin_server_ts || ts >= *turn.conclusion_origin_server_ts);
    if (accepted) {
      // The event id is read before the conclusion is moved into the turn two lines down.
      turn.conclusion_event_id = conclusion->event_id;
      turn.conclusion_origin_server_ts = ts;
      turn.stage_conclusion = std::move(conclusion);
    }
  }
  if (same_turn(before, turn)) return false;
  // May erase entries, the updated one included if it is among the least recently active, so
  // `turn` must not be used after this call.
  prune_agent_thread_turns();
  return true;
}

// Opens a new turn in a thread that already has one. The lookup comes first because
// update_current_agent_turn would create an entry for an unknown thread.
bool ReadModel::reset_existing_agent_thread_turn(const std::string& room_id,
                                                 const std::string& thread_root, std::int64_t at) {
  TimelineKey key = TimelineKey::thread(room_id, thread_root);
  if (!agent_turns.contains(key)) return false;
  return update_current_agent_turn(std::move(key), AgentTurnStatus::InProgress, std::nullopt, at);
}

// Supplies the content of a conclusion whose event id the turn already records, as after
// restore_agent_thread_turns, which restores the id without the content. A conclusion with another
// id is refused, and an identical one reports no change.
bool ReadModel::hydrate_agent_thread_conclusion(const TimelineKey& key,
                                                TimelineStageConclusion conclusion) {
  auto it = agent_turns.find(key);
  if (it == agent_turns.end() || it->second.conclusion_event_id != conclusion.event_id) {
    return false;
  }
  auto& stored = it->second.stage_conclusion;
  if (stored && same_record(*stored, conclusion)) return false;
  stored = std::move(conclusion);
  return true;
}

// Gives nothing for a thread without a dated status. The bool in the result tells whether the
// conclusion's content is held or still has to be supplied.
std::optional<AgentThreadTurnRecovery> ReadModel::agent_thread_turn_recovery(
    const std::string& room_id, const std::string& thread_root) const {
  auto it = agent_turns.find(TimelineKey::thread(room_id, thread_root));
  if (it == agent_turns.end()) return std::nullopt;
  const auto& turn = it->second;
  if (!turn.status || !turn.status_origin_server_ts) return std::nullopt;
  return AgentThreadTurnRecovery{turn.conclusion_event_id, *turn.status_origin_server_ts,
                                 turn.stage_conclusion.has_value(), *turn.status};
}

bool ReadModel::update_agent_turn_unread(TimelineKey key, AgentTurnStatus status, std::int64_t at) {
  auto it = unread_agent_turns.find(key);
  if (it != unread_agent_turns.end()) {
    const auto& stored = it->second;
    // An older status loses, and an exact repeat is no change. At the same time a different status
    // still replaces the stored one.
    if (stored.updated_at > at || (stored.updated_at == at && stored.status == status)) {
      return false;
    }
  }
  // The sequence breaks ties between turns of equal time in project_room_summary. It stops at the
  // maximum, since wrapping to 0 would rank the newest turn last.
  if (agent_turn_sequence != std::numeric_limits<std::uint64_t>::max()) ++agent_turn_sequence;
  unread_agent_turns.insert_or_assign(std::move(key),
                                      UnreadAgentTurn{at, agent_turn_sequence, status});
  return true;
}

bool ReadModel::clear_agent_unread(const TimelineKey& key) {
  return unread_agent_turns.erase(key) > 0;
}

std::vector<PersistedAgentThreadTurn> ReadModel::persisted_agent_thread_turns() const {
  std::vector<PersistedAgentThreadTurn> out;
  for (const auto& [key, turn] : agent_turns) {
    const auto* root = key.thread_root_event_id();
    // Main timelines have no thread root and are not persisted; neither are turns that hold a
    // conclusion but no status.
    if (!root || !turn.status || !turn.status_origin_server_ts) continue;
    out.push_back(PersistedAgentThreadTurn{
        .room_id = key.room_id(),
        .thread_root_event_id = *root,
        .status = *turn.status,
        .status_origin_server_ts = *turn.status_origin_server_ts,
        .turn_started_origin_server_ts = turn.turn_started_origin_server_ts,
        .conclusion_event_id = turn.conclusion_event_id,
        .conclusion_origin_server_ts = turn.conclusion_origin_server_ts,
    });
  }
  orderings::sort_agent_thread_turns(out);
  return out;
}

// Merges persisted turns into the model. A turn in memory with a newer status stays; at equal
// times the persisted record replaces it.
void ReadModel::restore_agent_thread_turns(std::vector<PersistedAgentThreadTurn> turns) {
  for (auto& record : turns) {
    TimelineKey key = TimelineKey::thread(record.room_id, record.thread_root_event_id);
    auto existing = agent_turns.find(key);
    if (existing != agent_turns.end() && existing->second.status_origin_server_ts &&
        *existing->second.status_origin_server_ts > record.status_origin_server_ts) {
      continue;
    }
    // Starting from an empty turn leaves stage_conclusion unset; hydrate_agent_thread_conclusion
    // can fill it later by event id.
    CurrentAgentTurn turn;
    turn.status = record.status;
    turn.status_origin_server_ts = record.status_origin_server_ts;
    turn.turn_started_origin_server_ts = record.turn_started_origin_server_ts;
    // A running turn without a recorded start takes its status time as the start, the same value
    // update_current_agent_turn would have set.
    if (!turn.turn_started_origin_server_ts && record.status == AgentTurnStatus::InProgress) {
      turn.turn_started_origin_server_ts = record.status_origin_server_ts;
    }
    turn.conclusion_origin_server_ts = record.conclusion_origin_server_ts;
    turn.conclusion_event_id = std::move(record.conclusion_event_id);
    agent_turns.insert_or_assign(std::move(key), std::move(turn));
  }
  prune_agent_thread_turns();
}

// Brings the number of thread turns down to kMaxAgentThreadTurns by dropping the least recently
// active. Turns of main timelines are neither counted nor dropped.
void ReadModel::prune_agent_thread_turns() {
  std::vector<std::tuple<std::int64_t, const std::string*, const std::string*>> threads;
  for (const auto& [key, turn] : agent_turns) {
    const auto* root = key.thread_root_event_id();
    if (!root) continue;
    // Activity is the later of status time and conclusion time; a turn with neither keeps the
    // minimum and is dropped first.
    std::int64_t activity = std::numeric_limits<std::int64_t>::min();
    if (turn.status_origin_server_ts) activity = *turn.status_origin_server_ts;
    if (turn.conclusion_origin_server_ts) {
      activity = std::max(activity, *turn.conclusion_origin_server_ts);
    }
    threads.emplace_back(activity, &key.room_id(), root);
  }
  if (threads.size() <= kMaxAgentThreadTurns) return;
  std::size_t excess = threads.size() - kMaxAgentThreadTurns;
  // Moves the `excess` oldest turns to the front without sorting the rest: 3 too many means
  // position 2 is settled and entries 0 to 2 go. The early return guarantees excess is at least 1.
  // Room and root break ties, so the choice does not depend on map order.
  std::nth_element(threads.begin(), threads.begin() + static_cast<std::ptrdiff_t>(excess - 1),
                   threads.end(), [](const auto& a, const auto& b) {
                     return std::tie(std::get<0>(a), *std::get<1>(a), *std::get<2>(a)) <
                            std::tie(std::get<0>(b), *std::get<1>(b), *std::get<2>(b));
                   });
  // The tuples point at strings inside the map's own keys, so the keys are copied out before the
  // first erase destroys any of them.
  std::vector<TimelineKey> doomed;
  doomed.reserve(excess);
  for (std::size_t i = 0; i < excess; ++i) {
    doomed.push_back(TimelineKey::thread(*std::get<1>(threads[i]), *std::get<2>(threads[i])));
  }
  for (const auto& key : doomed) agent_turns.erase(key);
}

}  // namespace matrix_core::store

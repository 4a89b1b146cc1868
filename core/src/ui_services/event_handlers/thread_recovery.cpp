/*
 * Keeps the bookkeeping for threads whose timeline was cleared, and turns events into
 * participation and agent-turn changes. A clear records the reply IDs the read model still shows
 * under a fresh generation number; a later claim compares them with the IDs now present and either
 * drops the record or hands out the right to page back. The generation lets a run act on its own
 * record and leave a newer one alone. Separately, events are classified as agent-turn updates,
 * resets or unrelated, and the first two become writes for the account state.
 */
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/json_rules.hpp"
#include "matrix_core/mapping/thread_summary.hpp"
#include "matrix_core/ui_services/agent_turn_events.hpp"
#include "matrix_core/ui_services/gap_recovery.hpp"
#include "matrix_core/ui_services/thread_snapshot.hpp"

namespace matrix_core::ui_services {

std::unordered_set<std::string> known_thread_event_ids(const SharedReadModel& read_model,
                                                       const std::string& room_id,
                                                       const std::string& thread_root) {
  return read_model->read([&](const store::ReadModel& model) {
    std::unordered_set<std::string> known;
    auto it = model.timelines.find(TimelineKey::thread(room_id, thread_root));
    if (it == model.timelines.end()) return known;
    // Keeps IDs that can later prove an overlap. Matrix event IDs start with '$', so items whose
    // ID has another form are left out, and so is the root, whose presence says nothing about the
    // replies. A thread without a stored timeline gives an empty set.
    for (const auto& item : it->second.items) {
      const std::string& id = std::visit(
          [](const auto& v) -> const std::string& {
            if constexpr (requires { v.message; }) {
              return v.message.event_id;
            } else {
              return v.event.event_id;
            }
          },
          item);
      if (!id.empty() && id.starts_with('$') && id != thread_root) known.insert(id);
    }
    return known;
  });
}

// Call it while the read model still shows the replies from before the clear, since the known IDs
// are taken from there. The new record replaces an earlier one for the same key, which makes the
// earlier run's generation stale. With the counter at 7, this clear gets 7 and the next one 8.
std::uint64_t begin_thread_gap_recovery(const ThreadGapRecoveries& recoveries,
                                        const ThreadRecoveryGeneration& generation,
                                        const SharedReadModel& read_model, const TimelineKey& key,
                                        const std::string& room_id,
                                        const std::string& thread_root) {
  std::uint64_t g = generation->fetch_add(1);
  auto known = known_thread_event_ids(read_model, room_id, thread_root);
  recoveries->with([&](TimelineKeyMap<ThreadGapRecovery>& map) {
    map.insert_or_assign(key, ThreadGapRecovery{std::move(known), g, false});
  });
  return g;
}

// Decides under one lock whether the caller may page the thread back. With known replies $a and
// $b, a present $b closes the gap and drops the record, while a present $x alone leads to a claim.
// Without any reply present it declines unless `force` is set, as the grace task does for a thread
// that stayed empty. A record with no known IDs can't be closed by overlap.
RecoveryClaimOutcome claim_recovery_pagination(const ThreadGapRecoveries& recoveries,
                                               const PaginationClaims& claims,
                                               const TimelineKey& key,
                                               const std::string& thread_root,
                                               const std::vector<std::string>& present,
                                               std::optional<std::uint64_t> expected_generation,
                                               bool force) {
  std::unordered_set<std::string_view> now;
  for (const auto& id : present) {
    if (id != thread_root) now.insert(id);
  }
  if (now.empty() && !force) return RecoveryNotNeeded{};
  return recoveries->with([&](TimelineKeyMap<ThreadGapRecovery>& map) -> RecoveryClaimOutcome {
    auto it = map.find(key);
    if (it == map.end()) return RecoveryNotNeeded{};
    auto& record = it->second;
    if (expected_generation && *expected_generation != record.generation) {
      return RecoveryNotNeeded{};
    }
    if (!now.empty()) {
      for (const auto& id : record.known_event_ids) {
        if (now.contains(id)) {
          // The erase destroys `record` and the set being walked, so the return has to follow at
          // once.
          map.erase(it);
          return RecoveryNotNeeded{};
        }
      }
    }
    // A run for this clear is already paging, so the caller has nothing to do. Busy, below,
    // differs: the key's pagination is claimed elsewhere, the record stays unchanged and the
    // caller may try again.
    if (record.paginating) return RecoveryNotNeeded{};
    auto claim = try_claim_pagination(claims, key);
    if (!claim) return RecoveryBusy{};
    record.paginating = true;
    return RecoveryClaimed{std::move(*claim), record.generation};
  });
}

// A run may end after a newer clear. If run 4 finishes when the record already carries 5, the flag
// of 5 stays as it is.
void set_recovery_paginating(const ThreadGapRecoveries& recoveries, const TimelineKey& key,
                             std::uint64_t generation, bool paginating) {
  recoveries->with([&](TimelineKeyMap<ThreadGapRecovery>& map) {
    auto it = map.find(key);
    if (it != map.end() && it->second.generation == generation) it->second.paginating = paginating;
  });
}

void remove_recovery(const ThreadGapRecoveries& recoveries, const TimelineKey& key,
                     std::uint64_t generation) {
  recoveries->with([&](TimelineKeyMap<ThreadGapRecovery>& map) {
    auto it = map.find(key);
    if (it != map.end() && it->second.generation == generation) map.erase(it);
  });
}

// The order of the checks matters. Edits, other event types and events without a sender drop out
// first. An event with any turn marker is then either an update or unrelated, never a reset: an
// update needs a trusted agent as sender, the own user as the human, and a status or conclusion.
// What remains is unmarked: from a sender who is not a trusted agent and inside a thread, it
// resets that thread's turn.
AgentTurnEventClass classify_agent_turn_event(const base::json::Value& event,
                                              std::string_view own_user_id,
                                              const trust::SenderTrustPolicy& policy) {
  namespace ts = mapping::thread_summary;
  if (ts::is_replacement_event(event)) return AgentTurnUnrelated{};
  if (!mapping::string_equals(event.find("type"), "m.room.message")) return AgentTurnUnrelated{};
  const auto* sender_value = event.find("sender");
  const auto* sender = sender_value ? sender_value->as_string() : nullptr;
  if (!sender) return AgentTurnUnrelated{};
  const bool agent = policy.classify(*sender) == trust::SenderTrustClass::TrustedAgent;
  auto human = ts::initial_human_sender(event);
  auto status = ts::agent_turn_status(event);
  auto conclusion = ts::thread_stage_conclusion(event);
  // Stays 0 when the timestamp is missing or not an integer.
  std::int64_t at = 0;
  if (const auto* ts_value = event.find("origin_server_ts")) {
    if (auto v = ts_value->as_i64()) at = *v;
  }
  if (human || status || conclusion) {
    if (agent && human && *human == own_user_id && (status || conclusion)) {
      return AgentTurnUpdate{ts::thread_relation_root_event_id(event), status,
                             std::move(conclusion), at};
    }
    return AgentTurnUnrelated{};
  }
  if (!agent) {
    if (auto root = ts::thread_relation_root_event_id(event)) {
      return AgentTurnReset{std::move(*root), at};
    }
  }
  return AgentTurnUnrelated{};
}

// ---- participation and agent turns ----

std::optional<std::string> known_thread_root_sender(const SharedReadModel& read_model,
                                                    const std::string& room_id,
                                                    const std::string& thread_root) {
  // Prefers the thread summary and falls back to the root message in the main timeline, both
  // within one read.
  return read_model->read([&](const store::ReadModel& model) -> std::optional<std::string> {
    auto summary = model.get_thread(room_id, thread_root);
    if (summary && summary->root_sender) return summary->root_sender;
    return model.get_main_timeline_message_sender(room_id, thread_root);
  });
}

bool mark_thread_participated_and_invalidate(const SharedReadModel& read_model,
                                             const ParticipatedThreadLists& lists,
                                             const SharedLocked<std::set<ThreadKey>>& pending,
                                             const std::string& room_id,
                                             const std::string& thread_root) {
  // Both steps run regardless of each other's result, so a pending entry is cleared even when the
  // read model already knew of the participation.
  bool changed = read_model->mark_thread_participated(room_id, thread_root);
  bool removed = pending->with([&](std::set<ThreadKey>& set) {
    return set.erase(ThreadKey{room_id, thread_root}) > 0;
  });
  if (!changed && !removed) return false;
  lists->with([&](auto& map) {
    auto it = map.find(room_id);
    if (it == map.end()) return;
    it->second.next_token.reset();
    it->second.initial_loaded = false;
    it->second.reached_end = false;
  });
  // The read model announced its own change; a list reset alone is announced here, so that the
  // page asks for the participated list again.
  if (!changed) read_model->announce_room_threads_changed(room_id);
  return true;
}

std::optional<store::AgentTurnWrite> recovered_agent_turn_write(
    const TimelineKey& key, const base::json::Value& event, std::string_view own_user_id,
    const trust::SenderTrustPolicy& policy) {
  auto cls = classify_agent_turn_event(event, own_user_id, policy);
  if (const auto* reset = std::get_if<AgentTurnReset>(&cls)) {
    // A reset applies to thread timelines only; with a main timeline key it is dropped, whereas an
    // update is kept for either.
    if (!key.thread_root_event_id()) return std::nullopt;
    return store::AgentTurnWrite{.kind = store::AgentTurnWrite::Kind::Reset,
                                 .key = key,
                                 .status = std::nullopt,
                                 .conclusion = std::nullopt,
                                 .at = reset->origin_server_ts};
  }
  auto* update = std::get_if<AgentTurnUpdate>(&cls);
  if (!update) return std::nullopt;
  return store::AgentTurnWrite{.kind = store::AgentTurnWrite::Kind::Update,
                               .key = key,
                               .status = update->status,
                               .conclusion = std::move(update->conclusion),
                               .at = update->origin_server_ts};
}

// False when the event yields no write; otherwise the account state's own answer.
bool apply_recovered_agent_thread_turn_event(store::AccountState& state, const TimelineKey& key,
                                             const base::json::Value& event, std::string_view own_user_id,
                                             const trust::SenderTrustPolicy& policy) {
  auto write = recovered_agent_turn_write(key, event, own_user_id, policy);
  if (!write) return false;
  return state.apply_recovered_agent_turns(key.room_id(), {std::move(*write)});
}

ThreadGapRecoveries make_thread_gap_recoveries() {
  return make_shared_locked<TimelineKeyMap<ThreadGapRecovery>>();
}

}  // namespace matrix_core::ui_services

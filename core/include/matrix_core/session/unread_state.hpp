// The parts of the read model's state that survive a restart, kept as three small JSON files in
// the account folder: the unread mention markers (unread-mentions.json), the cleared unread-mention
// counts of the Matrix client library per room (unread-state.json) and the current agent turn of
// each thread (agent-thread-turns.json). A missing file reads as empty; saving an empty state
// removes the file; every other save rewrites the whole file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/dto/turn_and_mention.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/session/cleared_mention_counts.hpp"
#include "matrix_core/session/unread_mention_marker.hpp"

namespace matrix_core {

struct PersistedAgentThreadTurn {
  std::string room_id;
  std::string thread_root_event_id;
  AgentTurnStatus status = AgentTurnStatus::InProgress;
  std::int64_t status_origin_server_ts = 0;
  std::optional<std::int64_t> turn_started_origin_server_ts;
  std::optional<std::string> conclusion_event_id;
  std::optional<std::int64_t> conclusion_origin_server_ts;

  friend bool operator==(const PersistedAgentThreadTurn&,
                         const PersistedAgentThreadTurn&) = default;
};

}  // namespace matrix_core

namespace matrix_core::session {

inline constexpr std::string_view kUnreadMentionsFileName = "unread-mentions.json";
inline constexpr std::string_view kUnreadStateFileName = "unread-state.json";
inline constexpr std::string_view kAgentThreadTurnsFileName = "agent-thread-turns.json";

CoreResult<std::vector<UnreadMentionMarker>> load_unread_mentions(
    const std::filesystem::path& account_dir);
CoreResult<void> save_unread_mentions(const std::filesystem::path& account_dir,
                                      const std::vector<UnreadMentionMarker>& mentions);

CoreResult<ClearedMentionCounts> load_cleared_sdk_mention_counts(
    const std::filesystem::path& account_dir);
CoreResult<void> save_cleared_sdk_mention_counts(const std::filesystem::path& account_dir,
                                                 const ClearedMentionCounts& counts);

CoreResult<std::vector<PersistedAgentThreadTurn>> load_agent_thread_turns(
    const std::filesystem::path& account_dir);
CoreResult<void> save_agent_thread_turns(const std::filesystem::path& account_dir,
                                         const std::vector<PersistedAgentThreadTurn>& turns);

}  // namespace matrix_core::session

template <>
struct base::json::Codec<matrix_core::PersistedAgentThreadTurn>
    : base::json::Record<matrix_core::PersistedAgentThreadTurn> {
  using R = matrix_core::PersistedAgentThreadTurn;
  static constexpr std::string_view name = "PersistedAgentThreadTurn";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("threadRootEventId", &R::thread_root_event_id),
      field("status", &R::status),
      field("statusOriginServerTs", &R::status_origin_server_ts),
      field("turnStartedOriginServerTs", &R::turn_started_origin_server_ts, omit_when_absent),
      field("conclusionEventId", &R::conclusion_event_id, omit_when_absent),
      field("conclusionOriginServerTs", &R::conclusion_origin_server_ts, omit_when_absent),
  };
};
extern template struct base::json::Record<matrix_core::PersistedAgentThreadTurn>;

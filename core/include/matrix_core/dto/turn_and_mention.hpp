// Two small enumerations that the front-end records and the persisted read-model state share:
// the state of an agent's turn in a thread, and whether an unread mention names the user or the
// whole room.
#pragma once

#include <array>
#include <string_view>

#include "base/json/enums.hpp"

namespace matrix_core {

enum class AgentTurnStatus { InProgress, WaitingForUser, Completed, Failed };
enum class UnreadMentionKind { Personal, Room };

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::AgentTurnStatus>
    : base::json::UnitEnum<matrix_core::AgentTurnStatus> {
  using E = matrix_core::AgentTurnStatus;
  static constexpr std::string_view name = "AgentTurnStatus";
  static constexpr std::array texts = {text(E::InProgress, "in_progress"),
                                       text(E::WaitingForUser, "waiting_for_user"),
                                       text(E::Completed, "completed"), text(E::Failed, "failed")};
};
extern template struct base::json::UnitEnum<matrix_core::AgentTurnStatus>;

template <>
struct base::json::Codec<matrix_core::UnreadMentionKind>
    : base::json::UnitEnum<matrix_core::UnreadMentionKind> {
  using E = matrix_core::UnreadMentionKind;
  static constexpr std::string_view name = "UnreadMentionKind";
  static constexpr std::array texts = {text(E::Personal, "personal"), text(E::Room, "room")};
};
extern template struct base::json::UnitEnum<matrix_core::UnreadMentionKind>;

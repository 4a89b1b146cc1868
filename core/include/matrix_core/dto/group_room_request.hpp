#pragma once
// What a new group room is made of: its name, topic, invitees and encryption, and the bridge
// workspace it serves, found again under an alias every member's client derives alike.

#include <optional>
#include <string>
#include <vector>

#include "matrix_core/dto/room_summary.hpp"

namespace matrix_core {

// "reuse" looks for the workspace's room under its alias first; "reclaim" also takes the alias
// back from a room that cannot serve the workspace; "none" uses no alias.
enum class WorkspaceAliasPolicy { Reuse, Reclaim, None };

struct GroupRoomRequest {
  std::optional<std::string> name;
  std::optional<std::string> topic;
  std::vector<std::string> invitees;
  bool encrypted = false;
  std::optional<RoomWorkspace> workspace;
  // Absent (the key missing or null) behaves as Reuse.
  std::optional<WorkspaceAliasPolicy> workspace_alias_policy;
};

}  // namespace matrix_core

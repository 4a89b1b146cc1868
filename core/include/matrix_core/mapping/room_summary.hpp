// The room list item of one room. What the Matrix client library knows of the room (its info,
// newest events, workspace state, invitation, members) is gathered by the caller into
// RoomSummaryInputs; turning them into a RoomSummary is a pure function, and so are the rules it
// uses: usable display names, the avatar members, the direct-room counterpart, the workspaces
// bound to the room.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "matrix_core/dto/room_summary.hpp"
#include "matrix_core/mapping/event_preview.hpp"
#include "mxc/base/room_info.hpp"

namespace matrix_core::mapping {

namespace room_workspace {
// The state event type of a room's bound workspaces.
inline constexpr std::string_view kStateType = "tamsi.workspaces";
// What one room's state brings in: any member with the power level sets it.
inline constexpr std::size_t kMaxWorkspaces = 100;
// Ids, bridge providers, tunnel and source ids and kinds, as Matrix bounds its ids.
inline constexpr std::size_t kMaxIdBytes = 255;
inline constexpr std::size_t kMaxNameBytes = 512;
inline constexpr std::size_t kMaxPathBytes = 4096;
inline constexpr std::size_t kMaxDescriptionBytes = 4096;
// The workspaces of a "tamsi.workspaces" state content, in order: malformed entries skipped, the
// later entries of a bridge and id that came before dropped, and none read past kMaxWorkspaces.
std::vector<RoomWorkspace> all_from_state_content(const base::json::Value& content);
// One entry, its texts trimmed; none when it is no object, lacks an id or a name, or has a text
// longer than its limit (a description is cut at a character boundary instead).
std::optional<RoomWorkspace> deserialize(const base::json::Value& entry);
}  // namespace room_workspace

std::optional<std::string> usable_room_display_name_value(std::string_view candidate);
std::optional<std::string> usable_room_display_name(const mxc::RoomInfo& room);

// A member of the room as the avatar and counterpart rules see it.
struct RoomMemberView {
  std::string user_id;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  std::int64_t power_level = 0;  // INT64_MAX for unlimited power
  // The membership event's timestamp; none for an invite-state event.
  std::optional<std::int64_t> membership_ts;
};

// The first four joined members: power 100 and more, then 50 to 99, then the rest; oldest
// membership first within a band (members without a timestamp before the others).
std::vector<RoomAvatarMember> room_avatar_members(std::vector<RoomMemberView> joined);

struct RoomSummaryInputs {
  const mxc::RoomInfo* room = nullptr;
  std::string own_user_id;
  // The room's events in timeline order, oldest first.
  std::span<const base::json::Value> events;
  // Display name of the latest preview's sender, as the profile resolver gives it.
  std::optional<std::string> latest_sender_display_name;
  // The raw "tamsi.workspaces" state event, when the room has one.
  const base::json::Value* workspaces_event = nullptr;
  std::optional<RoomInvitationDetails> invitation;
  bool is_service_notification = false;
  // The active members, when they were loaded (direct rooms, rooms without kept counts).
  std::optional<std::uint64_t> loaded_active_member_count;
  // The counterpart found by the counterpart rule.
  std::optional<std::string> direct_user_id;
  // Cached or loaded avatar members (ignored for invitations).
  std::vector<RoomAvatarMember> avatar_members;
};

// The newest previewable event, newest first.
std::optional<RoomLatestPreview> latest_room_preview(std::span<const base::json::Value> events,
                                                     const trust::SenderTrustPolicy& policy);
RoomSummary room_summary_from_inputs(const RoomSummaryInputs& inputs,
                                     const trust::SenderTrustPolicy& policy);

}  // namespace matrix_core::mapping

/*
 * Builds a RoomMember from a member event, whose state key is the user id, and takes the power
 * level from the room's levels, not from the event. Without a state key there is no member.
 */
#include "matrix_core/mapping/room_member.hpp"

#include <limits>

namespace matrix_core::mapping {

std::optional<RoomMember> member_to_dto(std::string_view room_id, const mxc::Event& member,
                                        const mxc::PowerLevels& levels) {
  auto user = member.state_key();
  if (!user) return std::nullopt;
  RoomMember m;
  m.room_id = std::string(room_id);
  m.user_id = std::string(*user);
  if (auto name = member.content_str("displayname")) m.display_name = std::string(*name);
  if (auto avatar = member.content_str("avatar_url")) m.avatar_url = std::string(*avatar);
  // A missing membership becomes an empty string, while a missing name or avatar stays unset.
  m.membership = std::string(member.content_str("membership").value_or(""));
  m.power_level = levels.user_level(*user);
  // A stripped invite-state event carries no timestamp.
  if (auto ts = member.origin_server_ts()) {
    // Clamped so that a huge timestamp cannot turn negative.
    m.joined_at_ms = static_cast<std::int64_t>(
        std::min<std::uint64_t>(*ts, std::numeric_limits<std::int64_t>::max()));
  }
  return m;
}

}  // namespace matrix_core::mapping

// A room member of the Matrix client library (its m.room.member event, full or stripped, and the
// room's power levels) as the member list and the mention picker show it.
#pragma once

#include <optional>
#include <string_view>

#include "matrix_core/dto/room_member.hpp"
#include "mxc/base/power_levels.hpp"
#include "mxc/types/event.hpp"

namespace matrix_core::mapping {

// Nothing for an event that names no member (no string "state_key").
std::optional<RoomMember> member_to_dto(std::string_view room_id, const mxc::Event& member,
                                        const mxc::PowerLevels& levels);

}  // namespace matrix_core::mapping

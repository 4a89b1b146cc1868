// The client's room of an id read as text; none when the text is no room id or the client does
// not know the room.
#pragma once

#include <optional>
#include <string_view>

#include "mxc/base/push_rules.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::sync_detail {

inline std::optional<mxc::RoomInfo> known_room(const mxc::Client& client, std::string_view id) {
  auto parsed = mxc::RoomId::parse(id);
  if (!parsed) return std::nullopt;
  return client.room(*parsed);
}

}  // namespace matrix_core::sync_detail

// One member of a room as the member list and the mention picker show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/codec.hpp"

namespace matrix_core {

// The display name and avatar may be absent. The power level is signed and starts at 0, so a
// negative level can be held too.
struct RoomMember {
  std::string room_id;
  std::string user_id;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  std::string membership;
  std::int64_t power_level = 0;
  std::optional<std::int64_t> joined_at_ms;

  // Compares all the members in order, and also provides !=. An absent display name differs from
  // an empty one.
  bool operator==(const RoomMember&) const = default;
};

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::RoomMember> : base::json::Record<matrix_core::RoomMember> {
  using R = matrix_core::RoomMember;
  static constexpr std::string_view name = "RoomMember";
  // An absent join time drops its key, while an absent display name or avatar is written as null.
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("userId", &R::user_id),
      field("displayName", &R::display_name),
      field("avatarUrl", &R::avatar_url),
      field("membership", &R::membership),
      field("powerLevel", &R::power_level),
      field("joinedAtMs", &R::joined_at_ms, omit_when_absent),
  };
};
extern template struct base::json::Record<matrix_core::RoomMember>;

// One item of the memory an agent bridge keeps for a room: a remembered text sorted into a
// category, with the agent's confidence and the service's timestamps (milliseconds since the Unix
// epoch, carried unchanged). Read from the room memory answer and handed to the front end as is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/codec.hpp"

namespace matrix_core {

struct RoomMemoryItem {
  std::string id;
  std::string room_id;
  std::string category;
  std::string content;
  // A fraction of 1, not limited to the range.
  double confidence = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  // None: the item does not expire.
  std::optional<std::int64_t> expires_at;
  std::optional<std::string> source_event_hint;
};

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::RoomMemoryItem>
    : base::json::Record<matrix_core::RoomMemoryItem> {
  using R = matrix_core::RoomMemoryItem;
  static constexpr std::string_view name = "RoomMemoryItem";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("roomId", &R::room_id, alias("room_id")),
      field("category", &R::category),
      field("content", &R::content),
      field("confidence", &R::confidence),
      field("createdAt", &R::created_at, alias("created_at")),
      field("updatedAt", &R::updated_at, alias("updated_at")),
      field("expiresAt", &R::expires_at, alias("expires_at")),
      field("sourceEventHint", &R::source_event_hint, alias("source_event_hint")),
  };
};
extern template struct base::json::Record<matrix_core::RoomMemoryItem>;

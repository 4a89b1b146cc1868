// One unread mention as the read model records it, apart from the files that keep it
// (matrix_core/session/unread_state.hpp), so that the read model can hold it by value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/codec.hpp"
#include "matrix_core/dto/turn_and_mention.hpp"

namespace matrix_core {

// One unread mention as the read model records it.
struct UnreadMentionMarker {
  std::string room_id;
  std::string event_id;
  std::int64_t origin_server_ts = 0;
  std::optional<std::string> thread_root_event_id;
  UnreadMentionKind kind = UnreadMentionKind::Personal;

  friend bool operator==(const UnreadMentionMarker&, const UnreadMentionMarker&) = default;
};

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::UnreadMentionMarker>
    : base::json::Record<matrix_core::UnreadMentionMarker> {
  using R = matrix_core::UnreadMentionMarker;
  static constexpr std::string_view name = "UnreadMentionMarker";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("eventId", &R::event_id),
      field("originServerTs", &R::origin_server_ts),
      field("threadRootEventId", &R::thread_root_event_id),
      field("kind", &R::kind),
  };
};
extern template struct base::json::Record<matrix_core::UnreadMentionMarker>;

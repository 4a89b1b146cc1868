// The forward request of the front end: which messages of which room go to which rooms or
// threads, one by one or packed into one bundle message per target. The bundle's items are the
// forward bundle records of the timeline.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core {

enum class ForwardMode { Individually, Bundle };

// No thread root means the room's main timeline.
struct ForwardTarget {
  std::string room_id;
  std::optional<std::string> thread_root_event_id;
};

struct ForwardMessagesRequest {
  std::string source_room_id;
  std::vector<ForwardTarget> targets;
  std::vector<std::string> event_ids;
  ForwardMode mode = ForwardMode::Individually;
};

// Fails with "forwarding targets must be unique" when two targets name the same room and the
// same thread (two without a thread count as the same).
std::expected<void, std::string> check_forward_targets(const std::vector<ForwardTarget>& targets);

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::ForwardMode> : UnitEnum<matrix_core::ForwardMode> {
  using E = matrix_core::ForwardMode;
  static constexpr std::string_view name = "ForwardMode";
  static constexpr std::array texts = {text(E::Individually, "individually"),
                                       text(E::Bundle, "bundle")};
};
extern template struct UnitEnum<matrix_core::ForwardMode>;

template <>
struct Codec<matrix_core::ForwardTarget> : Record<matrix_core::ForwardTarget> {
  using R = matrix_core::ForwardTarget;
  static constexpr std::string_view name = "ForwardTarget";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("threadRootEventId", &R::thread_root_event_id, defaulted | omit_when_absent),
  };
};
extern template struct Record<matrix_core::ForwardTarget>;

template <>
struct Codec<matrix_core::ForwardMessagesRequest> : Record<matrix_core::ForwardMessagesRequest> {
  using R = matrix_core::ForwardMessagesRequest;
  static constexpr std::string_view name = "ForwardMessagesRequest";
  static constexpr auto fields = Fields{
      field("sourceRoomId", &R::source_room_id),
      field("targets", &R::targets),
      field("eventIds", &R::event_ids),
      field("mode", &R::mode),
  };
};
extern template struct Record<matrix_core::ForwardMessagesRequest>;

}  // namespace base::json

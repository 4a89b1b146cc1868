#pragma once
// The typed contract of the focused timelines: a room's timeline opened around one event (a
// search hit, a linked message), paged both ways and closed again. Each opening is named by the
// focus id its snapshot carries.

#include <cstdint>
#include <string>

#include "app/commands/timeline/timeline_ts_names.hpp"
#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/dto/message_media_requests.hpp"
#include "matrix_core/dto/timeline.hpp"

namespace app::commands::focused_timeline_contract {

// Opens a focused timeline around `target_event_id` with `context_events` around it; a later
// `request_id` than the room's opening replaces it.
struct CreateFocusedTimelineRequest {
  std::string room_id;
  std::string target_event_id;
  std::uint32_t context_events = 0;
  std::uint64_t request_id = 0;
};
// One opening of the room.
struct FocusRequest {
  std::string room_id;
  std::uint64_t focus_id = 0;
};
struct PaginateFocusedTimelineRequest {
  std::string room_id;
  std::uint64_t focus_id = 0;
  matrix_core::PaginationDirection direction = matrix_core::PaginationDirection::Backward;
  std::uint32_t limit = 0;
};

inline constexpr ipc::TypedCommand<CreateFocusedTimelineRequest,
                                   matrix_core::FocusedTimelineSnapshotDto>
    kCreateFocusedTimeline{"matrix_create_focused_timeline"};
inline constexpr ipc::TypedCommand<PaginateFocusedTimelineRequest,
                                   matrix_core::FocusedTimelineSnapshotDto>
    kPaginateFocusedTimeline{"matrix_paginate_focused_timeline"};
inline constexpr ipc::TypedCommand<FocusRequest, matrix_core::FocusedTimelineSnapshotDto>
    kGetFocusedTimelineSnapshot{"matrix_get_focused_timeline_snapshot"};
inline constexpr ipc::TypedCommand<FocusRequest, void> kCloseFocusedTimeline{
    "matrix_close_focused_timeline"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kCreateFocusedTimeline);
  visit(kPaginateFocusedTimeline);
  visit(kGetFocusedTimelineSnapshot);
  visit(kCloseFocusedTimeline);
}

}  // namespace app::commands::focused_timeline_contract

namespace base::json {

template <>
struct Codec<app::commands::focused_timeline_contract::CreateFocusedTimelineRequest>
    : Record<app::commands::focused_timeline_contract::CreateFocusedTimelineRequest> {
  using R = app::commands::focused_timeline_contract::CreateFocusedTimelineRequest;
  static constexpr std::string_view name = "CreateFocusedTimelineRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("targetEventId", &R::target_event_id),
      field("contextEvents", &R::context_events),
      field("requestId", &R::request_id),
  };
};
extern template struct Record<app::commands::focused_timeline_contract::CreateFocusedTimelineRequest>;

template <>
struct Codec<app::commands::focused_timeline_contract::FocusRequest>
    : Record<app::commands::focused_timeline_contract::FocusRequest> {
  using R = app::commands::focused_timeline_contract::FocusRequest;
  static constexpr std::string_view name = "FocusRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("focusId", &R::focus_id),
  };
};
extern template struct Record<app::commands::focused_timeline_contract::FocusRequest>;

template <>
struct Codec<app::commands::focused_timeline_contract::PaginateFocusedTimelineRequest>
    : Record<app::commands::focused_timeline_contract::PaginateFocusedTimelineRequest> {
  using R = app::commands::focused_timeline_contract::PaginateFocusedTimelineRequest;
  static constexpr std::string_view name = "PaginateFocusedTimelineRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("focusId", &R::focus_id),
      field("direction", &R::direction),
      field("limit", &R::limit),
  };
};
extern template struct Record<app::commands::focused_timeline_contract::PaginateFocusedTimelineRequest>;

}  // namespace base::json

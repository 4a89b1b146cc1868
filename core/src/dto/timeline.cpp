// The codecs declared in matrix_core/dto/timeline.hpp, generated once, here (see docs/json.md);
// the largest, TimelineMessage, in timeline_message.cpp beside it.
#include "matrix_core/dto/timeline.hpp"

template struct base::json::Record<matrix_core::TimelineReaction>;
template struct base::json::Record<matrix_core::TimelineReplySummary>;
template struct base::json::Record<matrix_core::ForwardBundleItem>;
template struct base::json::Record<matrix_core::ForwardBundle>;
template struct base::json::UnitEnum<matrix_core::TimelineStateKind>;
template struct base::json::UnitEnum<matrix_core::TimelineStateChange>;
template struct base::json::Record<matrix_core::TimelineStateEvent>;
template struct base::json::Record<matrix_core::timeline_item::Message>;
template struct base::json::Record<matrix_core::timeline_item::StateEvent>;
template struct base::json::TaggedEnum<matrix_core::TimelineItemDto>;
template struct base::json::Record<matrix_core::TimelinePaginationState>;
template struct base::json::Record<matrix_core::TimelineSnapshotDto>;
template struct base::json::UnitEnum<matrix_core::TimelineBridgeState>;
template struct base::json::Record<matrix_core::FocusedPaginationState>;
template struct base::json::Record<matrix_core::FocusedTimelineSnapshotDto>;

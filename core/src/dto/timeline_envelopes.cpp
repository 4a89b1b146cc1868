// The codecs of the timeline item variant and of the snapshot envelopes that carry lists of items
// with their pagination state (matrix_core/dto/timeline.hpp), generated once, here, apart from the
// records of timeline.cpp: a list of items reaches into the variant's readers for each alternative.
#include "matrix_core/dto/timeline.hpp"

template struct base::json::Record<matrix_core::timeline_item::Message>;
template struct base::json::Record<matrix_core::timeline_item::StateEvent>;
template struct base::json::TaggedEnum<matrix_core::TimelineItemDto>;
template struct base::json::Record<matrix_core::TimelinePaginationState>;
template struct base::json::Record<matrix_core::TimelineSnapshotDto>;
template struct base::json::UnitEnum<matrix_core::TimelineBridgeState>;
template struct base::json::Record<matrix_core::FocusedPaginationState>;
template struct base::json::Record<matrix_core::FocusedTimelineSnapshotDto>;

// The codecs declared in matrix_core/dto/timeline.hpp, generated once, here (see docs/json.md);
// the largest, TimelineMessage, in timeline_message.cpp beside it, and the item variant with the
// snapshot envelopes that carry lists of items in timeline_envelopes.cpp.
#include "matrix_core/dto/timeline.hpp"

template struct base::json::Record<matrix_core::TimelineReaction>;
template struct base::json::Record<matrix_core::TimelineReplySummary>;
template struct base::json::Record<matrix_core::ForwardBundleItem>;
template struct base::json::Record<matrix_core::ForwardBundle>;
template struct base::json::UnitEnum<matrix_core::TimelineStateKind>;
template struct base::json::UnitEnum<matrix_core::TimelineStateChange>;
template struct base::json::Record<matrix_core::TimelineStateEvent>;

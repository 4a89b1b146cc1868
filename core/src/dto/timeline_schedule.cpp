// The codecs declared in matrix_core/dto/timeline_schedule.hpp, generated once, here (see docs/json.md).
#include "matrix_core/dto/timeline_schedule.hpp"

template struct base::json::Record<matrix_core::TimelineScheduleProposalSnapshot>;
template struct base::json::Record<matrix_core::TimelineScheduleProposal>;
template struct base::json::Record<matrix_core::ScheduleRelayDisplay>;

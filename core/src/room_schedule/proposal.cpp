// The codecs declared in matrix_core/room_schedule/proposal.hpp, generated once, here (see docs/json.md).
#include "matrix_core/room_schedule/proposal.hpp"

template struct base::json::Record<matrix_core::ScheduleProposalSnapshotDto>;
template struct base::json::Record<matrix_core::ScheduleProposalDto>;
template struct base::json::Record<matrix_core::Page<matrix_core::ScheduleProposalDto>>;

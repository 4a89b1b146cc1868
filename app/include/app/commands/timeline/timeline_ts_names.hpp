#pragma once
// How the timeline's records name themselves in the contract module where their codec writes a
// value of another type; every contract that answers timeline items includes it, so that each
// writer of its types spells them alike.

#include "app/ipc/ts_types.hpp"
#include "matrix_core/dto/timeline.hpp"

// A content block is written as its kind.
template <>
struct app::ipc::TsAs<matrix_core::TimelineContentBlock> {
  using type = matrix_core::TimelineContentBlock::Kind;
};

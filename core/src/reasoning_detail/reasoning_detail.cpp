// The codecs declared in matrix_core/reasoning_detail/reasoning_detail.hpp, generated once, here (see docs/json.md).
#include "matrix_core/reasoning_detail/reasoning_detail.hpp"

template struct base::json::Record<matrix_core::ReasoningDetailResponse>;

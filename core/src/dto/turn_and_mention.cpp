// The codecs declared in matrix_core/dto/turn_and_mention.hpp, generated once, here (see docs/json.md).
#include "matrix_core/dto/turn_and_mention.hpp"

template struct base::json::UnitEnum<matrix_core::AgentTurnStatus>;
template struct base::json::UnitEnum<matrix_core::UnreadMentionKind>;

// The codecs declared in matrix_core/dto/mentions.hpp, generated once, here (see docs/json.md).
#include "matrix_core/dto/mentions.hpp"

template struct base::json::Record<matrix_core::MessageMentionsDto>;

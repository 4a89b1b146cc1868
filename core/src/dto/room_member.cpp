// The codecs declared in matrix_core/dto/room_member.hpp, generated once, here (see docs/json.md).
#include "matrix_core/dto/room_member.hpp"

template struct base::json::Record<matrix_core::RoomMember>;

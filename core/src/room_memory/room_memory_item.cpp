// The codecs declared in matrix_core/room_memory/room_memory_item.hpp, generated once, here (see docs/json.md).
#include "matrix_core/room_memory/room_memory_item.hpp"

template struct base::json::Record<matrix_core::RoomMemoryItem>;

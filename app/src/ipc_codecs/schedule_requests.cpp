#include "app/ipc_codecs/schedule_requests.hpp"

// The codecs declared in schedule_requests.hpp, generated once, here.
template struct base::json::Record<app::ipc::RoomScheduleIntentListRequest>;

#include "app/ipc_codecs/minutes_realtime.hpp"

// The codecs declared in minutes_realtime.hpp, generated once, here.
template struct base::json::Record<app::ipc::RealtimeSessionData>;
template struct base::json::Record<app::ipc::RealtimeWsTokenData>;

#include "minutes/records/minutes_realtime.hpp"

// The codecs declared in minutes_realtime.hpp, generated once, here.
template struct base::json::Record<minutes::records::RealtimeSessionData>;
template struct base::json::Record<minutes::records::RealtimeWsTokenData>;

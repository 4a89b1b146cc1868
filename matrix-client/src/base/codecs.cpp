// The JSON codecs of mxc/base/room_info.hpp, generated here once (the header declares them extern).
#include "mxc/base/room_info.hpp"

template struct base::json::UnitEnum<mxc::RoomState>;
template struct base::json::UnitEnum<mxc::RoomNotificationMode>;
template struct base::json::UnitEnum<mxc::DisplayNameKind>;
template struct base::json::Record<mxc::RoomDisplayName>;
template struct base::json::Record<mxc::ReceiptInfo>;
template struct base::json::Record<mxc::RoomInfo>;

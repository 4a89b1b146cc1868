// The JSON codecs of mxc/types/sync.hpp, generated here once (the header declares them extern).
#include "mxc/types/sync.hpp"

template struct base::json::Record<mxc::EventList>;
template struct base::json::Record<mxc::Timeline>;
template struct base::json::Record<mxc::UnreadCounts>;
template struct base::json::Record<mxc::RoomSummary>;
template struct base::json::Record<mxc::JoinedRoom>;
template struct base::json::Record<mxc::InvitedRoom>;
template struct base::json::Record<mxc::KnockedRoom>;
template struct base::json::Record<mxc::LeftRoom>;
template struct base::json::Record<mxc::SyncRooms>;
template struct base::json::Record<mxc::DeviceLists>;
template struct base::json::Record<mxc::SyncResponse>;

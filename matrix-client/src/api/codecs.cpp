// The JSON codecs of the API's account, room and media answers, generated here once (the headers
// declare them extern). The timeline answers' codecs are in timeline_codecs.cpp.
#include "mxc/api/api.hpp"
#include "mxc/api/events.hpp"
#include "mxc/api/responses.hpp"

template struct base::json::Record<mxc::api::Versions>;
template struct base::json::Record<mxc::api::WhoAmI>;
template struct base::json::Record<mxc::api::RoomIdResponse>;
template struct base::json::Record<mxc::api::EventIdResponse>;
template struct base::json::Record<mxc::api::FilterResponse>;
template struct base::json::Record<mxc::api::RoomAliasResponse>;
template struct base::json::Record<mxc::api::MembersResponse>;
template struct base::json::Record<mxc::api::Device>;
template struct base::json::Record<mxc::api::DevicesResponse>;
template struct base::json::Record<mxc::api::Profile>;
template struct base::json::Record<mxc::api::MediaUpload>;

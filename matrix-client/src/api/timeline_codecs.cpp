// The JSON codecs of the API's timeline answers (pages of events, their context, relations and
// threads), generated here once (the headers declare them extern).
#include "mxc/api/api.hpp"
#include "mxc/api/events.hpp"
#include "mxc/api/responses.hpp"

template struct base::json::Record<mxc::api::MessagesResponse>;
template struct base::json::Record<mxc::api::ContextResponse>;
template struct base::json::Record<mxc::api::RelationsResponse>;
template struct base::json::Record<mxc::api::ThreadsResponse>;

// The JSON codecs of mxc/store/send_queue_store.hpp, generated here once (the header declares them
// extern).
#include "mxc/store/send_queue_store.hpp"

template struct base::json::Record<mxc::store::QueuedError>;
template struct base::json::Record<mxc::store::QueuedMedia>;
template struct base::json::Record<mxc::store::QueuedRequest>;

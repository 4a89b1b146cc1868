// The direction of a paginated room event request (/messages, /relations).
#pragma once

namespace mxc::api {

enum class Direction { Backward, Forward };

}  // namespace mxc::api

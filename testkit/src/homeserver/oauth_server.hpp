#pragma once
// The OAuth 2.0 authorisation server's routes, added when the options ask for one.

#include "core.hpp"
#include "front.hpp"

namespace testkit::hs {

void add_oauth_routes(Front& front, Core& core);

}  // namespace testkit::hs

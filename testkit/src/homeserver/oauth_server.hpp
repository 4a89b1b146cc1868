#pragma once
// The OAuth 2.0 authorisation server's routes, added when the options ask for one; its clients and
// grants are read back from the data folder.

#include <expected>
#include <string>

#include "core.hpp"
#include "front.hpp"

namespace testkit::hs {

std::expected<void, std::string> add_oauth_routes(Front& front, Core& core);

}  // namespace testkit::hs

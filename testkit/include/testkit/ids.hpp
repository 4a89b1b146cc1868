// Matrix identifiers for tests of the client, from text the test knows to be good (a literal, or
// an id the test homeserver gave). A bad one throws, which fails the test that used it.
// Header-only, for test targets that link the client library.
#pragma once

#include <string_view>

#include "mxc/types/ids.hpp"

namespace testkit {

inline mxc::RoomId room_id(std::string_view s) {
  return mxc::RoomId::parse(s).value();
}

inline mxc::UserId user_id(std::string_view s) {
  return mxc::UserId::parse(s).value();
}

inline mxc::EventId event_id(std::string_view s) {
  return mxc::EventId::parse(s).value();
}

}  // namespace testkit

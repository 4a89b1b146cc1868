#pragma once
// An event's name with the type of its payload, for the contract that types each event.

#include <string_view>

namespace app::events {

// An event name with the type of its payload (void for null).
template <class P>
struct EventPayload {
  using Payload = P;
  std::string_view name;
};

}  // namespace app::events

// Redaction as a room version defines it: what of an event survives when it is redacted. Clients
// apply it to events they hold when a redaction arrives, so that the content is gone from every
// copy, not only from the server's.
#pragma once

#include <string_view>

#include "base/json/value.hpp"

namespace mxc {

// The redacted form of `event` (a client event): the top-level keys and content keys the room
// version keeps, and `unsigned` holding only `redacted_because` (the redaction event, when given)
// and the `transaction_id`. Unknown room versions use the newest rules known here.
base::json::Value redact_event(const base::json::Value& event, std::string_view room_version,
                               const base::json::Value* redaction);

// Whether an event carries the mark of a redaction (`unsigned.redacted_because`).
bool is_redacted(const base::json::Value& event);

}  // namespace mxc

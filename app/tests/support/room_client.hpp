#pragma once
// What another user's client does in a room of the test homeserver over the client-server API:
// reads the room's latest events and messages, sends one, and makes other requests of the API.

#include <optional>
#include <string>
#include <vector>

#include "base/json/value.hpp"

namespace testkit {
class Homeserver;
}

namespace app::testing {

std::string room_path(const std::string& room_id);

// The JSON answer of a GET as the user of `token`; none unless it answered 200.
std::optional<base::json::Value> client_get(const testkit::Homeserver& hs, const std::string& token,
                                            const std::string& path);

// The room's latest `limit` events, newest first, as the user of `token` reads them; empty when
// the room cannot be read.
base::json::Array latest_events(const testkit::Homeserver& hs, const std::string& token,
                                const std::string& room_id, int limit = 20);

// The contents of the room's latest messages, newest first, as the token's user reads them.
std::vector<base::json::Value> message_contents_seen_by(const testkit::Homeserver& hs,
                                                        const std::string& token,
                                                        const std::string& room_id, int limit = 30);

// A PUT or POST of `body` to `path` as the user of `token`; the answer's status, 0 without one.
int client_send(const testkit::Homeserver& hs, const std::string& token, const std::string& method,
                const std::string& path, const base::json::Value& body);

// Sends a message as the token's user; its event id, or empty.
std::string send_message_as(const testkit::Homeserver& hs, const std::string& token,
                            const std::string& room_id, const std::string& txn,
                            const base::json::Value& content);

}  // namespace app::testing

#pragma once
// The sockets of a server listening on 127.0.0.1, found by port, so that a test double can cut
// its connections the way a failing network or a server going away cuts them.

#include <cstdint>
#include <string>
#include <system_error>

namespace testkit {

// Shuts down both directions of every connection accepted on `port`: requests in flight end
// without an answer, and idle keep-alive connections let go of their threads.
void shutdown_connections(std::uint16_t port);
// Shuts down the connection accepted on `port` from the client's `peer_port`.
void shutdown_connection(std::uint16_t port, int peer_port);
// Stops listening on `port`: the server accepts no connection any more, and a client trying to
// connect is refused, as by a server that went away. Accepted connections stay as they are.
void stop_listening(std::uint16_t port);
// Listens again on the socket listening on `port`, with room for `backlog` pending connections.
void set_listen_backlog(std::uint16_t port, int backlog);

// Why a server cannot listen on 127.0.0.1:`port` (any free port for 0) right now, as the system
// tells it (`std::errc::address_in_use` when another socket listens there); empty when it can.
std::error_code listen_refusal(std::uint16_t port);
// The error of a server that could not bind 127.0.0.1:`port`, with the system's reason:
// "binding 127.0.0.1:8008 failed: Address already in use" ("binding a port on 127.0.0.1 ..." for 0).
std::string bind_failure(std::uint16_t port);

}  // namespace testkit

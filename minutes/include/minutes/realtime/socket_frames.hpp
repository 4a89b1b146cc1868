#pragma once
// The frames and limits of the realtime WebSocket as its users see them. Free of Asio, so that the Beast
// side of the connection can share them.
#include <chrono>
#include <cstddef>
#include <string>

namespace minutes::realtime {

struct SocketEvent {
  enum class Kind { Text, Binary, Ping, Pong, Close, End, Error };
  Kind kind = Kind::Text;
  // The payload; the close reason for Close; the client's error text for Error.
  std::string data;
};

// Close sends a close frame without status code or reason.
enum class SocketSend { Text, Binary, Pong, Close };

struct SocketOptions {
  // The largest message read: a longer one ends the connection with a read error.
  std::size_t max_message = 1024 * 1024;
  // Each of the TCP connect and the TLS and WebSocket opening handshakes.
  std::chrono::seconds handshake_limit{30};
  // PEM roots trusted besides the system's, for tests with their own CA.
  std::string extra_root_pem;
};

}  // namespace minutes::realtime

#pragma once
// The WebSocket connection itself, on Boost.Beast and a thread of its own. Boost.Asio and the
// standalone Asio of the runtime cannot share a translation unit, so this header speaks in plain
// callbacks; realtime_socket.cpp turns them into tasks.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace app::minutes::realtime::transport {

struct Frame {
  enum class Kind { Text, Binary, Ping, Pong, Close, End, Error };
  Kind kind = Kind::Text;
  // The payload; the close reason for Close; the client's error text for Error.
  std::string data;
};

enum class Outgoing { Text, Binary, Pong, Close };

struct Limits {
  // The largest message read; a longer one fails the read.
  std::size_t max_message = 1024 * 1024;
  // TCP connect, TLS and WebSocket opening handshakes, each.
  std::chrono::seconds handshake_limit{30};
  // PEM roots trusted besides the system's (tests with their own CA); empty in the product.
  std::string extra_root_pem;
};

// Error text, or nothing once the socket is open.
using OpenDone = std::function<void(std::optional<std::string>)>;
using FrameSink = std::function<void(Frame)>;
using SendDone = std::function<void(std::optional<std::string>)>;

class Connection {
 public:
  // Starts opening `url` (ws or wss) on the connection's own thread; `opened` is called once.
  // Each frame read is handed to `sink` on that thread; after the first, the next message is read
  // only once read_next() asks for it. Ping and pong frames are handed over as they come.
  Connection(std::string url, Limits limits, OpenDone opened, FrameSink sink);
  // Stops the thread; callbacks not called by then are dropped uncalled.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void read_next();
  // Queued behind earlier sends; `done` gets the client's error text or nothing once the frame
  // is written. Close sends a close frame without status code or reason.
  void send(Outgoing kind, std::string payload, SendDone done);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace app::minutes::realtime::transport

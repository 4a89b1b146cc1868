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

#include "minutes/realtime/socket_frames.hpp"

namespace minutes::realtime::transport {

// Error text, or nothing once the socket is open.
using OpenDone = std::function<void(std::optional<std::string>)>;
using FrameSink = std::function<void(SocketEvent)>;
using SendDone = std::function<void(std::optional<std::string>)>;

class Connection {
 public:
  // Starts opening `url` (ws or wss) on the connection's own thread; `opened` is called once.
  // Each frame read is handed to `sink` on that thread; after the first, the next message is read
  // only once read_next() asks for it. Ping and pong frames are handed over as they come.
  Connection(std::string url, SocketOptions limits, OpenDone opened, FrameSink sink);
  // Stops the thread; callbacks not called by then are dropped uncalled.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void read_next();
  // Queued behind earlier sends; `done` gets the client's error text or nothing once the frame
  // is written.
  void send(SocketSend kind, std::string payload, SendDone done);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace minutes::realtime::transport

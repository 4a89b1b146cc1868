#pragma once
// The realtime transcription WebSocket as the session task uses it: opened once per attempt,
// frames received one at a time (a wait given up loses nothing), sends queued in order.
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "minutes/realtime/socket_frames.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"

namespace minutes::realtime {

class RealtimeSocket {
 public:
  virtual ~RealtimeSocket() = default;
  // The next frame. After Close, End or Error nothing more comes.
  virtual base::Task<SocketEvent> next() = 0;
  // Done once next() has a frame to give at once, or nothing more will come. It takes nothing:
  // raced against a timer, it can lose without a frame being lost, which a next() that finished
  // as the losing side would be. Wait on this in a race, then take the frame with next().
  virtual base::Task<void> ready() = 0;
  // Done once the frame is written: the client's error text otherwise.
  virtual base::Task<std::expected<void, std::string>> send(SocketSend kind, std::string payload) = 0;
};

// Opens the URL (ws or wss, TLS verified against the system's roots with the URL's host as the
// server name) with the standard opening handshake only; the client's error text on failure.
base::Task<std::expected<std::unique_ptr<RealtimeSocket>, std::string>> open_realtime_socket(
    std::string url, SocketOptions options = {});

// Sends and flushes within 3 seconds on `clock`: "send realtime ASR {label}: {error}", or
// "send realtime ASR {label} timed out after 3s; reconnecting source".
base::Task<std::expected<void, std::string>> send_with_timeout(base::Clock& clock,
                                                               RealtimeSocket& socket,
                                                               SocketSend kind,
                                                               std::string payload,
                                                               std::string_view label);

}  // namespace minutes::realtime

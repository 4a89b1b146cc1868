#pragma once
// The playback relay: the desktop's media player reads web addresses only, so a meeting's
// recording is offered to it at "http://127.0.0.1:{port}/minutes-audio/{meeting}?token={token}"
// on the loopback interface. Each request is checked as the minutes-audio scheme checks it (the
// same playback grants) and answered by streaming the service's audio in bounded ranges: what is
// read from the service is written to the socket as it comes, so memory stays flat whatever the
// recording's length, and a client that goes away stops the reads.
//
// Only GET and HEAD of that path are answered, only with the relay's own "127.0.0.1:{port}" as
// Host (a page of another site resolving its name to the loopback gets nothing), a request head
// of at most 8 KiB, and a bounded number of connections at once (a connection beyond them is
// closed unanswered); one request per connection.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <asio/any_io_executor.hpp>

#include "minutes/service/audio_playback.hpp"
#include "base/runtime/spawn.hpp"

namespace minutes {

struct AudioRelayOptions {
  // The size of each range asked of the service.
  std::uint64_t upstream_range = 1u << 20;
  std::size_t max_head = 8 * 1024;
  std::size_t max_connections = 16;
  // How long a connection may take to send its request head.
  std::chrono::seconds head_deadline{30};
  // How long the service's answer may send nothing, on the session's clock: a service that stops
  // sending mid-answer ends the player's connection (its answer cut short) and frees its place.
  std::chrono::seconds upstream_stall{30};
};

class MinutesAudioRelay {
 public:
  // The context of one request (the session and grants as they are now), or the error answered.
  using ContextSource = std::function<std::expected<MinutesAudioPlaybackContext, MinutesCommandError>()>;

  MinutesAudioRelay(asio::any_io_executor executor, ContextSource context, AudioRelayOptions options = {});
  MinutesAudioRelay(const MinutesAudioRelay&) = delete;
  MinutesAudioRelay& operator=(const MinutesAudioRelay&) = delete;
  // Stops listening; the connections still open end at their next read or write.
  ~MinutesAudioRelay();

  // Binds 127.0.0.1 on a port the kernel picks, the first time; the port, or why it could not bind.
  std::expected<std::uint16_t, std::string> listen();
  // "http://127.0.0.1:{port}/minutes-audio/{meeting}?token={token}"; listens first.
  std::expected<std::string, std::string> address_of(std::string_view meeting_id, std::string_view token);

  // Connections being answered now.
  std::size_t open_connections() const;

  struct State;

 private:
  asio::any_io_executor executor_;
  std::shared_ptr<State> state_;
  base::AbortHandle loop_;
  std::mutex mutex_;
};

}  // namespace minutes

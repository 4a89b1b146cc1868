// The send queue's settings, and the progress callback of an upload.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/runtime/clock.hpp"

namespace mxc {

using UploadProgressFn = std::function<void(std::uint64_t sent, std::uint64_t total)>;

struct SendQueueOptions {
  base::Clock* clock = &base::SystemClock::instance();
  // Attempts of one step (upload or send) before a recoverable failure stops the room's queue.
  // A server that does not answer, answers 5xx or asks to slow down is retried without end,
  // the waits growing from `initial_backoff` up to `max_backoff`.
  int max_attempts = 4;
  std::chrono::milliseconds initial_backoff{1000};
  std::chrono::milliseconds max_backoff{30'000};
  // A server's 429 delay is honoured up to this much.
  std::chrono::milliseconds max_retry_after{300'000};
  // Updates held for slow receivers before they are told they lagged.
  std::size_t broadcast_capacity = 256;
  // The largest attachment accepted.
  std::uint64_t max_attachment_size = 100ull * 1024 * 1024;
};

}  // namespace mxc

/*
 * Keeps the newest samples up to a fixed capacity, so a slow reader loses the oldest audio instead
 * of holding up the writer. A push adds to the running total of arrivals and counts whatever is
 * discarded; a drain empties the queue but leaves both totals alone. One mutex guards the queue
 * and the counters.
 */
#include "app/minutes/capture/pcm_frame_sink.hpp"

#include <algorithm>

namespace app::minutes::capture {

namespace {
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
}  // namespace

void PcmFrameSink::push(std::span<const std::int16_t> samples) {
  std::lock_guard lock(mutex_);
  pushed_ = saturating_add(pushed_, samples.size());
  if (samples.size() >= capacity_) {
    // With room for 10, 4 waiting and 12 arriving, 4 + 2 = 6 are lost and the last 10 stay.
    dropped_ = saturating_add(dropped_, samples_.size() + (samples.size() - capacity_));
    samples_.assign(samples.end() - static_cast<std::ptrdiff_t>(capacity_), samples.end());
    return;
  }
  // With room for 10, 8 waiting and 5 arriving, the oldest 3 go.
  const std::size_t over = samples_.size() + samples.size() > capacity_
                               ? samples_.size() + samples.size() - capacity_
                               : 0;
  if (over > 0) {
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(over));
    dropped_ = saturating_add(dropped_, over);
  }
  samples_.insert(samples_.end(), samples.begin(), samples.end());
}

std::vector<std::int16_t> PcmFrameSink::drain() {
  std::lock_guard lock(mutex_);
  std::vector<std::int16_t> out(samples_.begin(), samples_.end());
  samples_.clear();
  return out;
}

std::uint64_t PcmFrameSink::pushed_samples() const {
  std::lock_guard lock(mutex_);
  return pushed_;
}

std::uint64_t PcmFrameSink::dropped_samples() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

std::size_t PcmFrameSink::waiting_samples() const {
  std::lock_guard lock(mutex_);
  return samples_.size();
}

}  // namespace app::minutes::capture

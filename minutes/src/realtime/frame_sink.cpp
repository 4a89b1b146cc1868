/*
 * Keeps copies of recent PCM for listeners that read at their own pace. PcmFrameTap::deliver hands
 * a chunk to the live sinks of its source, and each PcmFrameSink queues it up to a byte limit,
 * giving up the oldest audio first, until take empties it. The tap holds weak references, so a
 * sink lives as long as its listener keeps it. Tap and sink each have their own mutex.
 */
#include "minutes/realtime/frame_sink.hpp"

#include <algorithm>
#include <limits>

namespace minutes::realtime {
namespace {

// Tests against max minus b because a + b could already have wrapped; a full counter stays at its
// maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

// Clears the lowest bit so the limit holds whole two-byte samples: 5 becomes 4, while 0 and 1
// become 2.
PcmFrameSink::PcmFrameSink(std::size_t limit_bytes) : limit_(std::max<std::size_t>(2, limit_bytes & ~std::size_t{1})) {}

void PcmFrameSink::push(std::span<const std::uint8_t> pcm) {
  std::lock_guard lock(mu_);
  // Counts every byte offered, including those dropped below.
  pushed_ = saturating_add(pushed_, pcm.size());
  if (pcm.size() >= limit_) {
    // Only the newest `limit_` bytes fit (an even count: frames are whole samples).
    const std::size_t keep = limit_;
    // With a limit of 4, 2 bytes queued and 10 arriving, 2 + 6 = 8 bytes are dropped.
    dropped_ = saturating_add(dropped_, queued_.size() + (pcm.size() - keep));
    queued_.assign(reinterpret_cast<const char*>(pcm.data() + (pcm.size() - keep)), keep);
    return;
  }
  queued_.append(reinterpret_cast<const char*>(pcm.data()), pcm.size());
  if (queued_.size() > limit_) {
    // Whole samples go: the excess rounded up to an even count.
    std::size_t excess = queued_.size() - limit_;
    // With a limit of 4 and 5 bytes queued, the excess of 1 becomes 2 and 3 bytes stay, so the
    // queue still starts on a sample boundary.
    excess += excess % 2;
    excess = std::min(excess, queued_.size());
    queued_.erase(0, excess);
    dropped_ = saturating_add(dropped_, excess);
  }
}

std::string PcmFrameSink::take() {
  std::lock_guard lock(mu_);
  // An odd last byte stays queued until a later push brings its other half.
  const std::size_t whole = queued_.size() - queued_.size() % 2;
  std::string out = queued_.substr(0, whole);
  queued_.erase(0, whole);
  return out;
}

std::uint64_t PcmFrameSink::pushed_bytes() const {
  std::lock_guard lock(mu_);
  return pushed_;
}

std::uint64_t PcmFrameSink::dropped_bytes() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

std::size_t PcmFrameSink::queued_bytes() const {
  std::lock_guard lock(mu_);
  return queued_.size();
}

std::shared_ptr<PcmFrameSink> PcmFrameTap::attach(FrameSource source, std::size_t limit_bytes) {
  auto sink = std::make_shared<PcmFrameSink>(limit_bytes);
  std::lock_guard lock(mu_);
  sinks_[static_cast<std::size_t>(source)].push_back(sink);
  // The caller holds the lasting reference; releasing it detaches the sink, and the next delivery
  // for that source removes the expired entry.
  return sink;
}

void PcmFrameTap::deliver(FrameSource source, std::span<const std::uint8_t> pcm) {
  if (pcm.empty()) return;
  std::vector<std::shared_ptr<PcmFrameSink>> live;
  {
    std::lock_guard lock(mu_);
    auto& list = sinks_[static_cast<std::size_t>(source)];
    std::erase_if(list, [](const std::weak_ptr<PcmFrameSink>& w) { return w.expired(); });
    live.reserve(list.size());
    for (const auto& w : list) {
      // The last owner may let go after the erase above, so lock can still come back empty.
      if (auto s = w.lock()) live.push_back(std::move(s));
    }
  }
  // Runs after the tap's lock is released, so copying audio does not hold up attach; the strong
  // references keep the sinks alive meanwhile.
  for (const auto& sink : live) sink->push(pcm);
}

std::size_t PcmFrameTap::attached(FrameSource source) const {
  std::lock_guard lock(mu_);
  const auto& list = sinks_[static_cast<std::size_t>(source)];
  return static_cast<std::size_t>(std::count_if(list.begin(), list.end(), [](const auto& w) { return !w.expired(); }));
}

std::size_t PcmFrameTap::queued_bytes(FrameSource source) const {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (const auto& w : sinks_[static_cast<std::size_t>(source)]) {
    // Takes the sink's lock inside the tap's, so sink code must not call back into the tap.
    if (auto s = w.lock()) n += s->queued_bytes();
  }
  return n;
}

}  // namespace minutes::realtime

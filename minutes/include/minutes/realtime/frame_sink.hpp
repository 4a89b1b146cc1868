#pragma once
// The seam between the capture and the realtime sessions: the capture hands every frame of a
// source's PCM (16 kHz mono signed 16-bit little-endian) to a `PcmFrameTap`, which copies it into
// the bounded `PcmFrameSink` of each session reading that source. The capture's audio thread
// never waits for a session: a sink that is full drops its oldest bytes and counts them.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace minutes::realtime {

// The source of a chunk of captured audio, in this order.
enum class FrameSource : std::uint8_t { Microphone, SystemAudio, RecordingPen };

// 15 seconds of audio: what a session may fall behind its capture (a reconnect, a slow poll)
// before the oldest audio goes.
inline constexpr std::size_t kFrameSinkLimit = 480000;

// One source's audio waiting for one session. Safe between one pushing and one taking thread.
class PcmFrameSink {
 public:
  explicit PcmFrameSink(std::size_t limit_bytes = kFrameSinkLimit);

  // Never blocks beyond a short lock; beyond the limit the oldest bytes are dropped.
  void push(std::span<const std::uint8_t> pcm);
  // Everything queued in whole samples; an odd last byte waits for its other half.
  std::string take();

  std::uint64_t pushed_bytes() const;
  std::uint64_t dropped_bytes() const;
  std::size_t queued_bytes() const;

 private:
  const std::size_t limit_;
  mutable std::mutex mu_;
  std::string queued_;
  std::uint64_t pushed_ = 0;
  std::uint64_t dropped_ = 0;
};

// The sessions' sinks of each source. The capture calls `deliver` from its audio threads; the
// sessions attach a sink each and let go of it when they end.
class PcmFrameTap {
 public:
  std::shared_ptr<PcmFrameSink> attach(FrameSource source, std::size_t limit_bytes = kFrameSinkLimit);
  void deliver(FrameSource source, std::span<const std::uint8_t> pcm);
  // Sinks still held by a session.
  std::size_t attached(FrameSource source) const;
  // Bytes of `source` waiting in all its sinks.
  std::size_t queued_bytes(FrameSource source) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::weak_ptr<PcmFrameSink>> sinks_[3];
};

}  // namespace minutes::realtime

#pragma once
// The disk side of a running capture: one thread that appends the captured blocks of both
// sources to their part files, so that the sound server's callbacks never wait on the disk. The
// queue between them takes every block: while the disk is slow it grows (about 64 KB a second of
// both sources), so nothing captured is lost and the callbacks only ever take a short lock.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "minutes/archive/recording_archive.hpp"
#include "minutes/capture/platform_capture.hpp"

namespace minutes::capture {

class PartWriter {
 public:
  explicit PartWriter(std::filesystem::path folder);
  ~PartWriter();  // finishes
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  // From the capture thread: queues a block; false only once the writer has finished.
  bool push(CaptureSource source, std::vector<std::int16_t> samples);
  // Queues `frames` of silence for `source` (a gap in its audio). Takes no room in the queue.
  void pad(CaptureSource source, std::uint64_t frames);
  // Opens the source's part file now rather than at its first block; the failure's text when it
  // cannot be opened. Called before any block of the source is pushed.
  std::optional<std::string> open(CaptureSource source);
  // Writes everything queued, closes the files and ends the thread. Idempotent.
  void finish();

  // The part file's length in frames: earlier sittings and the silence written for gaps included.
  std::uint64_t frames(CaptureSource source) const { return frames_[index(source)].load(); }
  // The frames of the source's own blocks this writer wrote: no earlier sitting, no silence of
  // its own making (the start alignment, gaps).
  std::uint64_t source_frames(CaptureSource source) const {
    return source_frames_[index(source)].load();
  }
  // Frames that could not be written (the part file would not open or take them).
  std::uint64_t dropped_frames(CaptureSource source) const {
    return dropped_[index(source)].load();
  }
  std::uint64_t padded_frames(CaptureSource source) const { return padded_[index(source)].load(); }
  // The last write or open failure of the source's file.
  std::optional<std::string> error(CaptureSource source) const;

 private:
  struct Entry {
    CaptureSource source;
    std::vector<std::int16_t> samples;
    std::uint64_t silence_before = 0;
  };
  static std::size_t index(CaptureSource s) { return static_cast<std::size_t>(s); }
  void run();
  void write(const Entry& entry);

  std::filesystem::path folder_;
  // Where this sitting begins on the note's timeline: the longest part file when the capture
  // started. A track that earlier sittings left without samples begins with that much silence.
  const std::uint64_t start_frames_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Entry> queue_;
  std::array<std::uint64_t, 2> owed_{};  // silence not yet queued: gaps
  bool finishing_ = false;
  std::array<std::optional<std::string>, 2> errors_;
  // The open part files; written by the writer's thread only once a block of the source came.
  std::array<std::optional<minutes::coordinator::PartFileWriter>, 2> files_;
  std::array<std::atomic<std::uint64_t>, 2> frames_{};
  std::array<std::atomic<std::uint64_t>, 2> source_frames_{};
  std::array<std::atomic<std::uint64_t>, 2> dropped_{};
  std::array<std::atomic<std::uint64_t>, 2> padded_{};
  std::thread thread_;
};

}  // namespace minutes::capture

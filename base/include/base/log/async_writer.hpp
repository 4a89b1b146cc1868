// The log writer thread: logging threads hand finished lines to a bounded queue and never wait;
// one thread takes them off and writes them. A full queue drops the new line and counts it; the
// count is written as a notice line before the next line that gets through.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace base::log {

inline constexpr std::size_t kQueueCapacity = 128'000;

class AsyncWriter {
 public:
  // Runs on the writer thread only.
  using Sink = std::move_only_function<void(std::string_view line)>;
  // Builds the notice line for `dropped` lines lost since the last notice.
  using DropNotice = std::function<std::string(std::uint64_t dropped)>;

  // Starts the thread; fails with the reason when the system refuses a thread.
  static std::expected<std::unique_ptr<AsyncWriter>, std::string> start(
      Sink sink, DropNotice drop_notice, std::size_t capacity = kQueueCapacity);

  // Writes out what is queued, then ends the thread; later lines are dropped. Idempotent.
  void stop();
  ~AsyncWriter() { stop(); }
  AsyncWriter(const AsyncWriter&) = delete;
  AsyncWriter& operator=(const AsyncWriter&) = delete;

  // Queues a line; false (and counted as dropped) when the queue is full or the writer stopped.
  bool try_push(std::string line);

  // Waits until every line queued before the call has been written.
  void flush();

  std::uint64_t dropped_total() const;

 private:
  AsyncWriter(Sink sink, DropNotice drop_notice, std::size_t capacity);
  void run();

  Sink sink_;
  DropNotice drop_notice_;
  const std::size_t capacity_;

  mutable std::mutex mutex_;
  std::condition_variable wake_writer_;
  std::condition_variable written_cv_;
  std::deque<std::string> queue_;
  std::uint64_t pushed_ = 0;   // lines accepted so far
  std::uint64_t written_ = 0;  // lines handed to the sink so far
  std::uint64_t dropped_unreported_ = 0;
  std::uint64_t dropped_total_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace base::log

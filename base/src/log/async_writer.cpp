/*
 * Passes log lines from calling threads to a sink run by one background thread. Callers queue
 * lines under mutex_; run() takes the whole queue at once and calls the sink with the mutex
 * released, so a slow sink doesn't hold them up. A full queue drops new lines, and their count
 * goes to the sink through drop_notice_ ahead of the next batch.
 */
#include "base/log/async_writer.hpp"

#include <system_error>
#include <utility>
#include <vector>

namespace base::log {

AsyncWriter::AsyncWriter(Sink sink, DropNotice drop_notice, std::size_t capacity)
    : sink_(std::move(sink)), drop_notice_(std::move(drop_notice)), capacity_(capacity) {}

std::expected<std::unique_ptr<AsyncWriter>, std::string> AsyncWriter::start(Sink sink,
                                                                            DropNotice drop_notice,
                                                                            std::size_t capacity) {
  std::unique_ptr<AsyncWriter> writer(
      new AsyncWriter(std::move(sink), std::move(drop_notice), capacity));
  try {
    // The thread keeps a bare pointer, which stays valid when the unique_ptr moves to the caller
    // because the object stays put on the heap.
    writer->thread_ = std::thread([raw = writer.get()] { raw->run(); });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("start log writer thread: ") + e.what());
  }
  return writer;
}

// Lines already queued are still written before the join returns; a repeated call skips the join.
void AsyncWriter::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_writer_.notify_one();
  if (thread_.joinable()) {
    thread_.join();
  }
}

bool AsyncWriter::try_push(std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queue_.size() >= capacity_) {
      ++dropped_unreported_;
      ++dropped_total_;
      return false;
    }
    queue_.push_back(std::move(line));
    ++pushed_;
  }
  wake_writer_.notify_one();
  return true;
}

void AsyncWriter::flush() {
  std::unique_lock lock(mutex_);
  // Lines pushed later don't extend the wait: with pushed_ at 12 and written_ at 9, it ends once
  // written_ reaches 12.
  const std::uint64_t target = pushed_;
  written_cv_.wait(lock, [&] { return written_ >= target; });
}

std::uint64_t AsyncWriter::dropped_total() const {
  std::lock_guard lock(mutex_);
  return dropped_total_;
}

void AsyncWriter::run() {
  std::deque<std::string> batch;
  for (;;) {
    std::uint64_t dropped = 0;
    {
      std::unique_lock lock(mutex_);
      wake_writer_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) {
        // Stopping, and everything queued is written; tell of drops no later line reported.
        dropped = std::exchange(dropped_unreported_, 0);
        lock.unlock();
        if (dropped > 0 && drop_notice_) {
          sink_(drop_notice_(dropped));
        }
        return;
      }
      batch.swap(queue_);
      dropped = std::exchange(dropped_unreported_, 0);
    }
    // The lines were taken as one batch, so the queue has room again while they are written.
    if (dropped > 0 && drop_notice_) {
      sink_(drop_notice_(dropped));
    }
    const std::size_t count = batch.size();
    for (const std::string& line : batch) {
      sink_(line);
    }
    batch.clear();
    {
      std::lock_guard lock(mutex_);
      // Counted after the sink calls, so flush() can't return while a line it waits for is still
      // in batch.
      written_ += count;
    }
    written_cv_.notify_all();
  }
}

}  // namespace base::log

/*
 * Tests a writer that queues lines and hands them to a sink on its own thread. A gated sink blocks
 * that thread inside its first write, so a test can fill the queue to an exact count and see which
 * lines are refused. Opening the gate and then calling flush or stop lets the queue drain, after
 * which the recorded lines show the order and the place of the drop notice.
 */
#include "base/log/async_writer.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace base::log {
namespace {

// A sink that records lines and can hold the writer thread inside a write until released.
class GatedSink {
 public:
  void write(std::string_view line) {
    std::unique_lock lock(mutex_);
    lines_.emplace_back(line);
    // Counted before the wait, so wait_entered returns while this call is still blocked. The wait
    // gives up the mutex, which lets the test thread call the other methods, and open_ is not
    // reset, so later writes pass straight through.
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void wait_entered(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_ >= count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  int entered_ = 0;
  bool open_ = false;
};

AsyncWriter::DropNotice notice() {
  return [](std::uint64_t n) { return "dropped " + std::to_string(n) + "\n"; };
}

TEST(AsyncWriterTest, FullQueueDropsNewLinesCountsThemAndReportsBeforeTheNextLine) {
  // Declared before the writer, so it is destroyed after it: the writer's callback refers to this
  // object.
  GatedSink sink;
  auto writer = AsyncWriter::start([&](std::string_view l) { sink.write(l); }, notice(), 3);
  ASSERT_TRUE(writer);

  ASSERT_TRUE((*writer)->try_push("first\n"));
  sink.wait_entered(1);  // the writer is now held inside the sink with an empty queue
  // The line held in the sink no longer takes up room, so all three places are free and the fourth
  // push is the first to fail.
  EXPECT_TRUE((*writer)->try_push("a\n"));
  EXPECT_TRUE((*writer)->try_push("b\n"));
  EXPECT_TRUE((*writer)->try_push("c\n"));
  EXPECT_FALSE((*writer)->try_push("lost 1\n"));
  EXPECT_FALSE((*writer)->try_push("lost 2\n"));
  EXPECT_EQ((*writer)->dropped_total(), 2u);

  sink.open();
  (*writer)->flush();
  // The notice comes before "a", although the drops happened after "c" was queued: it goes out
  // ahead of the next line written, not at the place of the loss.
  EXPECT_EQ(sink.lines(),
            (std::vector<std::string>{"first\n", "dropped 2\n", "a\n", "b\n", "c\n"}));

  // The notice is written once; a later line comes alone.
  ASSERT_TRUE((*writer)->try_push("d\n"));
  (*writer)->flush();
  EXPECT_EQ(sink.lines().back(), "d\n");
  EXPECT_EQ(sink.lines().size(), 6u);
  EXPECT_EQ((*writer)->dropped_total(), 2u);
}

TEST(AsyncWriterTest, StopWritesOutEverythingQueuedAndTheLastDrops) {
  GatedSink sink;
  auto writer = AsyncWriter::start([&](std::string_view l) { sink.write(l); }, notice(), 2);
  ASSERT_TRUE(writer);
  ASSERT_TRUE((*writer)->try_push("1\n"));
  sink.wait_entered(1);
  ASSERT_TRUE((*writer)->try_push("2\n"));
  ASSERT_TRUE((*writer)->try_push("3\n"));
  EXPECT_FALSE((*writer)->try_push("4\n"));
  sink.open();
  (*writer)->stop();
  EXPECT_EQ(sink.lines(), (std::vector<std::string>{"1\n", "dropped 1\n", "2\n", "3\n"}));
  EXPECT_FALSE((*writer)->try_push("after stop\n"));
  writer->reset();  // a second stop in the destructor is harmless
}

TEST(AsyncWriterTest, ManyThreadsLoseNothingBelowCapacity) {
  // Filled on the writer's thread without a lock, so it may be read only after stop() has
  // returned.
  std::vector<std::string> lines;
  auto writer = AsyncWriter::start([&](std::string_view l) { lines.emplace_back(l); }, notice());
  ASSERT_TRUE(writer);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) {
        (*writer)->try_push(std::to_string(t) + "\n");
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  (*writer)->stop();
  EXPECT_EQ(lines.size(), 4000u);
  EXPECT_EQ((*writer)->dropped_total(), 0u);
}

}  // namespace
}  // namespace base::log

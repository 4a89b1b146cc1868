/*
 * Checks a channel that holds just the latest value and tracks which version the receiver has
 * seen. A send makes a newer version; changed() waits for one and marks it as seen, after which
 * has_changed() is false until the next send.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "base/runtime/clock.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/testing.hpp"
#include "base/runtime/time.hpp"
#include "base/runtime/watch.hpp"

namespace base {
namespace {

using namespace std::chrono_literals;
using testing::run_until_complete;

TEST(Watch, ASendBeforeTheFirstWaitIsNotLost) {
  asio::io_context io;
  auto [tx, rx] = watch::channel(0);
  tx.send(1);
  EXPECT_TRUE(rx.has_changed());
  EXPECT_TRUE(run_until_complete(io, rx.changed()).has_value());
  EXPECT_EQ(rx.borrow(), 1);
  EXPECT_FALSE(rx.has_changed());
}

TEST(Watch, ChangedAwaitsANewerVersionAndSeesTheLatest) {
  asio::io_context io;
  auto [tx, rx] = watch::channel(std::string("a"));
  auto waiter = [](watch::Receiver<std::string>& rx) -> Task<std::string> {
    (void)co_await rx.changed();
    co_return rx.borrow_and_update();
  };
  auto handle = spawn(io.get_executor(), waiter(rx));
  io.poll();
  EXPECT_FALSE(handle.is_finished());
  // No poll() comes between the two sends, so the waiter resumes after both and reads only "c";
  // the "b" is overwritten, not queued.
  tx.send("b");
  tx.send("c");
  EXPECT_EQ(run_until_complete(io, handle.join())->c_str(), std::string("c"));
  EXPECT_FALSE(rx.has_changed());
}

TEST(Watch, ClosedWhenTheSenderIsGoneAndAllIsSeen) {
  asio::io_context io;
  auto [tx, rx] = watch::channel(0);
  tx.send(1);
  { auto gone = std::move(tx); }
  EXPECT_TRUE(run_until_complete(io, rx.changed()).has_value());  // the last value still counts
  // The 1 has been seen by now, so nothing newer is left and the missing sender is reported
  // instead.
  EXPECT_EQ(run_until_complete(io, rx.changed()), std::unexpected(watch::Closed{}));
}

}  // namespace
}  // namespace base

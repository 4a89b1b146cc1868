// Work in parts on a few threads: what comes out is what running the parts in order gives, and
// nothing is left running when it does.
#include "runtime/parallel_parts.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace mxc {
namespace {

struct OrderCase {
  const char* what;
  std::vector<int> throwing;  // parts that throw
  int failing;                // the part that fails without throwing, or -1
  int expected;               // the part whose exception comes out, or -1 for none
};

// The parts that do not throw finish only after every throwing part threw, and take a while more:
// an exception rethrown before every thread is joined leaves one of them unfinished.
TEST(PartThreads, TheFirstPartInOrderThatThrewIsRethrownOnceEveryPartFinished) {
  const std::vector<OrderCase> cases = {
      {"none", {}, -1, -1},
      {"the caller's part", {0}, -1, 0},
      {"a later part before an earlier one", {3, 1}, -1, 1},
      {"the caller's part and the others", {0, 1, 2, 3}, -1, 0},
      {"a part after one that failed", {2}, 1, -1},
      {"a part before one that failed", {1}, 2, 1},
      {"a part that failed itself", {2}, 2, 2},
  };
  constexpr std::size_t kParts = 4;
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<std::size_t> thrown{0}, finished{0};
    std::vector<bool> throws(kParts), failed(kParts);
    for (int k : c.throwing) throws[k] = true;
    if (c.failing >= 0) failed[c.failing] = true;
    PartThreads threads(kParts, 1, [&](std::size_t k) {
      if (throws[k]) {
        ++thrown;
        ++finished;
        throw std::runtime_error(std::to_string(k));
      }
      while (thrown.load() < c.throwing.size()) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++finished;
    });
    int caught = -1;
    try {
      threads.join([&](std::size_t k) { return failed[k]; });
    } catch (const std::runtime_error& e) {
      caught = std::stoi(e.what());
    }
    EXPECT_EQ(caught, c.expected);
    EXPECT_EQ(finished.load(), kParts);
  }
}

// What a process whose threads cannot be started gives, as its exit code: 0 when every part ran
// on the calling thread, the parts aside first (in the constructor, in order), the caller's part
// last, and the exception came out of join().
[[noreturn]] void run_parts_without_threads() {
  std::ifstream status("/proc/self/status");
  std::size_t vm_kb = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) vm_kb = std::stoul(line.substr(7));
  }
  // A little more than is mapped now: the parts' own allocations fit, a thread's stack does not.
  const rlim_t limit = (vm_kb + 1024) * 1024;
  const rlimit as{limit, limit};
  if (vm_kb == 0 || setrlimit(RLIMIT_AS, &as) != 0) _exit(10);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::size_t> order;
  order.reserve(8);
  bool elsewhere = false;
  PartThreads threads(3, 1, [&](std::size_t k) {
    if (std::this_thread::get_id() != caller) elsewhere = true;
    order.push_back(k);
    if (k == 2) throw std::runtime_error("part 2");
  });
  const bool aside_first = order == std::vector<std::size_t>{1, 2};
  bool rethrown = false;
  try {
    threads.join();
  } catch (const std::runtime_error&) {
    rethrown = true;
  }
  if (elsewhere) _exit(11);
  if (!aside_first) _exit(12);
  if (order.size() != 3 || order[2] != 0) _exit(13);
  _exit(rethrown ? 0 : 14);
}

// Without room for a thread's stack no thread can be started. In a process of its own, started
// afresh (a forked one would reuse the stacks of threads that ended), so that the limit costs no
// other test.
TEST(PartThreads, WithoutThreadsEveryPartRunsOnTheCallersThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 10: no limit could be set, 11: a part ran on another thread, 12: the parts aside did not run
  // first and in order, 13: the caller's part did not run last, 14: nothing was rethrown.
  EXPECT_EXIT(run_parts_without_threads(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mxc

/*
 * Starts indexed tasks as semaphore slots come free and joins them in index order, each task
 * holding its slot until its work has ended.
 */
#include "bounded_runs.hpp"

#include <asio/this_coro.hpp>

#include "base/runtime/semaphore.hpp"
#include "base/runtime/spawn.hpp"

namespace matrix_core::ui_services::bounded_runs {
namespace {

base::Task<void> holding(base::Task<void> work, base::SemaphorePermit slot) {
  co_await std::move(work);
  slot.release();
}

}  // namespace

base::Task<void> run_indexed(std::size_t count, std::size_t limit,
                             std::function<base::Task<void>(std::size_t)> make) {
  // The destructor also runs when the waiting coroutine's frame is destroyed, which is how a
  // caller that goes away stops its runs.
  struct AbortLeft {
    std::vector<base::JoinHandle<void>> handles;
    ~AbortLeft() {
      for (auto& h : handles) h.abort();
    }
  } runs;
  if (count == 0) co_return;
  auto executor = co_await asio::this_coro::executor;
  base::Semaphore slots(limit);
  runs.handles.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto acquiring = slots.acquire();
    // Waiting before make(i) is what bounds the runs: with limit 2, run 2 is not even created
    // until run 0 or run 1 ends.
    auto slot = co_await std::move(acquiring);
    runs.handles.push_back(base::spawn(executor, holding(make(i), std::move(slot))));
  }
  for (auto& handle : runs.handles) {
    auto joining = handle.join();
    co_await std::move(joining);
  }
}

}  // namespace matrix_core::ui_services::bounded_runs

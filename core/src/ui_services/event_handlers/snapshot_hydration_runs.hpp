// What the snapshot hydration stages and the thread preview back-fills share: bounded concurrent
// runs and the decryption of a loaded event.
#pragma once

#include <asio/this_coro.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/runtime/semaphore.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/task.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::ui_services::hydration_runs {

template <class R>
base::Task<std::optional<R>> run_in_slot(base::Task<std::optional<R>> work,
                                         base::SemaphorePermit slot) {
  auto result = co_await std::move(work);
  slot.release();
  co_return result;
}

// Runs the works with at most `limit` of them in progress, all joined here; the results that
// are present, in the works' order. Works still running when the caller goes are aborted.
template <class R>
base::Task<std::vector<R>> run_bounded(std::vector<base::Task<std::optional<R>>> works,
                                       std::size_t limit) {
  struct AbortLeft {
    std::vector<base::JoinHandle<std::optional<R>>> handles;
    ~AbortLeft() {
      for (auto& h : handles) h.abort();
    }
  } runs;
  auto executor = co_await asio::this_coro::executor;
  base::Semaphore slots(limit);
  runs.handles.reserve(works.size());
  for (auto& work : works) {
    auto acquiring = slots.acquire();
    auto slot = co_await std::move(acquiring);
    runs.handles.push_back(base::spawn(executor, run_in_slot<R>(std::move(work), std::move(slot))));
  }
  std::vector<R> out;
  for (auto& handle : runs.handles) {
    auto joining = handle.join();
    auto done = co_await std::move(joining);
    if (done && *done) out.push_back(std::move(**done));
  }
  co_return out;
}

// The event in its cleartext form when it was encrypted and the key is at hand, else as it came.
base::Task<mxc::Event> decrypted(std::shared_ptr<mxc::Client> client, mxc::RoomId room,
                                 mxc::Event event);

}  // namespace matrix_core::ui_services::hydration_runs

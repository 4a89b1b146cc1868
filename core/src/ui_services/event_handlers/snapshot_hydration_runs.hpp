// What the snapshot hydration stages and the thread preview back-fills share: bounded concurrent
// runs and the decryption of a loaded event.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/runtime/task.hpp"
#include "bounded_runs.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::ui_services::hydration_runs {

// Runs the works with at most `limit` of them in progress, all joined here; the results that
// are present, in the works' order. Works still running when the caller goes are aborted.
template <class R>
base::Task<std::vector<R>> run_bounded(std::vector<base::Task<std::optional<R>>> works,
                                       std::size_t limit) {
  auto slots = std::make_shared<std::vector<std::optional<R>>>(works.size());
  auto running = bounded_runs::run_indexed(works.size(), limit, [&works, slots](std::size_t i) {
    return bounded_runs::fill_slot<R>(std::move(works[i]), slots, i);
  });
  co_await std::move(running);
  std::vector<R> out;
  for (auto& value : *slots) {
    if (value) out.push_back(std::move(*value));
  }
  co_return out;
}

// The event in its cleartext form when it was encrypted and the key is at hand, else as it came.
base::Task<mxc::Event> decrypted(std::shared_ptr<mxc::Client> client, mxc::RoomId room,
                                 mxc::Event event);

}  // namespace matrix_core::ui_services::hydration_runs

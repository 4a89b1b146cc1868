// Bounded concurrent runs for the snapshot writers' loads: the runs are started and joined by one
// function over `Task<void>`, so the spawn machinery is generated once, whatever the loads answer;
// each load's value goes into its own slot of a shared result list.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/runtime/task.hpp"

namespace matrix_core::ui_services::bounded_runs {

// Runs `make(i)` for every i below `count`, at most `limit` at a time, each started once a slot is
// free, and waits for all of them. Runs still going when the caller goes are aborted; a failed
// run only loses its own work.
base::Task<void> run_indexed(std::size_t count, std::size_t limit,
                             std::function<base::Task<void>(std::size_t)> make);

template <class R>
using Slots = std::shared_ptr<std::vector<std::optional<R>>>;

// Puts the work's value into slot `i`. The slots are shared: an aborted run may still end its
// current wait after the caller went.
template <class R>
base::Task<void> fill_slot(base::Task<std::optional<R>> work, Slots<R> slots, std::size_t i) {
  auto value = co_await std::move(work);
  (*slots)[i] = std::move(value);
}

}  // namespace matrix_core::ui_services::bounded_runs

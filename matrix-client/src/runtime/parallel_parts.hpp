#pragma once
// Work in parts on a few threads: `cut_by_weight` cuts a run of items into parts of consecutive
// items of about the same weight, and `PartThreads` runs the parts side by side, with what comes
// out of them (their exceptions) as running them one after another would give. Defined in
// base/parallel_parts.cpp, so that every component above mxc_base links it.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace mxc {

// Where the items of `weights` (in order) are cut into parts of about equal weight: part k holds
// the items [bounds[k], bounds[k + 1]). There are at most `max_parts` parts, no more than the
// machine has threads, each of at least one item and (unless there is only one) weighing about
// `min_weight` or more; a part ends with the item that brings it to its share. No items give one
// empty part: {0, 0}.
std::vector<std::size_t> cut_by_weight(std::span<const std::size_t> weights, std::size_t min_weight,
                                       std::size_t max_parts);

// Runs `work(k)` for every part k of [0, parts). The parts from `first_aside` on start in the
// constructor, each on a thread of its own (a part whose thread cannot be started runs there and
// then, on the constructing thread); the parts below it run in join(), on its caller's thread.
// Whatever a part throws is kept until join(), which joins every thread before it rethrows.
class PartThreads {
 public:
  PartThreads(std::size_t parts, std::size_t first_aside,
              std::function<void(std::size_t part)> work);
  PartThreads(PartThreads&&) noexcept;
  PartThreads& operator=(PartThreads&&) = delete;
  // Joins the threads that still run; parts left to join() that it did not run do not run.
  ~PartThreads();

  // Runs the caller's parts, in order, then waits for every thread, and rethrows the exception of
  // the first part in order that threw. A part for which `failed(k)` holds ends that walk as it
  // would end a run one part after another: the exceptions of the parts after it are dropped.
  // Later calls return at once.
  void join(const std::function<bool(std::size_t part)>& failed = {});

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mxc

/*
 * Splits work over threads in two steps. cut_by_weight turns item weights into boundaries of
 * contiguous shares, and PartThreads runs one call of work per part: parts from first_aside on get
 * a thread at construction, while those below it wait for join and run on the caller's thread.
 * Exceptions are kept per part and surface only in join, after every thread has ended.
 */
#include "runtime/parallel_parts.hpp"

#include <algorithm>
#include <exception>
#include <thread>

namespace mxc {

std::vector<std::size_t> cut_by_weight(std::span<const std::size_t> weights, std::size_t min_weight,
                                       std::size_t max_parts) {
  std::size_t total = 0;
  for (std::size_t w : weights) total += w;
  // Fewer shares are made when the weight does not justify more: total 12 with min_weight 5 allows
  // at most 2.
  const std::size_t parts =
      std::min({max_parts, std::max<std::size_t>(1, total / std::max<std::size_t>(1, min_weight)),
                weights.size(), std::max<std::size_t>(1, std::thread::hardware_concurrency())});
  std::vector<std::size_t> bounds{0};
  bounds.reserve(parts + 1);
  std::size_t seen = 0;
  for (std::size_t i = 0; i < weights.size() && bounds.size() < parts; ++i) {
    seen += weights[i];
    // A share closes at the item that brings the running sum to its proportional mark. Weights
    // {5,1,1,5} in 2 parts have their mark at 12*1/2 = 6, reached after the second item, giving
    // {0,2,4}. An empty input gives {0,0}.
    if (seen >= total * bounds.size() / parts) bounds.push_back(i + 1);
  }
  // The last share may end with the last item already.
  if (bounds.size() == 1 || bounds.back() != weights.size()) bounds.push_back(weights.size());
  return bounds;
}

// Apart from the object, so that the threads keep it where it is when the object moves.
struct PartThreads::State {
  std::function<void(std::size_t)> work;
  std::size_t first_aside = 0;
  std::vector<std::exception_ptr> thrown;
  std::vector<std::thread> threads;
  bool joined = false;

  void run(std::size_t part) noexcept {
    try {
      work(part);
    } catch (...) {
      thrown[part] = std::current_exception();
    }
  }
  void join_threads() noexcept {
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
  }
};

PartThreads::PartThreads(std::size_t parts, std::size_t first_aside,
                         std::function<void(std::size_t part)> work)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.work = std::move(work);
  s.first_aside = std::min(first_aside, parts);
  s.thrown.resize(parts);
  s.threads.resize(parts);
  for (std::size_t k = s.first_aside; k < parts; ++k) {
    try {
      // Captures the heap-held State, not this, so a move leaves the reference valid. Each part
      // writes only its own slot of thrown, which therefore needs no lock.
      s.threads[k] = std::thread([&s, k] { s.run(k); });
    } catch (...) {
      // No thread to be had (std::system_error, or no memory for its state): run here.
      s.run(k);
    }
  }
}

PartThreads::PartThreads(PartThreads&&) noexcept = default;

PartThreads::~PartThreads() {
  // A moved-from object has no state. Without a prior join, the parts below first_aside never run.
  if (state_) state_->join_threads();
}

void PartThreads::join(const std::function<bool(std::size_t part)>& failed) {
  State& s = *state_;
  if (s.joined) return;
  s.joined = true;
  for (std::size_t k = 0; k < s.first_aside; ++k) s.run(k);
  s.join_threads();
  // Results are examined in part order, as if the parts had run one after another: the lowest
  // part's exception wins, and a part reported by failed hides whatever later parts threw.
  for (std::size_t k = 0; k < s.thrown.size(); ++k) {
    if (s.thrown[k]) std::rethrow_exception(s.thrown[k]);
    if (failed && failed(k)) return;
  }
}

}  // namespace mxc

// The subscription side of the UI layer's observable lists: a subscriber gets the list as it is
// and then every batch of changes after it, in order, nothing lost (each subscriber has its own
// unbounded queue, dropped once it is gone).
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "base/runtime/mpsc.hpp"
#include "base/runtime/task.hpp"
#include "mxc/ui/vector_diff.hpp"

namespace mxc::ui {

template <class T>
class DiffSubscription {
 public:
  explicit DiffSubscription(base::mpsc::Receiver<DiffBatch<T>> rx) : rx_(std::move(rx)) {}
  // The next batch; none once the list is gone.
  base::Task<std::optional<DiffBatch<T>>> next() { return rx_.recv(); }
  // Completes once a batch is there (true) or the list is gone (false), taking nothing: the one
  // to wait on in a race, followed by try_next().
  base::Task<bool> ready() { return rx_.ready(); }
  // Whether a batch is there, taking nothing.
  bool has_next() const { return rx_.size() > 0; }
  // A batch already there, without waiting.
  std::optional<DiffBatch<T>> try_next() {
    auto r = rx_.try_recv();
    if (!r) return std::nullopt;
    return std::move(*r);
  }

 private:
  base::mpsc::Receiver<DiffBatch<T>> rx_;
};

template <class T>
struct Subscribed {
  std::vector<T> initial;
  DiffSubscription<T> batches;
};

// The owner's side; not locked itself (the owner calls it under its own lock, so that a
// subscription and a publication never interleave).
template <class T>
class DiffPublisher {
 public:
  Subscribed<T> subscribe(const std::vector<T>& current) {
    auto [tx, rx] = base::mpsc::unbounded_channel<DiffBatch<T>>();
    subscribers_.push_back(std::move(tx));
    return {current, DiffSubscription<T>(std::move(rx))};
  }
  void publish(const DiffBatch<T>& batch) {
    if (batch.empty()) return;
    std::erase_if(subscribers_, [&](auto& tx) { return !tx.send(batch).has_value(); });
  }
  // Ends every subscription: each subscriber's stream ends after the batches it was sent.
  void close() { subscribers_.clear(); }

 private:
  std::vector<base::mpsc::UnboundedSender<DiffBatch<T>>> subscribers_;
};

}  // namespace mxc::ui

// A wake-up with one stored permit: notify() wakes one waiter, or, when nobody waits, stores one
// permit so that the next wait ends at once; several notifications before a wait leave one permit.
// Copies share one signal.
#pragma once

#include <memory>

#include "base/runtime/mpsc.hpp"
#include "base/runtime/task.hpp"

namespace matrix_core {

class RecoverySignal {
 public:
  RecoverySignal() {
    auto [tx, rx] = base::mpsc::channel<int>(1);
    tx_ = std::make_shared<base::mpsc::Sender<int>>(std::move(tx));
    rx_ = std::make_shared<base::mpsc::Receiver<int>>(std::move(rx));
  }

  void notify() const { (void)tx_->try_send(0); }
  base::Task<void> notified() const {
    auto rx = rx_;
    co_await rx->recv();
  }
  // Takes a stored permit without waiting; whether there was one.
  bool try_take() const { return rx_->try_recv().has_value(); }

 private:
  std::shared_ptr<base::mpsc::Sender<int>> tx_;
  std::shared_ptr<base::mpsc::Receiver<int>> rx_;
};

}  // namespace matrix_core

// Locked<T>: a value behind a synchronous lock, used for short sections that never wait. Apart
// from matrix_core.hpp so that a header that only shares such a value needs nothing else.
#pragma once

#include <mutex>
#include <utility>

namespace matrix_core {

template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  template <class F>
  auto with(F&& f) {
    std::lock_guard lock(mu_);
    return std::forward<F>(f)(value_);
  }
  template <class F>
  auto with(F&& f) const {
    std::lock_guard lock(mu_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::mutex mu_;
  T value_;
};

}  // namespace matrix_core

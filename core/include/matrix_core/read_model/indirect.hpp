// `Indirect<T>`: one T kept on the heap that copies and moves as the value it holds, so that a map
// can hold records its header only names forward (a standard container other than vector, list
// and forward_list must not be instantiated with an incomplete type; a map of Indirect<T> is one
// of a complete type). The members that touch the T are generated only where they are used, and
// there the T must be complete. It owns a plain pointer rather than a std::unique_ptr so that
// the read model's header, which holds one, needs no <memory>.
#pragma once

#include <utility>

namespace matrix_core::store {

template <class T>
class Indirect {
 public:
  explicit Indirect(T value) : value_(new T(std::move(value))) {}
  Indirect(const Indirect& other) : value_(new T(*other)) {}
  Indirect(Indirect&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  Indirect& operator=(const Indirect& other) {
    if (this != &other) {
      T* copy = new T(*other);
      delete value_;
      value_ = copy;
    }
    return *this;
  }
  Indirect& operator=(Indirect&& other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  ~Indirect() { delete value_; }

  // A moved-from Indirect may hold nothing: it may only be assigned to or destroyed.
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_; }
  const T* operator->() const { return value_; }

 private:
  T* value_;
};

}  // namespace matrix_core::store

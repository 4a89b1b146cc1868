#pragma once
// `testkit::block_on(runtime, task)`: base::testing::block_on in two parts, for test fixtures
// that run tasks of many types. The value is carried out by a small coroutine per task type, and
// the blocking wait itself (a std::promise and its future, the costly part to compile) exists for
// void tasks only, compiled once in block_on.cpp instead of once per task type in every test file.

#include <optional>
#include <utility>

#include "base/runtime/runtime.hpp"
#include "base/runtime/task.hpp"
#include "base/runtime/time.hpp"

namespace testkit {

// Runs `task` on the runtime and blocks this thread (not a worker of it) until it has finished,
// rethrowing its exception.
void block_on_void(base::Runtime& runtime, base::Task<void> task);

// The same, returning the task's value (base::Unit for a void task).
template <class T>
base::detail::Boxed<T> block_on(base::Runtime& runtime, base::Task<T> task) {
  std::optional<base::detail::Boxed<T>> value;
  auto carried = base::detail::keep_value(std::move(task), value);
  block_on_void(runtime, std::move(carried));
  return std::move(*value);
}

}  // namespace testkit

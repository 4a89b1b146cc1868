#pragma once
// `blocking_job(fn)`: base::blocking for the library's own store and crypto work, with the job
// held as a std::move_only_function of its result type. base::blocking generates one coroutine
// per result type in every file that uses it; the four result types most of the library's jobs
// have are generated once, in blocking_job.cpp, and declared here so that no other file makes
// them again.
//
// Make the task in a statement of its own and then await it (see "Coroutines and GCC 12" in docs/conventions.md):
//   auto pending = blocking_job(std::move(job));
//   auto r = co_await std::move(pending);

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "base/runtime/blocking.hpp"
#include "base/runtime/task.hpp"
#include "mxc/types/error.hpp"

namespace mxc {

template <class R>
using BlockingFn = std::move_only_function<R()>;

// The task of running `job` on the blocking pool of the caller's execution context.
template <class R>
base::Task<base::detail::Boxed<R>> run_blocking(BlockingFn<R> job) {
  return base::blocking(std::move(job));
}

template <class F>
auto blocking_job(F fn) {
  using R = std::invoke_result_t<F&>;
  return run_blocking<R>(BlockingFn<R>(std::move(fn)));
}

extern template base::Task<base::Unit> run_blocking(BlockingFn<void>);
extern template base::Task<std::expected<void, Error>> run_blocking(
    BlockingFn<std::expected<void, Error>>);
extern template base::Task<std::expected<bool, Error>> run_blocking(
    BlockingFn<std::expected<bool, Error>>);
extern template base::Task<std::expected<std::optional<std::string>, Error>> run_blocking(
    BlockingFn<std::expected<std::optional<std::string>, Error>>);

}  // namespace mxc

#pragma once
// `co_await on_main(main, fn)`: runs `fn` on the main thread (the GTK loop) and resumes on the
// caller's executor with its result (base::Unit for void). Use it for every GTK/WebKit call made
// from a task. A cancellation before `fn` has started means it never runs; once started, the
// caller waits for it. Never await this from the main thread itself: the loop would wait on
// itself.

#include <functional>
#include <type_traits>
#include <utility>

#include "base/runtime/detail/offload.hpp"
#include "base/runtime/main_thread.hpp"
#include "base/runtime/task.hpp"

namespace base {

template <class F>
Task<detail::Boxed<std::invoke_result_t<F&>>> on_main(MainThread& main, F fn) {
  return detail::offload([&main](std::function<void()> job) { main.post(std::move(job)); },
                         std::move(fn));
}

}  // namespace base

#pragma once
// Building the application context on a thread of its own with an 8 MiB stack: the context is
// large and built by deep constant-parsing code, so it does not run on whatever stack the main
// thread happens to have. The caller waits for the thread.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "app/context/context.hpp"

namespace app {

inline constexpr std::size_t kContextThreadStackSize = 8'388'608;

using ContextFactory = std::function<std::expected<AppContext, std::string>()>;

struct ContextThreadError {
  enum class Kind { Spawn, Join, Creation };
  Kind kind = Kind::Creation;
  std::string message;
};

// Runs `factory` on a new thread with a stack of `stack_size` bytes and waits for it.
// Errors: "unable to create thread with 8MiB stack" (Spawn), "failed to join the context
// thread: {}" (Join), "the generated context failed during creation: {}" (Creation).
std::expected<AppContext, ContextThreadError> build_context_on_thread(
    ContextFactory factory, std::size_t stack_size = kContextThreadStackSize);

}  // namespace app

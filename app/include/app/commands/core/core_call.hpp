#pragma once
// What the account commands share: the core handle a command's task works with, and the answer
// of a failed core operation. Defined in core_call.cpp, so that a command file compiles neither
// the application state nor the coroutine again.

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"

namespace app::ipc {
struct Call;
}  // namespace app::ipc

namespace app::commands {

// A copy of the running core (a shared handle), or the call's failure answer.
std::expected<matrix_core::MatrixCore, std::string> core_of(const ipc::Call& call);

std::unexpected<std::string> core_failure(const matrix_core::CoreError& error);

// A core result as a typed command's reply (ipc::Reply): its value, or the IPC error object.
template <class T>
std::expected<T, std::string> core_reply(matrix_core::CoreResult<T> result) {
  if (!result) return core_failure(result.error());
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The running core with the signed-in account's client, or the call's failure answer.
struct ActiveCall {
  matrix_core::MatrixCore core;
  matrix_core::ActiveClient active;
};
base::Task<std::expected<ActiveCall, std::string>> active_call(const ipc::Call& call);

}  // namespace app::commands

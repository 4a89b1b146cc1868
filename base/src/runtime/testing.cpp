#include "base/runtime/testing.hpp"

#include <asio/co_spawn.hpp>

namespace base::testing::detail {

void run_void_until_complete(asio::io_context& io, Task<void> task) {
  std::exception_ptr error;
  bool done = false;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
    error = e;
    done = true;
  });
  io.restart();
  while (!done) {
    if (io.run_one() == 0) throw std::logic_error("the task can never finish: no work is left");
  }
  if (error) std::rethrow_exception(error);
}

void spawn_void_detached(const asio::any_io_executor& executor, Task<void> task) {
  asio::co_spawn(executor, std::move(task), [](std::exception_ptr) {});
}

}  // namespace base::testing::detail

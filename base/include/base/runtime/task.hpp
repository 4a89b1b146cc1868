#pragma once
// The coroutine type of the asynchronous runtime: every asynchronous operation is a Task.

#include <asio/awaitable.hpp>

namespace base {

template <class T = void>
using Task = asio::awaitable<T>;

}  // namespace base

// The room schedule requests that are running, by the caller's request id, so that a later call
// can cancel one, and the tracked run every room schedule operation with a request id goes
// through: the id is refused when blank or already running, the operation races its deadline
// and the cancellation signal, and the id is free again before the outcome is handed on.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/runtime/clock.hpp"
#include "base/runtime/oneshot.hpp"
#include "base/runtime/semaphore.hpp"
#include "base/runtime/task.hpp"
#include "base/runtime/time.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core {

// Every room schedule operation is bounded by this.
inline constexpr std::chrono::seconds kScheduleRequestLimit{30};

class ScheduleRequestRegistry {
 public:
  using Signal = base::oneshot::Receiver<base::Unit>;

  // Registers `request_id` as it is (untrimmed) and gives the half that learns of a
  // cancellation. InvalidArgument "requestId is required" when it is blank after trimming Unicode
  // white space, "duplicate room schedule requestId" while a request with that id runs (also one
  // whose cancellation was asked for); the registry is then left as it was.
  base::Task<CoreResult<Signal>> register_request(std::string request_id);
  // Removes the entry (with its sender, when a cancellation has not taken it).
  base::Task<void> remove(std::string request_id);
  // Cancels the running request with exactly this id: true when the signal reached a request
  // still listening; false for an unknown id, one already cancelled, or one that has finished.
  base::Task<bool> cancel(std::string request_id);
  // How many requests are registered.
  base::Task<std::size_t> size();

 private:
  base::AsyncMutex mutex_;
  std::map<std::string, std::optional<base::oneshot::Sender<base::Unit>>, std::less<>> entries_;
};

// Runs `call` as a tracked request: RoomScheduleRequestTimedOut when `limit` passes first on
// `clock`, RoomScheduleRequestCancelled when the request is cancelled first; the loser is
// dropped at once (a request in flight is abandoned). The entry is removed before returning.
template <class T>
base::Task<CoreResult<T>> run_tracked_schedule_request(ScheduleRequestRegistry& registry,
                                                       base::Clock& clock, std::string request_id,
                                                       base::Duration limit,
                                                       base::Task<CoreResult<T>> call) {
  auto registering = registry.register_request(request_id);
  auto signal = co_await std::move(registering);
  if (!signal) co_return std::unexpected(std::move(signal.error()));
  auto bounded = base::timeout(clock, limit, std::move(call));
  auto raced = co_await base::race(std::move(bounded), signal->recv());
  CoreResult<T> outcome = std::unexpected(CoreError(CoreError::Kind::RoomScheduleRequestCancelled));
  if (raced.index() == 0) {
    auto& finished = std::get<0>(raced);
    if (finished) {
      outcome = std::move(*finished);
    } else {
      outcome = std::unexpected(CoreError(CoreError::Kind::RoomScheduleRequestTimedOut));
    }
  }
  auto removing = registry.remove(std::move(request_id));
  co_await std::move(removing);
  co_return outcome;
}

}  // namespace matrix_core

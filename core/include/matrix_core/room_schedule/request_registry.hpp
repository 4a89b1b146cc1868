// The room schedule requests that are running, by the caller's request id, so that a later call
// can cancel one, and the tracked run every room schedule operation with a request id goes
// through: the id is refused when blank or already running, the operation races its deadline
// and the cancellation signal, and the id is free again before the outcome is handed on.
#pragma once

#include <chrono>
#include <map>
#include <memory>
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
  // Removes the entry (with its sender, when a cancellation has not taken it): true when a
  // cancellation reached the request.
  base::Task<bool> remove(std::string request_id);
  // Cancels the running request with exactly this id: true when the signal reached a request
  // still listening; false for an unknown id, one already cancelled, or one that has finished.
  base::Task<bool> cancel(std::string request_id);
  // How many requests are registered.
  base::Task<std::size_t> size();

 private:
  base::AsyncMutex mutex_;
  struct Entry {
    std::optional<base::oneshot::Sender<base::Unit>> sender;
    bool reached = false;  // a cancellation's signal reached the request
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

// Runs `call` as a tracked request: RoomScheduleRequestTimedOut when `limit` passes first on
// `clock`, RoomScheduleRequestCancelled when the request is cancelled first; the loser is
// dropped at once (a request in flight is abandoned). The entry is removed before returning.
// Success means that `call` ran to its end.
base::Task<CoreResult<void>> run_tracked_schedule_call(ScheduleRequestRegistry& registry,
                                                       base::Clock& clock, std::string request_id,
                                                       base::Duration limit,
                                                       base::Task<void> call);

namespace detail {

// Runs `call` and keeps its answer in `out`.
template <class T>
base::Task<void> keep_schedule_answer(base::Task<CoreResult<T>> call,
                                      std::shared_ptr<std::optional<CoreResult<T>>> out) {
  auto answer = co_await std::move(call);
  out->emplace(std::move(answer));
}

}  // namespace detail

// run_tracked_schedule_call for a call with an answer: the answer, or the error that stopped it.
template <class T>
base::Task<CoreResult<T>> run_tracked_schedule_request(ScheduleRequestRegistry& registry,
                                                       base::Clock& clock, std::string request_id,
                                                       base::Duration limit,
                                                       base::Task<CoreResult<T>> call) {
  auto answer = std::make_shared<std::optional<CoreResult<T>>>();
  auto running = run_tracked_schedule_call(registry, clock, std::move(request_id), limit,
                                           detail::keep_schedule_answer<T>(std::move(call), answer));
  auto ran = co_await std::move(running);
  if (!ran) co_return std::unexpected(std::move(ran.error()));
  co_return std::move(**answer);
}

}  // namespace matrix_core

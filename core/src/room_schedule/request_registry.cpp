#include "matrix_core/room_schedule/request_registry.hpp"

#include "base/runtime/time.hpp"
#include "base/text/text.hpp"

namespace matrix_core {

base::Task<CoreResult<ScheduleRequestRegistry::Signal>> ScheduleRequestRegistry::register_request(
    std::string request_id) {
  if (base::text::trim(request_id).empty()) {
    co_return std::unexpected(CoreError::invalid_argument("requestId is required"));
  }
  auto [sender, receiver] = base::oneshot::channel();
  auto guard = co_await mutex_.lock();
  if (entries_.contains(request_id)) {
    co_return std::unexpected(CoreError::invalid_argument("duplicate room schedule requestId"));
  }
  entries_.emplace(std::move(request_id), Entry{std::move(sender), false});
  co_return std::move(receiver);
}

base::Task<bool> ScheduleRequestRegistry::remove(std::string request_id) {
  std::optional<base::oneshot::Sender<base::Unit>> dropped;
  bool reached = false;
  auto guard = co_await mutex_.lock();
  if (auto it = entries_.find(request_id); it != entries_.end()) {
    dropped = std::move(it->second.sender);
    reached = it->second.reached;
    entries_.erase(it);
  }
  co_return reached;
}

base::Task<bool> ScheduleRequestRegistry::cancel(std::string request_id) {
  // Sent under the lock, so that a signal that reached the request is on its entry before the
  // request takes the entry out.
  auto guard = co_await mutex_.lock();
  auto it = entries_.find(request_id);
  if (it == entries_.end() || !it->second.sender) co_return false;
  auto sender = std::exchange(it->second.sender, std::nullopt);
  it->second.reached = sender->send(base::Unit{}).has_value();
  co_return it->second.reached;
}

base::Task<std::size_t> ScheduleRequestRegistry::size() {
  auto guard = co_await mutex_.lock();
  co_return entries_.size();
}

base::Task<CoreResult<void>> run_tracked_schedule_call(ScheduleRequestRegistry& registry,
                                                       base::Clock& clock, std::string request_id,
                                                       base::Duration limit,
                                                       base::Task<void> call) {
  auto registering = registry.register_request(request_id);
  auto signal = co_await std::move(registering);
  if (!signal) co_return std::unexpected(std::move(signal.error()));
  auto bounded = base::timeout(clock, limit, std::move(call));
  auto raced = co_await base::race(std::move(bounded), signal->recv());
  // No longer listening: a cancellation from now on answers false. One whose signal arrived as
  // the call ended reached a request still listening, so the request is cancelled.
  // (The race may have taken the signal's value into its losing half, so whether a cancellation
  // reached the request is also asked of its entry.)
  const bool cancelled_meanwhile = signal->close();
  auto removing = registry.remove(request_id);
  const bool reached = co_await std::move(removing);
  CoreResult<void> outcome =
      std::unexpected(CoreError(CoreError::Kind::RoomScheduleRequestCancelled));
  if (raced.index() == 0 && !cancelled_meanwhile && !reached) {
    if (std::get<0>(raced)) {
      outcome = CoreResult<void>();
    } else {
      outcome = std::unexpected(CoreError(CoreError::Kind::RoomScheduleRequestTimedOut));
    }
  }
  co_return outcome;
}

}  // namespace matrix_core

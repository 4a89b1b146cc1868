#include "matrix_core/room_schedule/request_registry.hpp"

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
  entries_.emplace(std::move(request_id), std::move(sender));
  co_return std::move(receiver);
}

base::Task<void> ScheduleRequestRegistry::remove(std::string request_id) {
  std::optional<base::oneshot::Sender<base::Unit>> dropped;
  auto guard = co_await mutex_.lock();
  if (auto it = entries_.find(request_id); it != entries_.end()) {
    dropped = std::move(it->second);
    entries_.erase(it);
  }
}

base::Task<bool> ScheduleRequestRegistry::cancel(std::string request_id) {
  std::optional<base::oneshot::Sender<base::Unit>> sender;
  {
    auto guard = co_await mutex_.lock();
    if (auto it = entries_.find(request_id); it != entries_.end())
      sender = std::exchange(it->second, std::nullopt);
  }
  if (!sender) co_return false;
  co_return sender->send(base::Unit{}).has_value();
}

base::Task<std::size_t> ScheduleRequestRegistry::size() {
  auto guard = co_await mutex_.lock();
  co_return entries_.size();
}

}  // namespace matrix_core

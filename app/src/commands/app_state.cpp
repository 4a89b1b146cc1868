/*
 * Holds a one-shot slot through which a waiting caller receives a callback's result, and guards
 * access to the core.
 */
#include "app/commands/app_state.hpp"

namespace app::commands {

base::oneshot::Receiver<CallbackSlot::Result> CallbackSlot::arm() {
  auto [sender, receiver] = base::oneshot::channel<Result>();
  std::lock_guard lock(mutex_);
  // Arming again replaces an undelivered sender, so the newest receiver gets the next result.
  sender_.emplace(std::move(sender));
  return std::move(receiver);
}

bool CallbackSlot::deliver(Result result) {
  std::optional<base::oneshot::Sender<Result>> sender;
  {
    std::lock_guard lock(mutex_);
    // Taking the sender out under the lock lets one delivery win; sending happens after the lock
    // is released.
    sender.swap(sender_);
  }
  return sender && sender->send(std::move(result)).has_value();
}

matrix_core::CoreResult<const matrix_core::MatrixCore*> AppState::running_core() const {
  // Gives callers an error instead of a null pointer.
  if (!core) return std::unexpected(matrix_core::CoreError::other("the core is not running"));
  return &*core;
}

}  // namespace app::commands

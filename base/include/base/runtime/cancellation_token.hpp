#pragma once
// A cancellation flag shared by value: cancel() once, and every copy sees it and every
// `co_await token.cancelled()` completes. Child tokens are cancelled with their parent, never
// the other way round. For stopping a whole task prefer JoinHandle::abort(); a token suits
// cooperative stops across several tasks or a subtree of work.

#include <memory>
#include <mutex>
#include <vector>

#include "base/runtime/task.hpp"

namespace base {

namespace detail {
struct TokenState;
}

class CancellationToken {
 public:
  CancellationToken();

  void cancel() const;
  bool is_cancelled() const;
  // Completes once cancelled; cancellable itself.
  Task<void> cancelled() const;
  // A token cancelled when this one is (already cancelled if this one is).
  CancellationToken child_token() const;

 private:
  explicit CancellationToken(std::shared_ptr<detail::TokenState> state);
  std::shared_ptr<detail::TokenState> state_;
};

}  // namespace base

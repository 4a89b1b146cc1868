#include "base/runtime/detail/wait_queue.hpp"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <utility>

namespace base::detail {

void throw_cancelled() {
  throw std::system_error(asio::error::operation_aborted, "co_await");
}

std::shared_ptr<WaitNode> WaitQueue::push() {
  auto node = std::make_shared<WaitNode>();
  node->pos = nodes_.insert(nodes_.end(), node);
  return node;
}

void WaitQueue::erase(WaitNode& node) {
  nodes_.erase(node.pos);
}

void WaitQueue::wake(const std::shared_ptr<WaitNode>& node) {
  auto keep = node;  // `node` may refer to the list element being erased
  erase(*keep);
  keep->state = WaitNode::State::kWoken;
  if (keep->complete) {
    auto complete = std::exchange(keep->complete, nullptr);
    complete(std::error_code{});
  }
}

bool WaitQueue::wake_one() {
  if (nodes_.empty()) return false;
  wake(nodes_.front());
  return true;
}

void WaitQueue::wake_all() {
  while (!nodes_.empty()) wake(nodes_.front());
}

// Installed in the awaiting coroutine's cancellation slot. It holds the primitive weakly: a
// parked coroutine must not keep alive what it is parked on through its own slot.
struct ParkCancel {
  std::weak_ptr<void> owner;
  std::mutex* mu;
  WaitQueue* queue;
  std::weak_ptr<WaitNode> node;

  void operator()(asio::cancellation_type type) {
    if (type == asio::cancellation_type::none) return;
    auto alive = owner.lock();
    auto n = node.lock();
    if (!alive || !n) return;
    std::lock_guard lock(*mu);
    if (n->state != WaitNode::State::kQueued || !n->complete) return;
    queue->erase(*n);
    n->state = WaitNode::State::kCancelled;
    auto complete = std::exchange(n->complete, nullptr);
    complete(asio::error::operation_aborted);
  }
};

Parked::Parked(std::shared_ptr<void> owner, std::mutex& mu, WaitQueue& queue,
               std::move_only_function<void()> on_lost_wake)
    : owner_(std::move(owner)),
      mu_(mu),
      queue_(queue),
      node_(queue.push()),
      on_lost_wake_(std::move(on_lost_wake)) {}

Parked::~Parked() {
  std::lock_guard lock(mu_);
  switch (node_->state) {
    case WaitNode::State::kQueued:
      queue_.erase(*node_);
      node_->state = WaitNode::State::kCancelled;
      break;
    case WaitNode::State::kWoken:
      if (!consumed_) {
        if (on_lost_wake_) {
          on_lost_wake_();
        } else {
          queue_.wake_one();
        }
      }
      break;
    case WaitNode::State::kCancelled:
      break;
  }
}

Task<void> Parked::wait() {
  // A cancellation emitted while this coroutine was running (between its last wait and this one)
  // reached no handler: it is only recorded in the coroutine's state. It is read again once the
  // handler is in the slot, so that such a cancellation ends this wait instead of being lost.
  auto cancelled = co_await asio::this_coro::cancellation_state;
  auto initiate = [this, cancelled](auto handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    auto complete = [handler = std::move(handler), work = std::move(work),
                     slot](std::error_code ec) mutable {
      auto ex = work.get_executor();
      // The slot is cleared on the coroutine's own executor, where the slot lives.
      asio::post(ex, [handler = std::move(handler), slot, ec]() mutable {
        if (slot.is_connected()) slot.clear();
        std::move(handler)(ec);
      });
      work.reset();
    };
    std::lock_guard lock(mu_);
    if (node_->state == WaitNode::State::kWoken) {
      complete(std::error_code{});
      return;
    }
    node_->complete = std::move(complete);
    if (slot.is_connected()) {
      slot.template emplace<ParkCancel>(
          ParkCancel{std::weak_ptr<void>(owner_), &mu_, &queue_, std::weak_ptr<WaitNode>(node_)});
      std::atomic_thread_fence(std::memory_order_seq_cst);
      if (cancelled.cancelled() != asio::cancellation_type::none) {
        // ParkCancel, should it run now, waits for the mutex and then finds the node done.
        queue_.erase(*node_);
        node_->state = WaitNode::State::kCancelled;
        std::exchange(node_->complete, nullptr)(asio::error::operation_aborted);
      }
    }
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::error_code)>(
      std::move(initiate), asio::use_awaitable);
  // A cancellation that arrived after the wake was posted: leave the wake to someone else.
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) throw_cancelled();
  consumed_ = true;
}

}  // namespace base::detail

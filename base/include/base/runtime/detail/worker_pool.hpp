#pragma once
// The scheduler of the runtime's worker threads: one FIFO queue of functions, and idle workers
// parked newest first, each on a wait slot of its own. The thread that ran the last function is
// the one woken for the next (its stack and caches are still warm, and so is its core), instead
// of whichever worker has slept longest, which is what a shared condition variable gives.
//
// It is a service of the runtime's io_context, so that the functions still queued at the
// context's destruction are destroyed while the strands and timers they refer to still exist.
// The io_context itself is run by a thread of its own for timers and sockets; their completions
// reach the workers through the handlers' executors (strands over `WorkerExecutor`).

#include <asio/execution.hpp>
#include <asio/execution_context.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/runtime/futex.hpp"

namespace base::detail {

class WorkerPool final : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;

  // One queued function.
  struct Op {
    Op* next = nullptr;
    // Runs (run = true) or only destroys the function, and frees the op first in both cases.
    void (*complete)(Op* op, bool run) = nullptr;
  };

  // `idle_spin`: how long a worker that ran out of work watches the queue before it parks.
  WorkerPool(asio::execution_context& context, std::chrono::microseconds idle_spin);
  ~WorkerPool() override;

  // Runs queued functions on the calling thread until the pool is stopped or has no work left
  // (no tracked work and nothing queued), parking while the queue is empty. Like
  // io_context::run(), the pool counts as stopped once that happens.
  void run();
  // Makes run() return in every thread after the function it is running; queued functions stay
  // queued (they are destroyed with the pool).
  void stop();
  bool stopped() const;

  // Queues `op`. A continuation posted from a worker does not wake another: the posting worker
  // takes it next.
  void post(Op* op, bool continuation);
  bool running_in_this_thread() const;
  // How many workers are parked now.
  std::size_t parked() const;

  void work_started() noexcept { outstanding_.fetch_add(1, std::memory_order_relaxed); }
  void work_finished() noexcept;

  // Stores an exception thrown by a function run inline, to be rethrown by run().
  static void capture_current_exception();

  // Memory for one queued function. One of up to kSmallOpBytes (its op included) takes a node of
  // a fixed set shared by every pool, which costs no heap allocation; a larger one, and any while
  // no node is free, comes from the heap. The nodes live as long as the process: a pool's end
  // (which destroys the ops still queued, giving their nodes back) frees none of them.
  static constexpr std::size_t kSmallOpBytes = 128;
  static void* allocate_op(std::size_t size);
  static void deallocate_op(void* op, std::size_t size) noexcept;

  // Tests only: called by a spinning worker each time it looks at the queue, to stand for the
  // system taking its core away for a while.
  static std::atomic<void (*)()> spin_pause_for_testing;

 private:
  // A parked worker's wait slot. Slots live as long as the pool, so a waker may still touch one
  // after its worker has gone on.
  struct Slot {
    WaitWord woken{0};
    Slot* next = nullptr;
  };

  void shutdown() override;
  // Under mu_: the next op, or null.
  Op* pop_locked();
  // Under mu_: takes the newest parked worker off the stack, or null.
  Slot* unpark_locked();
  static void wake(Slot* slot);
  // Returns once something is queued or the idle spin is over.
  void spin() const;
  // Under mu_: whether a spinner is looking at the queue now, so a post need wake nobody.
  bool spinner_watching_locked() const;
  void destroy_queued();

  mutable std::mutex mu_;
  Op* head_ = nullptr;
  Op* tail_ = nullptr;
  Slot* parked_ = nullptr;  // newest first
  std::vector<std::unique_ptr<Slot>> slots_;
  bool stopped_ = false;
  bool shut_down_ = false;
  const std::chrono::microseconds idle_spin_;
  std::size_t spinners_ = 0;  // under mu_
  // When the spinner last showed it was looking (steady clock, ns).
  mutable std::atomic<std::int64_t> spinner_seen_ns_{0};
  // Under mu_: whether the last worker to find work after running out found it within the
  // spin's time.
  bool spin_pays_ = false;
  std::atomic<std::size_t> queued_{0};  // read by the spinner without the lock
  std::atomic<bool> stopping_{false};   // likewise: stop() was called
  std::atomic<std::size_t> outstanding_{0};
};

// The executor of the runtime's workers, with Asio's standard properties: blocking.possibly runs
// the function at once when called on a worker (like io_context's executor), outstanding_work.
// tracked keeps the pool running, relationship.continuation skips waking another worker.
class WorkerExecutor {
 public:
  explicit WorkerExecutor(WorkerPool& pool) noexcept : pool_(&pool) {}
  WorkerExecutor(const WorkerExecutor& other) noexcept : pool_(other.pool_), bits_(other.bits_) {
    if (tracked()) pool_->work_started();
  }
  WorkerExecutor(WorkerExecutor&& other) noexcept : pool_(other.pool_), bits_(other.bits_) {
    other.bits_ &= ~kTracked;
  }
  WorkerExecutor& operator=(const WorkerExecutor& other) noexcept {
    if (this != &other) {
      if (other.tracked()) other.pool_->work_started();
      release();
      pool_ = other.pool_;
      bits_ = other.bits_;
    }
    return *this;
  }
  WorkerExecutor& operator=(WorkerExecutor&& other) noexcept {
    if (this != &other) {
      release();
      pool_ = other.pool_;
      bits_ = other.bits_;
      other.bits_ &= ~kTracked;
    }
    return *this;
  }
  ~WorkerExecutor() { release(); }

  asio::execution_context& query(asio::execution::context_t) const noexcept {
    return pool_->context();
  }
  asio::execution::blocking_t query(asio::execution::blocking_t) const noexcept {
    return (bits_ & kNever) ? asio::execution::blocking_t(asio::execution::blocking.never)
                            : asio::execution::blocking_t(asio::execution::blocking.possibly);
  }
  asio::execution::outstanding_work_t query(asio::execution::outstanding_work_t) const noexcept {
    return tracked() ? asio::execution::outstanding_work_t(asio::execution::outstanding_work.tracked)
                     : asio::execution::outstanding_work_t(
                           asio::execution::outstanding_work.untracked);
  }
  asio::execution::relationship_t query(asio::execution::relationship_t) const noexcept {
    return (bits_ & kContinuation)
               ? asio::execution::relationship_t(asio::execution::relationship.continuation)
               : asio::execution::relationship_t(asio::execution::relationship.fork);
  }

  WorkerExecutor require(asio::execution::blocking_t::never_t) const {
    return with(bits_ | kNever);
  }
  WorkerExecutor require(asio::execution::blocking_t::possibly_t) const {
    return with(bits_ & ~kNever);
  }
  WorkerExecutor require(asio::execution::outstanding_work_t::tracked_t) const {
    return with(bits_ | kTracked);
  }
  WorkerExecutor require(asio::execution::outstanding_work_t::untracked_t) const {
    return with(bits_ & ~kTracked);
  }
  WorkerExecutor require(asio::execution::relationship_t::fork_t) const {
    return with(bits_ & ~kContinuation);
  }
  WorkerExecutor require(asio::execution::relationship_t::continuation_t) const {
    return with(bits_ | kContinuation);
  }

  template <typename F>
  void execute(F&& f) const {
    using Fn = std::decay_t<F>;
    if (!(bits_ & kNever) && pool_->running_in_this_thread()) {
      Fn tmp(std::forward<F>(f));
      try {
        std::move(tmp)();
      } catch (...) {
        WorkerPool::capture_current_exception();
      }
      return;
    }
    pool_->post(new OpOf<Fn>(std::forward<F>(f)), (bits_ & kContinuation) != 0);
  }

  bool running_in_this_thread() const noexcept { return pool_->running_in_this_thread(); }
  WorkerPool& pool() const noexcept { return *pool_; }

  friend bool operator==(const WorkerExecutor& a, const WorkerExecutor& b) noexcept {
    return a.pool_ == b.pool_ && a.bits_ == b.bits_;
  }
  friend bool operator!=(const WorkerExecutor& a, const WorkerExecutor& b) noexcept {
    return !(a == b);
  }

 private:
  static constexpr unsigned kNever = 1;
  static constexpr unsigned kTracked = 2;
  static constexpr unsigned kContinuation = 4;

  template <typename Fn>
  struct OpOf final : WorkerPool::Op {
    template <typename F>
    explicit OpOf(F&& f) : fn(std::forward<F>(f)) {
      complete = &OpOf::do_complete;
    }
    static void* operator new(std::size_t size) { return WorkerPool::allocate_op(size); }
    static void operator delete(void* p, std::size_t size) noexcept {
      WorkerPool::deallocate_op(p, size);
    }
    // An over-aligned function does not fit the nodes' alignment: the heap serves it.
    static void* operator new(std::size_t size, std::align_val_t align) {
      return ::operator new(size, align);
    }
    // The global forms called are the unsized ones: a compiler without sized deallocation
    // (clang by default) has no other.
    static void operator delete(void* p, std::size_t, std::align_val_t align) noexcept {
      ::operator delete(p, align);
    }
    static void do_complete(WorkerPool::Op* base, bool run) {
      auto* self = static_cast<OpOf*>(base);
      Fn fn(std::move(self->fn));
      delete self;
      if (run) std::move(fn)();
    }
    Fn fn;
  };

  WorkerExecutor with(unsigned bits) const {
    WorkerExecutor out(*pool_);
    out.bits_ = bits;
    if (out.tracked()) pool_->work_started();
    return out;
  }
  bool tracked() const noexcept { return (bits_ & kTracked) != 0; }
  void release() noexcept {
    if (tracked()) {
      bits_ &= ~kTracked;
      pool_->work_finished();
    }
  }

  WorkerPool* pool_;
  unsigned bits_ = 0;
};

}  // namespace base::detail

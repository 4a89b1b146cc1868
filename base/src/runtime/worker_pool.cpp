#include "base/runtime/detail/worker_pool.hpp"

#include <sched.h>

#include <cstdint>
#include <optional>

#if defined(__SANITIZE_ADDRESS__)
#define TOVRA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVRA_ASAN 1
#endif
#endif

// Under the address sanitizer, a node given back is poisoned until it is taken again, so that a
// use of a function's memory after its op completed is reported as it would be on the heap.
#if defined(TOVRA_ASAN)
#include <sanitizer/asan_interface.h>
#define TOVRA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define TOVRA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define TOVRA_POISON(p, n) ((void)(p), (void)(n))
#define TOVRA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace base::detail {
namespace {

thread_local const WorkerPool* current_pool = nullptr;
thread_local std::exception_ptr pending_exception;

// The nodes of small ops, on a lock-free stack of the free ones. The head holds the top node's
// index + 1 (0: none free) in its low half and a count of the head's changes in its high half,
// so that a taker that read a node's link before another thread took that node (and perhaps
// gave it back) fails its exchange instead of installing the stale link. The links are atomics
// of their own, outside the nodes, so reading a stale one is harmless.
constexpr std::uint32_t kCachedOps = 256;

struct alignas(alignof(std::max_align_t)) OpNode {
  unsigned char bytes[WorkerPool::kSmallOpBytes];
};

struct OpCache {
  OpNode nodes[kCachedOps]{};
  std::atomic<std::uint32_t> below[kCachedOps]{};  // the next free node's index + 1
  std::atomic<std::uint64_t> head{0};
  // Nodes handed out at least once; the others have never been on the stack.
  std::atomic<std::uint32_t> carved{0};
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

constinit OpCache op_cache;

std::uint64_t next_head(std::uint64_t head, std::uint32_t top) {
  return (((head >> 32) + 1) << 32) | top;
}

void* take_node() {
  std::uint64_t head = op_cache.head.load(std::memory_order_acquire);
  while (const auto top = static_cast<std::uint32_t>(head)) {
    const std::uint32_t below = op_cache.below[top - 1].load(std::memory_order_relaxed);
    if (op_cache.head.compare_exchange_weak(head, next_head(head, below),
                                            std::memory_order_acquire,
                                            std::memory_order_acquire)) {
      OpNode* node = &op_cache.nodes[top - 1];
      TOVRA_UNPOISON(node, sizeof(OpNode));
      return node;
    }
  }
  if (op_cache.carved.load(std::memory_order_relaxed) < kCachedOps) {
    const std::uint32_t i = op_cache.carved.fetch_add(1, std::memory_order_relaxed);
    if (i < kCachedOps) return &op_cache.nodes[i];
  }
  return nullptr;
}

// The node's index, or -1 when `p` is not a node.
std::int64_t node_index(const void* p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const auto first = reinterpret_cast<std::uintptr_t>(&op_cache.nodes[0]);
  if (at < first || at >= first + sizeof(op_cache.nodes)) return -1;
  return static_cast<std::int64_t>((at - first) / sizeof(OpNode));
}

void give_back(std::uint32_t index) {
  TOVRA_POISON(&op_cache.nodes[index], sizeof(OpNode));
  std::uint64_t head = op_cache.head.load(std::memory_order_relaxed);
  do {
    op_cache.below[index].store(static_cast<std::uint32_t>(head), std::memory_order_relaxed);
  } while (!op_cache.head.compare_exchange_weak(head, next_head(head, index + 1),
                                                std::memory_order_release,
                                                std::memory_order_relaxed));
}

}  // namespace

WorkerPool::WorkerPool(asio::execution_context& context, std::chrono::microseconds idle_spin)
    : asio::execution_context::service(context), idle_spin_(idle_spin) {}

WorkerPool::~WorkerPool() {
  destroy_queued();
}

void WorkerPool::shutdown() {
  {
    std::lock_guard lock(mu_);
    shut_down_ = true;
    stopped_ = true;
  }
  destroy_queued();
}

void WorkerPool::destroy_queued() {
  // One at a time with the lock released: destroying a function may post another (which is
  // destroyed at once once shut down).
  for (;;) {
    Op* op;
    {
      std::lock_guard lock(mu_);
      op = pop_locked();
    }
    if (!op) return;
    op->complete(op, false);
    work_finished();
  }
}

WorkerPool::Op* WorkerPool::pop_locked() {
  Op* op = head_;
  if (op) {
    queued_.fetch_sub(1, std::memory_order_relaxed);
    head_ = op->next;
    if (!head_) tail_ = nullptr;
    op->next = nullptr;
  }
  return op;
}

WorkerPool::Slot* WorkerPool::unpark_locked() {
  Slot* slot = parked_;
  if (slot) {
    parked_ = slot->next;
    slot->next = nullptr;
    slot->woken.store(1, std::memory_order_relaxed);
  }
  return slot;
}

void WorkerPool::wake(Slot* slot) {
  // The slot outlives its worker, so this is safe even if the worker has already seen the flag,
  // run its work and parked again (it then sees a stale notify and waits on).
  slot->woken.notify_one();
}

void* WorkerPool::allocate_op(std::size_t size) {
  if (size <= kSmallOpBytes) {
    if (void* node = take_node()) return node;
  }
  return ::operator new(size);
}

void WorkerPool::deallocate_op(void* op, std::size_t) noexcept {
  if (const std::int64_t index = node_index(op); index >= 0) {
    give_back(static_cast<std::uint32_t>(index));
  } else {
    ::operator delete(op);
  }
}

void WorkerPool::post(Op* op, bool continuation) {
  Slot* slot = nullptr;
  {
    std::unique_lock lock(mu_);
    if (shut_down_) {
      lock.unlock();
      op->complete(op, false);
      return;
    }
    outstanding_.fetch_add(1, std::memory_order_relaxed);
    if (tail_) {
      tail_->next = op;
    } else {
      head_ = op;
    }
    tail_ = op;
    queued_.fetch_add(1, std::memory_order_release);
    // A spinning worker takes it without a wake, unless it has stopped looking (the system
    // took its core away): then a parked worker takes it rather than wait for the spinner.
    if (!(continuation && current_pool == this) && !spinner_watching_locked()) {
      slot = unpark_locked();
    }
  }
  if (slot) wake(slot);
}

std::size_t WorkerPool::parked() const {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (const Slot* s = parked_; s; s = s->next) ++n;
  return n;
}

bool WorkerPool::running_in_this_thread() const {
  return current_pool == this;
}

void WorkerPool::work_finished() noexcept {
  if (outstanding_.fetch_sub(1, std::memory_order_acq_rel) == 1) stop();
}

void WorkerPool::stop() {
  std::vector<Slot*> woken;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    stopping_.store(true, std::memory_order_relaxed);
    while (Slot* slot = unpark_locked()) woken.push_back(slot);
  }
  for (Slot* slot : woken) wake(slot);
}

bool WorkerPool::stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

void WorkerPool::capture_current_exception() {
  if (!pending_exception) pending_exception = std::current_exception();
}

namespace {

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How long a spinner may go without showing it still looks before posts stop counting on it. It
// shows it every few microseconds while it runs; a gap this long means it was preempted.
constexpr std::int64_t kSpinnerGoneNs = 20'000;

}  // namespace

std::atomic<void (*)()> WorkerPool::spin_pause_for_testing{nullptr};

bool WorkerPool::spinner_watching_locked() const {
  if (spinners_ == 0) return false;
  return steady_ns() - spinner_seen_ns_.load(std::memory_order_relaxed) < kSpinnerGoneNs;
}

void WorkerPool::spin() const {
  auto until = std::chrono::steady_clock::now() + idle_spin_;
  for (;;) {
    if (auto pause = spin_pause_for_testing.load(std::memory_order_relaxed)) pause();
    spinner_seen_ns_.store(steady_ns(), std::memory_order_relaxed);
    for (int i = 0; i < 32; ++i) {
      if (queued_.load(std::memory_order_acquire) != 0 ||
          stopping_.load(std::memory_order_relaxed)) {
        return;
      }
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#elif defined(__aarch64__)
      asm volatile("yield");
#endif
    }
    // Hands the core, once a round, to a thread waiting for one (none waits on an idle machine,
    // and the call returns at once): on a busy one a spinner would keep it for its whole time
    // slice from threads such as the one about to post the work it watches for, and then be
    // preempted, with the work that came meanwhile waiting for it to be scheduled again.
    sched_yield();
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

void WorkerPool::run() {
  const WorkerPool* outer = current_pool;
  current_pool = this;
  struct Restore {
    const WorkerPool* outer;
    ~Restore() { current_pool = outer; }
  } restore{outer};

  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(mu_);
  slots_.push_back(std::make_unique<Slot>());
  Slot* slot = slots_.back().get();
  // When this worker last ran out of work (while it is idle), and whether it has spun since.
  std::optional<Clock::time_point> idle_since;
  bool spun = false;
  for (;;) {
    if (stopped_) return;
    if (Op* op = pop_locked()) {
      if (idle_since && idle_spin_.count() > 0) {
        // Work came back within the spin's time: spinning pays off for this load.
        spin_pays_ = Clock::now() - *idle_since <= idle_spin_;
      }
      idle_since.reset();
      spun = false;
      // More queued than this worker can take now: hand the next one to a parked worker.
      Slot* helper = head_ && !spinner_watching_locked() ? unpark_locked() : nullptr;
      lock.unlock();
      if (helper) wake(helper);
      {
        struct Finish {
          WorkerPool* pool;
          ~Finish() { pool->work_finished(); }
        } finish{this};
        op->complete(op, true);
        if (pending_exception) std::rethrow_exception(std::exchange(pending_exception, nullptr));
      }
      lock.lock();
      continue;
    }
    if (outstanding_.load(std::memory_order_acquire) == 0) {
      // No work left at all, as io_context::run() returns then; the other workers go too.
      lock.unlock();
      stop();
      return;
    }
    if (!idle_since && idle_spin_.count() > 0) idle_since = Clock::now();
    if (!spun && spin_pays_ && spinners_ == 0) {
      // One worker at a time watches the queue for a short while before it parks, so that work
      // arriving in quick succession finds it awake. Posts made meanwhile wake nobody: the
      // spinner takes them (after the spin at the latest, under the lock). It spins only while
      // work keeps coming back that soon, so an idle runtime does not spin.
      spun = true;
      ++spinners_;
      spinner_seen_ns_.store(steady_ns(), std::memory_order_relaxed);
      lock.unlock();
      spin();
      lock.lock();
      --spinners_;
      continue;
    }
    // Park on top of the stack until a post (or stop) takes this slot off it.
    slot->woken.store(0, std::memory_order_relaxed);
    slot->next = parked_;
    parked_ = slot;
    lock.unlock();
    slot->woken.wait(0, std::memory_order_acquire);
    lock.lock();
  }
}

}  // namespace base::detail

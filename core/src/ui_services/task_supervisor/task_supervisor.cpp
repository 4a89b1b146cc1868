#include "matrix_core/ui_services/task_supervisor.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "base/runtime/mpsc.hpp"
#include "base/runtime/oneshot.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/watch.hpp"

namespace matrix_core {

struct AccountTaskSupervisor::State {
  std::mutex mu;
  std::unordered_map<std::uint64_t, base::AbortHandle> tasks;
  std::uint64_t next_id = 0;
  bool shutting_down = false;
};

// Raised by every registration that removed its entry; shutdown() waits on it. A watch keeps a
// version, so a removal between shutdown's unlock and its wait is not missed.
struct AccountTaskSupervisor::Idle {
  base::watch::Sender<std::uint64_t> removals;
  Idle() : Idle(base::watch::channel<std::uint64_t>(0)) {}

 private:
  explicit Idle(
      std::pair<base::watch::Sender<std::uint64_t>, base::watch::Receiver<std::uint64_t>> ch)
      : removals(std::move(ch.first)) {}
};

struct AvatarMemberRefreshState::State {
  std::mutex mu;
  std::set<std::string> rooms;
};

// Owned by the task's wrapper for its whole life: removes the task's entry when the wrapper's
// frame goes, and tells a waiting shutdown.
class AccountTaskRegistration {
 public:
  AccountTaskRegistration(std::weak_ptr<AccountTaskSupervisor::State> state,
                          std::shared_ptr<AccountTaskSupervisor::Idle> idle, std::uint64_t id)
      : state_(std::move(state)), idle_(std::move(idle)), task_id_(id) {}
  AccountTaskRegistration(AccountTaskRegistration&& other) noexcept
      : state_(std::exchange(other.state_, {})),
        idle_(std::move(other.idle_)),
        task_id_(other.task_id_) {}
  AccountTaskRegistration(const AccountTaskRegistration&) = delete;
  AccountTaskRegistration& operator=(const AccountTaskRegistration&) = delete;
  AccountTaskRegistration& operator=(AccountTaskRegistration&&) = delete;
  ~AccountTaskRegistration() {
    auto state = state_.lock();
    if (!state) return;
    base::AbortHandle removed;
    bool found = false;
    {
      std::lock_guard lock(state->mu);
      if (auto it = state->tasks.find(task_id_); it != state->tasks.end()) {
        removed = std::move(it->second);
        state->tasks.erase(it);
        found = true;
      }
    }
    if (found && idle_)
      idle_->removals.send_if_modified([](std::uint64_t& n) { return ++n, true; });
  }

 private:
  std::weak_ptr<AccountTaskSupervisor::State> state_;
  std::shared_ptr<AccountTaskSupervisor::Idle> idle_;
  std::uint64_t task_id_;
};

namespace {

// What the wrapper of one task owns. The registration lives in it from the spawn on, so a task
// aborted before its first run still destroys it.
struct SupervisedTask {
  AccountTaskRegistration registration;
  base::oneshot::Receiver<base::Unit> start;
  base::Task<void> body;
};


}  // namespace

AccountTaskSupervisor::AccountTaskSupervisor(asio::any_io_executor executor)
    : executor_(std::move(executor)),
      state_(std::make_shared<State>()),
      idle_(std::make_shared<Idle>()) {}

void AccountTaskSupervisor::spawn(base::Task<void> body) const {
  std::lock_guard lock(state_->mu);
  if (state_->shutting_down) return;
  std::uint64_t id = state_->next_id++;
  auto [start_tx, start_rx] = base::oneshot::channel();
  auto task = std::make_unique<SupervisedTask>(SupervisedTask{
      AccountTaskRegistration(state_, idle_, id), std::move(start_rx), std::move(body)});
  auto supervised = [](std::unique_ptr<SupervisedTask> task) -> base::Task<void> {
    // The sender is gone when the spawner never got to release the task: the body never runs.
    if (!co_await task->start.recv()) co_return;
    co_await std::move(task->body);
  };
  auto handle = base::spawn(executor_, supervised(std::move(task)));
  state_->tasks.insert_or_assign(id, handle.abort_handle());
  (void)start_tx.send(base::Unit{});
  handle.detach();
}

base::Task<void> AccountTaskSupervisor::shutdown() const {
  auto state = state_;
  auto idle = idle_;
  for (;;) {
    // Subscribed before the lock: a removal after the copy below raises a version this receiver
    // has not seen yet.
    auto removals = idle->removals.subscribe();
    std::vector<base::AbortHandle> handles;
    {
      std::lock_guard lock(state->mu);
      state->shutting_down = true;
      if (state->tasks.empty()) co_return;
      handles.reserve(state->tasks.size());
      for (const auto& [id, handle] : state->tasks) handles.push_back(handle);
    }
    for (const auto& handle : handles) handle.abort();
    handles.clear();
    (void)co_await removals.changed();
  }
}

void AccountTaskSupervisor::close() const {
  std::vector<base::AbortHandle> handles;
  {
    std::lock_guard lock(state_->mu);
    state_->shutting_down = true;
    for (const auto& [id, handle] : state_->tasks) handles.push_back(handle);
  }
  for (const auto& handle : handles) handle.abort();
}

bool AccountTaskSupervisor::is_shut_down() const {
  std::lock_guard lock(state_->mu);
  return state_->shutting_down;
}

std::size_t AccountTaskSupervisor::live_tasks() const {
  std::lock_guard lock(state_->mu);
  return state_->tasks.size();
}

std::vector<std::uint64_t> AccountTaskSupervisor::live_task_ids() const {
  std::vector<std::uint64_t> ids;
  {
    std::lock_guard lock(state_->mu);
    for (const auto& [id, handle] : state_->tasks) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

AvatarMemberRefreshState::AvatarMemberRefreshState() : state_(std::make_shared<State>()) {
  auto [tx, rx] = base::mpsc::channel<int>(1);
  wake_ = std::make_shared<base::mpsc::Sender<int>>(std::move(tx));
  woken_ = std::make_shared<base::mpsc::Receiver<int>>(std::move(rx));
}

void AvatarMemberRefreshState::queue(const std::vector<std::string>& room_ids) const {
  {
    std::lock_guard lock(state_->mu);
    state_->rooms.insert(room_ids.begin(), room_ids.end());
  }
  // A full channel already holds the one stored wake-up.
  (void)wake_->try_send(0);
}

std::set<std::string> AvatarMemberRefreshState::take() const {
  std::lock_guard lock(state_->mu);
  return std::exchange(state_->rooms, {});
}

void AvatarMemberRefreshState::clear() const {
  std::lock_guard lock(state_->mu);
  state_->rooms.clear();
}

base::Task<void> AvatarMemberRefreshState::woken() const {
  auto receiver = woken_;
  auto waiting = receiver->ready();
  co_await std::move(waiting);
}

void AvatarMemberRefreshState::take_wake_up() const { (void)woken_->try_recv(); }

bool AvatarMemberRefreshState::has_wake_up() const { return woken_->size() > 0; }

}  // namespace matrix_core

#include "matrix_core/ui_services/task_supervisor.hpp"

#include <functional>

#include "base/runtime/oneshot.hpp"

namespace matrix_core {
namespace {

// Removes the task's id when the task's frame goes, however it ends.
struct Registration {
  std::function<void()> remove;
  ~Registration() {
    if (remove) remove();
  }
};

}  // namespace

AccountTaskSupervisor::AccountTaskSupervisor(asio::any_io_executor executor)
    : executor_(std::move(executor)), state_(std::make_shared<State>()) {}

bool AccountTaskSupervisor::spawn(base::Task<void> task) {
  std::lock_guard lock(state_->mu);
  if (state_->shut_down) return false;
  std::uint64_t id = state_->next_id++;
  auto [start_tx, start_rx] = base::oneshot::channel();
  std::weak_ptr<State> weak = state_;
  auto body = [](base::oneshot::Receiver<base::Unit> start, base::Task<void> task,
                 std::weak_ptr<State> weak, std::uint64_t id) -> base::Task<void> {
    Registration registration;
    registration.remove = [weak, id] {
      if (auto state = weak.lock()) {
        std::lock_guard lock(state->mu);
        state->tasks.erase(id);
      }
    };
    // The sender is gone when the registration was abandoned: the body never runs.
    if (!co_await start.recv()) co_return;
    co_await std::move(task);
  };
  auto handle =
      base::spawn(executor_, body(std::move(start_rx), std::move(task), std::move(weak), id));
  state_->tasks.emplace(id, handle.abort_handle());
  handle.detach();
  (void)start_tx.send(base::Unit{});
  return true;
}

void AccountTaskSupervisor::shutdown() {
  std::map<std::uint64_t, base::AbortHandle> tasks;
  {
    std::lock_guard lock(state_->mu);
    state_->shut_down = true;
    tasks.swap(state_->tasks);
  }
  for (auto& [id, handle] : tasks) handle.abort();
}

bool AccountTaskSupervisor::is_shut_down() const {
  std::lock_guard lock(state_->mu);
  return state_->shut_down;
}

std::size_t AccountTaskSupervisor::live_tasks() const {
  std::lock_guard lock(state_->mu);
  return state_->tasks.size();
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

base::Task<void> AvatarMemberRefreshState::woken() const {
  auto receiver = woken_;
  co_await receiver->recv();
}

}  // namespace matrix_core

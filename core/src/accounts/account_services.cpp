#include "matrix_core/accounts/account_services.hpp"

#include "base/log/log.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/accounts/account_helpers.hpp"

namespace matrix_core::accounts {
namespace {

constexpr std::string_view kLog = "matrix_core::client::account_services";

}  // namespace

base::Task<CoreResult<void>> start_account_services(MatrixCore core,
                                                    std::shared_ptr<mxc::Client> client,
                                                    session::ClientSession client_session) {
  stop_account_tasks(core);
  AccountTaskSupervisor supervisor(core.executor());
  core.task_supervisor()->with(
      [&](std::optional<AccountTaskSupervisor>& slot) { slot = supervisor; });

  std::shared_ptr<mxc::Client> superseded;
  std::uint64_t generation = 0;
  {
    auto inner = co_await core.lock_inner();
    superseded = std::exchange(inner->client, client);
    generation = ++inner->sync_generation;
    if (inner->sync_task) inner->sync_task->abort();
    if (inner->session_task) inner->session_task->abort();
    inner->sync_task.reset();
    inner->session_task.reset();
  }
  if (superseded && superseded != client) {
    auto close = close_client_stores(superseded, kReasonSuperseded);
    co_await std::move(close);
  }
  auto sync = core.spawn_sync(client, supervisor, generation);
  auto persistence = core.spawn_session_change_persistence(client, std::move(client_session));
  {
    auto inner = co_await core.lock_inner();
    if (inner->sync_generation == generation) {
      inner->sync_task.emplace(std::move(sync));
      inner->session_task.emplace(std::move(persistence));
    } else {
      // Another account took over while the tasks started: they must not run on.
      sync.abort();
      persistence.abort();
    }
  }
  base::log::info(kLog, "account services started", {{"generation", generation}});
  co_return CoreResult<void>{};
}

void stop_account_tasks(const MatrixCore& core) {
  auto supervisor = core.task_supervisor()->with(
      [](std::optional<AccountTaskSupervisor>& slot) { return std::exchange(slot, std::nullopt); });
  if (supervisor) supervisor->close();
}

base::Task<void> deactivate(MatrixCore core, ActiveClientDisposal disposal,
                            std::string_view reason) {
  stop_account_tasks(core);
  std::shared_ptr<mxc::Client> client;
  std::optional<PendingLogin> pending;
  std::optional<base::JoinHandle<void>> sync;
  std::optional<base::JoinHandle<void>> persistence;
  {
    auto inner = co_await core.lock_inner();
    ++inner->sync_generation;
    client = std::move(inner->client);
    pending = std::exchange(inner->pending_login, std::nullopt);
    sync = std::exchange(inner->sync_task, std::nullopt);
    persistence = std::exchange(inner->session_task, std::nullopt);
  }
  if (sync) sync->abort();
  if (persistence) persistence->abort();
  if (client) {
    if (disposal == ActiveClientDisposal::Logout) {
      auto logout = best_effort_logout_client(client);
      co_await std::move(logout);
    } else {
      auto close = close_client_stores(client, reason);
      co_await std::move(close);
    }
  }
  if (pending && pending->client) {
    auto close = close_client_stores(pending->client, kReasonPendingDiscarded);
    co_await std::move(close);
  }
  core.read_model()->clear();
}

base::Task<void> deactivate_active_account(MatrixCore core) {
  auto task = deactivate(core, ActiveClientDisposal::Close, kReasonAccountSwitched);
  co_await std::move(task);
}

}  // namespace matrix_core::accounts

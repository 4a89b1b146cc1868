/*
 * Saves agent thread turns to the account directory, gathering bursts of changes into one write. A
 * schedule call bumps a watched counter, which wakes a background writer that waits out a delay
 * and then saves. An immediate save skips the delay but takes the same mutex, so the two never
 * write at once.
 */
#include "matrix_core/ui_services/agent_thread_turn_persistence.hpp"

#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/time.hpp"
#include "base/runtime/watch.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/session/unread_state.hpp"

namespace matrix_core::ui_services {
namespace {

constexpr std::string_view kLog = "matrix_core::ui_services";

}  // namespace


// `clock` is held by reference in the spawned writer and must outlive it.
AgentThreadTurnPersistence AgentThreadTurnPersistence::start(
    SharedReadModel read_model, std::filesystem::path account_dir,
    const AccountTaskSupervisor& supervisor, base::Clock& clock) {
  auto [tx, rx] = base::watch::channel<std::uint64_t>(0);
  auto write_lock = std::make_shared<base::AsyncMutex>();
  // Written as lambdas: as functions these two coroutines got broken parameter copies
  // (see "Coroutines and GCC 12" in docs/conventions.md).
  auto writer = [](base::watch::Receiver<std::uint64_t> changes, SharedReadModel read_model,
                   std::filesystem::path account_dir, std::shared_ptr<base::AsyncMutex> write_lock,
                   base::Clock& clock) -> base::Task<void> {
    // Completes once every sending end is gone; changes meanwhile are ignored.
    auto senders_gone = [](base::watch::Receiver<std::uint64_t>& changes) -> base::Task<void> {
      for (;;) {
        auto changed = co_await changes.changed();
        if (!changed) co_return;
      }
    };
    for (;;) {
      auto changed = co_await changes.changed();
      if (!changed) co_return;
      auto deadline = clock.monotonic_now() + kAgentTurnPersistDelay;
      // The turns are read only after the wait, so changes made during the delay are part of the
      // same save.
      auto outcome = co_await base::race(clock.sleep_until(deadline), senders_gone(changes));
      // Index 1 means every sender is gone: the writer ends, and a save still waiting out its
      // delay is not made.
      if (outcome.index() == 1) co_return;
      auto guard = co_await write_lock->lock();
      co_await persist_agent_thread_turns(read_model, account_dir);
    }
  };
  // The model, directory and lock are copied here because the returned object takes the originals
  // by move just below.
  supervisor.spawn(writer(std::move(rx), read_model, account_dir, write_lock, clock));
  return AgentThreadTurnPersistence(std::move(read_model), std::move(account_dir),
                                    std::make_shared<base::watch::Sender<std::uint64_t>>(
                                        std::move(tx)),
                                    std::move(write_lock));
}

void AgentThreadTurnPersistence::schedule() const {
  // Returning true marks the value as changed; the writer only waits for the change and never
  // reads the number.
  changes_->send_if_modified([](std::uint64_t& n) {
    ++n;
    return true;
  });
}

base::Task<void> AgentThreadTurnPersistence::persist_now() const {
  // The local copy is declared before the guard and so destroyed after it, which keeps the mutex
  // alive until it is unlocked. The object itself must also live through the wait, since its
  // members are read afterwards.
  auto lock = write_lock_;
  auto guard = co_await lock->lock();
  co_await persist_agent_thread_turns(read_model_, account_dir_);
}

// Callers in this class hold the write lock around both the read and the save, so a later save
// cannot be overwritten by older turns.
base::Task<void> persist_agent_thread_turns(SharedReadModel read_model,
                                            std::filesystem::path account_dir) {
  auto turns = read_model->read(
      [](const store::ReadModel& model) { return model.persisted_agent_thread_turns(); });
  // Capturing by reference works because this coroutine stays suspended, with its locals alive,
  // until the blocking call ends.
  auto saved = co_await base::blocking([&] {
    return session::save_agent_thread_turns(account_dir, turns);
  });
  // A failure is only logged and callers are not told; the turns in the read model are unaffected,
  // so a later save can still write them.
  if (!saved) {
    base::log::warn(kLog, "failed to persist Agent thread turn state",
                    {{"error", saved.error().display()}});
  }
}

}  // namespace matrix_core::ui_services

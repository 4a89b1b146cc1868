#include "mxc/store/wal_checkpointer.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "base/sqlite/database.hpp"

namespace mxc::store {

WalCheckpointer::WalCheckpointer(std::filesystem::path file, int pages)
    : file_(std::move(file)), pages_(pages < 1 ? 1 : pages), thread_([this] { run(); }) {}

WalCheckpointer::~WalCheckpointer() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
  db_.reset();
}

void WalCheckpointer::attach(base::sqlite::Database& writer) {
  // The hook replaces the connection's automatic checkpoints.
  if (writer.native_handle() != nullptr) sqlite3_wal_hook(writer.native_handle(), &on_commit, this);
}

int WalCheckpointer::on_commit(void* self, sqlite3* db, const char* name, int pages) {
  auto* c = static_cast<WalCheckpointer*>(self);
  if (pages < c->pages_) {
    std::lock_guard lock(c->mu_);
    c->woken_at_ = 0;
    return SQLITE_OK;
  }
  if (pages / kCatchUp >= c->pages_) {
    // The copies on the thread have not kept up. Under a steady stream of commits each copy ends
    // with frames committed after it started, and the log only starts over once all of it has
    // been copied, so it would grow without end. This commit copies the rest itself (the thread
    // has copied most of it); the next commit then starts the log anew.
    int frames = 0, copied = 0;
    if (sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied) ==
            SQLITE_OK &&
        copied == frames) {
      return SQLITE_OK;
    }
  }
  {
    std::lock_guard lock(c->mu_);
    // Woken for this part of the log already (a copy runs or ran for it).
    const int step = std::max(1, c->pages_ / kWakeParts);
    if (c->woken_at_ != 0 && pages >= c->woken_at_ && pages - c->woken_at_ < step) {
      return SQLITE_OK;
    }
    c->woken_at_ = pages;
    c->pending_ = true;
  }
  c->cv_.notify_all();
  return SQLITE_OK;
}

void WalCheckpointer::quiesce() {
  std::unique_lock lock(mu_);
  pending_ = false;
  cv_.wait(lock, [&] { return !running_; });
  // No copy runs, and none starts while the lock is held: the connection is free to close here.
  db_.reset();
}

void WalCheckpointer::wait_idle() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !pending_ && !running_; });
}

std::uint64_t WalCheckpointer::checkpoints() const {
  std::lock_guard lock(mu_);
  return done_;
}

void WalCheckpointer::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || pending_; });
    if (stop_) return;
    pending_ = false;
    running_ = true;
    lock.unlock();
    checkpoint();
    lock.lock();
    running_ = false;
    ++done_;
    cv_.notify_all();
  }
}

// Runs on the thread with running_ set, which keeps quiesce() from closing db_ meanwhile.
void WalCheckpointer::checkpoint() {
  // A connection of its own: a passive checkpoint takes no lock that the writer or a reader
  // waits for, and copies what no reader still needs from the log. The file is never created
  // here; a store that was removed meanwhile is left alone (and tried again at the next copy).
  if (!db_) {
    base::sqlite::OpenOptions options;
    options.create = false;
    auto db = base::sqlite::Database::open(file_, options);
    if (!db) return;
    db_ = std::make_unique<base::sqlite::Database>(std::move(*db));
  }
  sqlite3_wal_checkpoint_v2(db_->native_handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                            nullptr);
}

}  // namespace mxc::store

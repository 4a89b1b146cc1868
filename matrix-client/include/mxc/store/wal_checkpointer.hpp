// Copies a store's write-ahead log back into the database file on a thread of its own. SQLite
// does this copy (and its sync to disk) inside the commit that fills the log; for a store that
// takes large writes on the sync path, that put tens of milliseconds on one commit in ten. The
// copy changes nothing of what is stored: a committed write is in the log, and the log is read
// as part of the database until it has been copied.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

struct sqlite3;

namespace base::sqlite {
class Database;
}

namespace mxc::store {

class WalCheckpointer {
 public:
  // SQLite's own threshold: a log of 1000 pages (4 MiB) is copied back.
  static constexpr int kDefaultPages = 1000;
  // A commit that leaves the log at this many times the threshold copies it back itself, as the
  // copies on the thread have fallen behind the commits.
  static constexpr int kCatchUp = 4;
  // Past the threshold, the thread is woken again once the log has grown by this part of the
  // threshold since it was last woken, not by every commit: under a stream of small commits a
  // copy (and its two syncs to disk) ran for nearly every one of them.
  static constexpr int kWakeParts = 8;

  // For the database file `file`, whose log is copied once it holds `pages` pages.
  explicit WalCheckpointer(std::filesystem::path file, int pages = kDefaultPages);
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Turns off the checkpoints in `writer`'s commits; a commit that leaves the log at the
  // threshold or above wakes this one instead (at kCatchUp times the threshold it copies the log
  // itself). `writer` must be a connection to `file`.
  void attach(base::sqlite::Database& writer);
  // Waits for a copy under way and drops a pending one, and closes this one's connection to the
  // file (the next copy opens it again); for when the writer is to close and release the file.
  void quiesce();
  // Waits until no copy is pending or under way.
  void wait_idle();
  // How many copies have run.
  std::uint64_t checkpoints() const;

 private:
  static int on_commit(void* self, sqlite3* db, const char* name, int pages);
  void run();
  void checkpoint();

  std::filesystem::path file_;
  int pages_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool pending_ = false;
  bool running_ = false;
  bool stop_ = false;
  std::uint64_t done_ = 0;
  // The log's size at the commit that last woke the thread; 0 once it has started over.
  int woken_at_ = 0;
  // The thread's connection to the file, kept from one copy to the next (opening one per copy
  // cost more than most copies); used by the thread during a copy and closed by quiesce().
  std::unique_ptr<base::sqlite::Database> db_;
  std::thread thread_;
};

}  // namespace mxc::store

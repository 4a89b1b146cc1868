// Kills a child process with SIGKILL while it writes the account registry, a session file and the
// download index, and checks after every kill that each file reads back whole and that no
// committed account is lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "base/fs/fs.hpp"
#include "base/sqlite/sqlite.hpp"
#include "matrix_core/account/account_store.hpp"
#include "matrix_core/account/atomic_json.hpp"
#include "matrix_core/account/startup.hpp"
#include "matrix_core/media/media_downloads.hpp"
#include "matrix_core/session/session.hpp"

namespace matrix_core {
namespace {

constexpr int kRounds = 200;

std::string account_id(std::size_t n) {
  return fmt::format("00000000-0000-4000-8000-{:012}", n);
}

// The child: appends accounts, rewrites the profile, saves the session and cycles downloads, and
// reports each finished step with one byte on `progress`. It never returns.
[[noreturn]] void child_loop(const std::filesystem::path& data, int progress) {
  auto loaded = account::load_account_registry(data);
  if (!loaded) ::_exit(2);
  account::AccountStore store(data, loaded->registry);
  auto session_dir = data / "session-account";
  media_downloads::DownloadIndex index(data / "media-store");
  for (std::uint64_t step = 0;; ++step) {
    std::size_t n = store.registry().accounts.size();
    if (!store.activate_new_account(account_id(n), fmt::format("@u{}:hs", n), "https://hs"))
      ::_exit(3);
    LoginStateDto profile;
    profile.display_name = fmt::format("name {}", step);
    if (!store.update_account_profile(account_id(n), profile)) ::_exit(4);

    session::StoredSession s;
    s.client_session.homeserver = fmt::format("https://hs/{}", n);  // grows across children
    s.client_session.db_path = session_dir / "store";
    s.client_session.passphrase = std::string(32, 'p');
    if (!session::save_session(session_dir, s)) ::_exit(5);

    auto request = media_downloads::DownloadRequest::create("mxc://hs/" + std::to_string(step % 5),
                                                            media_store::MediaFormat::file(), 0,
                                                            "text/plain", "file.txt");
    auto reservation = index.reserve(request);
    if (reservation) {
      if (step % 2 == 0) {
        if (!base::fs::write_atomic(reservation->path, "content")) ::_exit(6);
        (void)index.complete(*reservation, 7);
      } else {
        (void)index.cancel(*reservation);
      }
    }
    char byte = 1;
    if (::write(progress, &byte, 1) != 1) ::_exit(7);
  }
}

TEST(PersistenceCrashTest, KilledWritersLeaveOldOrNewContentAndLoseNoAccount) {
  auto data =
      std::filesystem::temp_directory_path() / ("persistence_crash_" + std::to_string(::getpid()));
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data / "session-account");
  std::mt19937 random(12345);
  std::size_t committed_accounts = 0;
  long committed_session_step = -1;
  int mid_write_kills = 0;

  for (int round = 0; round < kRounds; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      child_loop(data, fds[1]);
    }
    ::close(fds[1]);
    // Let the child finish a random number of steps, then kill it wherever it is.
    int steps = std::uniform_int_distribution<int>(0, 3)(random);
    for (int i = 0; i < steps; ++i) {
      char byte;
      ASSERT_EQ(::read(fds[0], &byte, 1), 1) << "child ended early in round " << round;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);

    // A kill inside a write leaves its temporary file or backup behind (start-up removes the
    // registry's; the session's are removed here so the next round's count is its own).
    bool mid_write = false;
    for (const auto& e : std::filesystem::directory_iterator(data)) {
      auto name = e.path().filename().string();
      mid_write = mid_write || name.starts_with("accounts.tmp-") || name == "accounts.bak";
    }
    for (const auto& e : std::filesystem::directory_iterator(data / "session-account")) {
      if (e.path().filename().string().starts_with(".tmp-")) {
        mid_write = true;
        std::filesystem::remove(e.path());
      }
    }
    mid_write_kills += mid_write;

    // The registry: whole, valid, never fewer accounts than were committed before this round.
    auto loaded = account::load_account_registry(data);
    ASSERT_TRUE(loaded) << loaded.error().display();
    ASSERT_FALSE(loaded->repaired) << loaded->repaired->display();
    const auto& accounts = loaded->registry.accounts;
    ASSERT_GE(accounts.size(), committed_accounts) << "round " << round;
    for (std::size_t i = 0; i < accounts.size(); ++i) ASSERT_EQ(accounts[i].id, account_id(i));
    committed_accounts = accounts.size();

    // The session file: old or new content, never torn.
    auto session = session::load_session(data / "session-account");
    ASSERT_TRUE(session) << session.error().display();
    if (*session) {
      long step = std::stol(
          (*session)->client_session.homeserver.substr(std::string("https://hs/").size()));
      ASSERT_GE(step, committed_session_step);
      committed_session_step = step;
    }

    // The download index: a sound database the next run can use.
    if (std::filesystem::exists(data / "media-store" / "index.sqlite3")) {
      auto db = base::sqlite::Database::open(data / "media-store" / "index.sqlite3");
      ASSERT_TRUE(db);
      auto check = db->query_row<std::string>("PRAGMA integrity_check");
      ASSERT_TRUE(check && *check);
      ASSERT_EQ(**check, "ok");
      media_downloads::DownloadIndex index(data / "media-store");
      auto request = media_downloads::DownloadRequest::create(
          "mxc://hs/0", media_store::MediaFormat::file(), 0, "text/plain", "file.txt");
      ASSERT_TRUE(index.cached_path(request));
    }
  }
  std::cout << "crash test: " << kRounds << " kills, " << mid_write_kills
            << " of them during a registry or session write, " << committed_accounts
            << " accounts committed\n";
  RecordProperty("kills", kRounds);
  RecordProperty("mid_write_kills", mid_write_kills);
  EXPECT_GT(committed_accounts, 0u);
  std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace matrix_core

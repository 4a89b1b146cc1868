/*
 * Prepares the SQLite store files of an account so that a client can open them, and moves damaged
 * ones out of the way. desktop_sqlite_store_config derives the key from the session's passphrase,
 * runs one rewrap job per existing file and returns folder, secret and the names of the files set
 * aside. set_aside_damaged_stores is the later pass, for damage noticed only once a client reads
 * the stores. Rewrapping and checking run through base::blocking, so they do not hold up the
 * executor.
 */
#include "matrix_core/accounts/store_config.hpp"

#include <asio/this_coro.hpp>
#include <optional>
#include <system_error>
#include <vector>

#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/spawn.hpp"
#include "matrix_core/desktop_store/desktop_store.hpp"
#include "mxc/store/damaged_store.hpp"

namespace matrix_core::accounts {
namespace {

constexpr std::string_view kLog = "matrix_core::client::store_config";

bool store_file_exists(const std::filesystem::path& file) {
  std::error_code ec;
  auto status = std::filesystem::status(file, ec);
  // A file whose status cannot be read counts as absent and is skipped; the error_code overload
  // keeps the query from throwing.
  return !ec && std::filesystem::exists(status);
}

// Moves a damaged store file aside, kept for the user, and names both files in the log.
CoreResult<void> set_aside(const std::filesystem::path& file) {
  auto moved = mxc::store::set_aside_store_file(file);
  if (!moved) {
    return std::unexpected(CoreError::storage_fmt("set aside the damaged store {}: {}",
                                                  file.string(), moved.error().full_message()));
  }
  base::log::warn(kLog, "a damaged store file was set aside",
                  {{"store", file.string()}, {"kept_as", moved->string()}});
  return {};
}

base::Task<CoreResult<desktop_store::StoreFileState>> rewrap_job(std::filesystem::path file,
                                                                 std::string passphrase,
                                                                 mxc::Key32 key) {
  // Holds its own copies of the inputs, so it does not depend on the coroutine's parameters while
  // it runs elsewhere.
  auto work = [file, passphrase, key]() -> CoreResult<desktop_store::StoreFileState> {
    auto state = desktop_store::rewrap_store_cipher(file, passphrase, key);
    // Errors and undamaged states pass straight through; only damage needs a decision here.
    if (!state || *state != desktop_store::StoreFileState::Damaged) return state;
    // The client sets a damaged send queue aside itself, keeping what can still be read of it.
    if (file.filename() == kSendQueueFileName) return desktop_store::StoreFileState::Usable;
    if (auto moved = set_aside(file); !moved) return std::unexpected(std::move(moved.error()));
    return state;
  };
  auto pending = base::blocking(std::move(work));
  co_return co_await std::move(pending);
}

}  // namespace

// Losing the event cache or the send queue does not call for a new sign-in, while losing another
// store file does. An empty list gives false.
bool needs_sign_in(const std::vector<std::string_view>& set_aside) {
  for (auto name : set_aside) {
    if (name != kEventCacheFileName && name != kSendQueueFileName) return true;
  }
  return false;
}

SqliteStoreConfig sqlite_store_config(const session::ClientSession& session,
                                      const std::optional<mxc::Key32>& key) {
  SqliteStoreConfig config{.folder = session.db_path, .secret = {}, .set_aside = {}};
  if (key) {
    config.secret = mxc::store::RawKey{*key};
  } else {
    config.secret = mxc::store::Passphrase{session.passphrase};
  }
  return config;
}

base::Task<CoreResult<SqliteStoreConfig>> desktop_sqlite_store_config(
    session::ClientSession session) {
  auto key = desktop_store::derive_desktop_store_key(session.passphrase);
  if (!key) co_return std::unexpected(std::move(key.error()));

  asio::any_io_executor executor = co_await asio::this_coro::executor;
  std::vector<
      std::pair<std::string_view, base::JoinHandle<CoreResult<desktop_store::StoreFileState>>>>
      jobs;
  for (std::string_view name : kStoreFileNames) {
    auto file = session.db_path / name;
    if (!store_file_exists(file)) continue;
    // The jobs are all started before the first one is joined, so the files are worked on side by
    // side. Files that do not exist get no job, and a new account therefore ends with an empty
    // set_aside.
    jobs.emplace_back(name, base::spawn(executor, rewrap_job(file, session.passphrase, *key)));
  }
  // Every job is awaited before an error is reported, so none outlives this call.
  std::optional<CoreError> failure;
  std::vector<std::string_view> set_aside;
  for (auto& [name, job] : jobs) {
    auto done = co_await job.join();
    if (!done) {
      if (!failure) {
        failure =
            CoreError::storage_fmt("join desktop store-key migration: {}", done.error().message);
      }
      continue;
    }
    if (!*done) {
      // The first failure in the order of kStoreFileNames is the one reported; later ones are
      // dropped.
      if (!failure) failure = std::move(done->error());
      continue;
    }
    if (**done == desktop_store::StoreFileState::Damaged) set_aside.push_back(name);
  }
  if (failure) co_return std::unexpected(std::move(*failure));
  auto config = sqlite_store_config(session, *key);
  config.set_aside = std::move(set_aside);
  co_return config;
}

base::Task<CoreResult<std::vector<std::string_view>>> set_aside_damaged_stores(
    std::filesystem::path folder) {
  auto work = [folder]() -> CoreResult<std::vector<std::string_view>> {
    std::vector<std::string_view> set;
    for (std::string_view name : kStoreFileNames) {
      auto file = folder / name;
      auto damaged = mxc::store::check_store_file(file);
      if (!damaged) {
        return std::unexpected(CoreError::storage_fmt("check the store {}: {}", file.string(),
                                                      damaged.error().full_message()));
      }
      if (!*damaged) continue;
      // The pass stops at the first failure. Files moved before it stay moved, so a repeated call
      // has just the remaining ones to deal with.
      if (auto moved = set_aside(file); !moved) return std::unexpected(std::move(moved.error()));
      set.push_back(name);
    }
    return set;
  };
  auto pending = base::blocking(std::move(work));
  co_return co_await std::move(pending);
}

}  // namespace matrix_core::accounts

#include "matrix_core/accounts/store_config.hpp"

#include <asio/this_coro.hpp>
#include <optional>
#include <system_error>
#include <vector>

#include "base/runtime/blocking.hpp"
#include "base/runtime/spawn.hpp"
#include "matrix_core/desktop_store/desktop_store.hpp"

namespace matrix_core::accounts {
namespace {

base::Task<CoreResult<void>> rewrap_job(std::filesystem::path file, std::string passphrase,
                                        mxc::Key32 key) {
  auto work = [file, passphrase, key] {
    return desktop_store::rewrap_store_cipher(file, passphrase, key);
  };
  co_return co_await base::blocking(std::move(work));
}

}  // namespace

base::Task<CoreResult<SqliteStoreConfig>> desktop_sqlite_store_config(
    session::ClientSession session) {
  auto key = desktop_store::derive_desktop_store_key(session.passphrase);
  if (!key) co_return std::unexpected(std::move(key.error()));

  asio::any_io_executor executor = co_await asio::this_coro::executor;
  std::vector<base::JoinHandle<CoreResult<void>>> jobs;
  for (std::string_view name : kStoreFileNames) {
    auto file = session.db_path / name;
    std::error_code ec;
    auto status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(status)) continue;
    jobs.push_back(base::spawn(executor, rewrap_job(file, session.passphrase, *key)));
  }
  // Every job is awaited before an error is reported, so none outlives this call.
  std::optional<CoreError> failure;
  for (auto& job : jobs) {
    auto done = co_await job.join();
    if (!done) {
      if (!failure) {
        failure =
            CoreError::storage_fmt("join desktop store-key migration: {}", done.error().message);
      }
      continue;
    }
    if (!*done && !failure) failure = std::move(done->error());
  }
  if (failure) co_return std::unexpected(std::move(*failure));
  mxc::store::RawKey raw;
  raw.bytes = *key;
  co_return SqliteStoreConfig{.folder = session.db_path, .secret = raw};
}

}  // namespace matrix_core::accounts

// The local state store's copy of the account's global account data.
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "runtime/blocking_job.hpp"

namespace mxc {

base::Task<std::expected<std::optional<std::string>, Error>> Client::stored_global_account_data(
    std::string type) {
  auto b = state();
  if (!b) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  auto job = [b, type] { return b->store().global_account_data(type); };
  auto job_task = blocking_job(std::move(job));
  co_return co_await std::move(job_task);
}

base::Task<std::expected<void, Error>> Client::store_global_account_data_locally(
    std::string type, base::json::Value content) {
  auto b = state();
  if (!b) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  auto job = [b, type, content] { return b->save_global_account_data(type, content); };
  auto job_task = blocking_job(std::move(job));
  co_return co_await std::move(job_task);
}

}  // namespace mxc

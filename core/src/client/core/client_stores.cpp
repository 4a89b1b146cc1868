/*
 * Pauses a Matrix client to close its stores, logging the start and the outcome.
 */
#include "matrix_core/client/core/client_stores.hpp"

#include "base/log/log.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::accounts {
namespace {

constexpr std::string_view kLog = "matrix_core::client::account_helpers";

}  // namespace

// A null client is a no-op, and failure is logged, not returned. The text behind reason must
// outlive the coroutine, which uses it after suspending.
base::Task<void> close_client_stores(std::shared_ptr<mxc::Client> client, std::string_view reason) {
  if (!client) co_return;
  base::log::info(kLog, "closing Matrix client stores", {{"reason", reason}});
  auto pause = client->pause();
  if (auto paused = co_await std::move(pause); !paused) {
    base::log::warn(kLog, "failed to close Matrix client stores",
                    {{"error", paused.error().full_message()}, {"reason", reason}});
    co_return;
  }
  base::log::info(kLog, "closed Matrix client stores", {{"reason", reason}});
}

}  // namespace matrix_core::accounts

/*
 * Ends a client's session on its homeserver and builds a login state from saved account data. The
 * best-effort logout wraps the plain revocation: it turns a failure into a log line and then
 * closes the client's stores, so the client should not be used afterwards.
 */
#include "matrix_core/accounts/account_helpers.hpp"

#include "base/log/log.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/oauth.hpp"

namespace matrix_core::accounts {
namespace {

constexpr std::string_view kLog = "matrix_core::client::account_helpers";

}  // namespace

base::Task<CoreResult<void>> revoke_client_session(std::shared_ptr<mxc::Client> client) {
  std::expected<void, mxc::Error> revoked;
  // The kind of session decides the endpoint: a client with an OAuth session logs out through
  // OAuth, any other through the client's own logout.
  if (client->oauth().session()) {
    auto task = client->oauth().logout();
    revoked = co_await std::move(task);
  } else {
    auto task = client->logout();
    revoked = co_await std::move(task);
  }
  if (revoked) co_return CoreResult<void>{};
  // An ignorable logout error counts as success, so callers see an error only when the session may
  // still be live.
  if (is_ignorable_logout_error(revoked.error())) co_return CoreResult<void>{};
  co_return std::unexpected(from_mxc("", revoked.error()));
}

base::Task<void> best_effort_logout_client(std::shared_ptr<mxc::Client> client) {
  if (!client) co_return;
  auto revoke = revoke_client_session(client);
  auto revoked = co_await std::move(revoke);
  if (!revoked) {
    base::log::warn(kLog, "failed to revoke a discarded session",
                    {{"error", revoked.error().display()}});
  }
  // Runs whether or not the revocation succeeded.
  auto close = close_client_stores(client, kReasonDiscardedClient);
  co_await std::move(close);
}

LoginStateDto cached_login_state_from_account(
    bool has_session, std::string user_id, std::string homeserver,
    const std::optional<account::AccountSummary>& account) {
  LoginStateDto state;
  state.has_session = has_session;
  state.user_id = std::move(user_id);
  state.homeserver = std::move(homeserver);
  if (account) {
    state.display_name = account->display_name;
    state.avatar_url = account->avatar_url;
  }
  return state;
}

}  // namespace matrix_core::accounts

/*
 * Copies account summaries into list entries, one for one and in the same order, and instantiates
 * the codecs for them.
 */
#include "app/ipc_codecs/account_results.hpp"

namespace app::ipc {

std::vector<AccountListEntry> account_list(
    const std::vector<matrix_core::account::AccountSummary>& accounts) {
  std::vector<AccountListEntry> out;
  out.reserve(accounts.size());
  for (const auto& a : accounts) {
    // The values are matched by position, so they must follow the field order of AccountListEntry.
    out.push_back({a.id, a.user_id, a.display_name, a.avatar_url, a.homeserver, a.is_active});
  }
  return out;
}

}  // namespace app::ipc

// The codecs declared in account_results.hpp, generated once, here.
template struct base::json::Record<app::ipc::AccountListEntry>;
template struct base::json::Record<matrix_core::LoginStateDto>;

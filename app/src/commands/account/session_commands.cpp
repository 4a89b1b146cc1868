/*
 * Restores the session at start-up, reads the login state, and holds two helpers that the other
 * session commands share: the check of a homeserver's scheme and the closing of secondary windows.
 * A restore runs in a fixed order: the core restores, analytics follows the result, and a meeting
 * join that was waiting is replayed if there is a session. The registration at the end also brings
 * in the configuration, sign-in and account switch commands.
 */
#include "app/commands/account/session_commands.hpp"

#include <algorithm>

#include "app/commands/account/session_commands_parts.hpp"
#include "app/commands/account/session_contract.hpp"
#include "app/commands/meeting/meeting_window.hpp"
#include "base/http/test_trust.hpp"
#include "base/log/log.hpp"
#include "base/url/url.hpp"
#include "matrix_core/accounts/auth_helpers.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/accounts/session_restore.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using matrix_core::LoginStateDto;
using namespace session_contract;
template <class T>
using Reply = ipc::Reply<T>;
using matrix_core::CoreError;
using matrix_core::CoreResult;
using namespace session_parts;

constexpr std::string_view kTarget = "app::session_commands";
constexpr std::string_view kMainWindow = "main";

// --- commands ---

base::Task<Reply<LoginStateDto>> matrix_restore_session(std::shared_ptr<Call> call, ipc::NoArgs) {
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  // At start-up a homeserver that is away for the moment is waited for, the window showing the
  // account as connecting.
  auto restore = matrix_core::accounts::restore_session_with_mode(
      context->core, matrix_core::accounts::SessionRestoreMode::Full,
      matrix_core::accounts::HomeserverAway::WaitForIt);
  // A failed restore returns here, before analytics or the pending join is touched.
  auto restored = co_await std::move(restore);
  if (!restored) co_return core_failure(restored.error());
  auto follow = follow_in_analytics(call->app, context->core, *restored);
  co_await std::move(follow);
  if (restored->has_session) replay_pending_meeting_join(call->app);
  co_return std::move(*restored);
}

base::Task<Reply<LoginStateDto>> matrix_get_login_state(std::shared_ptr<Call> call, ipc::NoArgs) {
  auto context = context_of(*call);
  if (!context) co_return std::unexpected(context.error());
  auto read = matrix_core::accounts::login_state(context->core);
  co_return core_reply(co_await std::move(read));
}

}  // namespace

// Refuses plain http to another computer. An input that normalises to http on example.org is
// refused, https passes whatever its host, and http passes on a loopback host. Success says no
// more than that: normalised text that does not parse as a URL passes too, while a failure to
// normalise is returned as it is.
CoreResult<void> check_homeserver_scheme(std::string_view typed) {
  auto normalized = matrix_core::accounts::normalize_homeserver_input(typed);
  if (!normalized) return std::unexpected(std::move(normalized.error()));
  auto url = base::url::Url::parse(*normalized);
  if (!url || url->scheme() != "http") return {};
  const std::string_view host = url->hostname();
  if (base::http::is_loopback_host(host)) return {};
  return std::unexpected(
      CoreError::invalid_argument("homeserver must use https unless it runs on this computer"));
}

// The main window stays open whatever `keep` holds. With "main", "settings" and "code-view" open
// and `keep` naming "settings", only "code-view" is closed.
void close_secondary_windows_except(shell::App& app, std::span<const std::string_view> keep) {
  // The windows open now: one created after this call, before the close runs, stays open.
  std::vector<std::string> closing;
  for (std::string& label : app.window_labels()) {
    if (label == kMainWindow || std::ranges::find(keep, label) != keep.end()) continue;
    closing.push_back(std::move(label));
  }
  // The task may run after this function has returned, so it owns its list of labels; `app` is
  // held by reference and must outlive it. Callers cannot count on the windows being gone on
  // return.
  app.main_thread().post([&app, closing = std::move(closing)] {
    for (const std::string& label : closing) {
      // Looked up again by label, because a window may have closed since the list was made. A
      // failed close is logged and the rest still get their turn.
      auto window = app.window(label);
      if (!window) continue;
      if (auto closed = window->close(); !closed) {
        base::log::warn(kTarget, "failed to close secondary window",
                        {{"label", label}, {"error", closed.error().message}});
      }
    }
  });
}

void register_session_commands(ipc::CommandTable& table) {
  table.add(kRestoreSession, matrix_restore_session);
  table.add(kGetLoginState, matrix_get_login_state);
  session_parts::register_config_commands(table);
  session_parts::register_sign_in_commands(table);
  session_parts::register_account_switch_commands(table);
}

}  // namespace app::commands

#include "app/commands/minutes/minutes_session_commands.hpp"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "app/commands/core/app_state.hpp"
#include "app/commands/minutes/minutes_audio_commands.hpp"
#include "app/commands/minutes/minutes_session_contract.hpp"
#include "base/json/write.hpp"
#include "app/commands/minutes/minutes_command_context.hpp"
#include "matrix_core/accounts/discovery.hpp"
#include "minutes/service/audio_download.hpp"
#include "matrix_core/authed_request/authed_request.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using matrix_core::CoreError;
using matrix_core::CoreResult;
using minutes::MinutesCommandError;

// A ticket answer is a small JSON object.
constexpr std::uint64_t kTicketAnswerLimit = 64 * 1024;

base::Task<std::optional<std::string>> active_account_id(matrix_core::MatrixCore core) {
  auto accounts = core.accounts();
  if (!accounts) co_return std::nullopt;
  for (const auto& account : *accounts) {
    if (account.is_active) co_return account.user_id;
  }
  co_return std::nullopt;
}

base::Task<CoreResult<std::string>> backend_for_platform(matrix_core::MatrixCore core,
                                                         std::string platform) {
  auto reading = matrix_core::accounts::effective_tamsi_config(core);
  auto config = co_await std::move(reading);
  if (!config) co_return std::unexpected(config.error());
  auto backend = config->minutes_backend(platform);
  if (!backend) {
    co_return std::unexpected(CoreError::other(
        fmt::format("Minutes backend is not configured for the {} platform", platform)));
  }
  co_return std::move(backend->first);
}

base::Task<CoreResult<matrix_core::AuthedResponse>> send_to_homeserver(
    matrix_core::MatrixCore core, matrix_core::AuthedCustomRequest request) {
  auto taking = core.active_client();
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(active.error());
  auto sending = matrix_core::send_with_reauth(active->client, std::move(request),
                                               kTicketAnswerLimit);
  auto answer = co_await std::move(sending);
  if (!answer) {
    if (answer.error().kind == matrix_core::AuthedSendError::Kind::NoAccessToken) {
      co_return std::unexpected(CoreError::not_logged_in());
    }
    co_return std::unexpected(
        CoreError::matrix(fmt::format("create Minutes Native ticket: {}", answer.error().cause)));
  }
  co_return std::move(*answer);
}

base::Task<ipc::Reply<minutes::records::MinutesNativeSessionInfo>> minutes_create_native_session(
    std::shared_ptr<Call> call, minutes_session_contract::CreateSessionRequest given) {
  // Explicit creations, recording starts and the uploads that read the session never overlap; a
  // second creation waits for the first and then exchanges its own session.
  auto locking = minutes_session_state(call->app).operation_lock().lock();
  auto guard = co_await std::move(locking);
  auto platform = minutes::minutes_platform(given.workspace_platform);
  if (!platform) co_return rejected(MinutesCommandError::from(platform.error()));
  // The workspace id goes into the session's key and the minutes folders' paths.
  if (!minutes::is_minutes_identifier(given.workspace_id)) {
    co_return rejected(MinutesCommandError::from(matrix_core::CoreError::invalid_argument("无效的 workspace_id")));
  }
  auto context = minutes_command_context(call->app);
  if (!context) co_return rejected(context.error());
  auto establishing = minutes::establish_minutes_native_session(context->sessions, given.workspace_id,
                                                                *platform);
  auto session = co_await std::move(establishing);
  if (!session) co_return rejected(session.error());
  minutes::records::MinutesNativeSessionInfo out{session->expires_in, session->identity, session->feature_flags};
  if (auto stored = context->sessions.sessions.store(std::move(*session)); !stored) {
    co_return rejected(MinutesCommandError::from(stored.error()));
  }
  co_return out;
}

base::Task<ipc::Reply<minutes::records::MinutesNativeIdentity>> minutes_get_native_session(
    std::shared_ptr<Call> call, ipc::NoArgs) {
  auto context = minutes_command_context(call->app);
  if (!context) co_return rejected(context.error());
  auto ensuring = minutes::ensure_minutes_session(context->sessions);
  auto session = co_await std::move(ensuring);
  if (!session) co_return rejected(session.error());
  auto verifying = minutes::verify_minutes_session(context->sessions, std::move(*session));
  auto identity = co_await std::move(verifying);
  if (!identity) co_return rejected(identity.error());
  co_return std::move(*identity);
}

}  // namespace

minutes::MinutesSessionState minutes_session_state(shell::App& app) {
  return minutes_engine(app)->sessions();
}

void clear_minutes_sessions(shell::App& app) {
  // Playback addresses were granted under those sessions and go with them.
  minutes_engine(app)->clear_sessions();
}

minutes::MinutesSessionContext minutes_session_context(shell::App& app,
                                                       const matrix_core::MatrixCore& core) {
  minutes::MinutesSessionContext context;
  context.clock = &core.clock();
  context.sessions = minutes_session_state(app);
  context.active_matrix_account_id = [core] { return active_account_id(core); };
  context.minutes_backend_for_platform = [core](std::string platform) {
    return backend_for_platform(core, std::move(platform));
  };
  context.send_homeserver_request = [core](matrix_core::AuthedCustomRequest request) {
    return send_to_homeserver(core, std::move(request));
  };
  context.send_minutes_request = [executor = core.executor()](base::http::Request request) {
    return minutes::send_on_fresh_client(executor, std::move(request));
  };
  return context;
}

void register_minutes_session_commands(ipc::CommandTable& table) {
  table.add(minutes_session_contract::kCreateSession, minutes_create_native_session);
  table.add(minutes_session_contract::kGetSession, minutes_get_native_session);
}

}  // namespace app::commands

template struct base::json::Record<app::commands::minutes_session_contract::CreateSessionRequest>;

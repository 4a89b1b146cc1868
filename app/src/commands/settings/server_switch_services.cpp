// What a switch of the Minutes backend or the meeting server does to the rest of the running
// application: the two Minutes locks, the check that nothing records and that every pending
// upload stays on the backend it started on, the overrides put in force, the Minutes sessions
// dropped and the invitations of the old meeting server withdrawn.

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/core/app_state.hpp"
#include "app/commands/meeting/meeting_window.hpp"
#include "app/commands/minutes/minutes_command_context.hpp"
#include "app/commands/minutes/minutes_session_commands.hpp"
#include "app/commands/settings/server_settings.hpp"
#include "base/runtime/blocking.hpp"
#include "matrix_core/accounts/discovery.hpp"
#include "matrix_core/tamsi_config/front_end_config.hpp"
#include "minutes/ledger/runtime_ledger.hpp"
#include "minutes/upload/offline_upload_session.hpp"

namespace app::commands {
namespace {

namespace fs = std::filesystem;
using matrix_core::CoreError;
using matrix_core::CoreResult;
using minutes::records::MinutesRecordingPhase;

constexpr std::string_view kSwitchBusy = "MINUTES_BACKEND_SWITCH_BUSY";
constexpr std::string_view kBindingUnavailable = "MINUTES_BACKEND_BINDING_UNAVAILABLE";

std::unexpected<CoreError> binding_unavailable() {
  return std::unexpected(CoreError::invalid_argument(std::string(kBindingUnavailable)));
}

bool is_recording(MinutesRecordingPhase phase) {
  switch (phase) {
    case MinutesRecordingPhase::Starting:
    case MinutesRecordingPhase::Recording:
    case MinutesRecordingPhase::Paused:
    case MinutesRecordingPhase::Stopping:
      return true;
    case MinutesRecordingPhase::Idle:
    case MinutesRecordingPhase::Completed:
    case MinutesRecordingPhase::Failed:
      return false;
  }
  return true;
}

// The offline audio upload's platform and the task id its binding is kept under.
using OfflineIdentity = std::pair<std::string, std::string>;

struct PendingUploads {
  // Sorted, each once.
  std::vector<std::string> platforms;
  std::optional<OfflineIdentity> offline;
};

// The platforms whose uploads have no backend yet, the offline upload's among them while it has
// none. The ledger's own texts are not kept: they name tables, not what the user can act on.
CoreResult<PendingUploads> pending_uploads(const fs::path& root) {
  auto ledger = minutes::ledger::RuntimeLedger::open(root);
  if (!ledger) return std::unexpected(CoreError::storage("cannot read Minutes upload ledger"));
  auto offline = minutes::upload::session_backend_identity(root);
  if (!offline) return std::unexpected(CoreError::storage("cannot inspect Minutes audio upload"));
  auto platforms = ledger->unbound_upload_platforms();
  if (!platforms) {
    return std::unexpected(CoreError::storage("cannot inspect Minutes backend bindings"));
  }
  PendingUploads out{std::move(*platforms), std::move(*offline)};
  if (out.offline) {
    auto bound = ledger->upload_backend("offline", out.offline->second);
    if (!bound) return std::unexpected(CoreError::storage("cannot read audio draft backend"));
    if (!*bound) out.platforms.push_back(out.offline->first);
  }
  std::sort(out.platforms.begin(), out.platforms.end());
  out.platforms.erase(std::unique(out.platforms.begin(), out.platforms.end()),
                      out.platforms.end());
  return out;
}

// Binds the platform's unbound uploads to `base_url`; a binding that stands is kept.
CoreResult<void> preserve_bindings(const fs::path& root, const std::string& platform,
                                   const std::string& base_url,
                                   const std::optional<OfflineIdentity>& offline) {
  auto ledger = minutes::ledger::RuntimeLedger::open(root);
  if (!ledger) return std::unexpected(CoreError::storage("cannot read Minutes upload ledger"));
  if (auto bound = ledger->bind_existing_uploads(platform, base_url); !bound) {
    return std::unexpected(CoreError::storage("cannot preserve Minutes backend bindings"));
  }
  if (offline && offline->first == platform) {
    if (auto bound = ledger->bind_upload_backend("offline", offline->second, base_url); !bound) {
      return std::unexpected(CoreError::storage("cannot preserve audio draft backend"));
    }
  }
  return {};
}

// Runs while both Minutes locks are held, so no recording starts and no upload moves meanwhile.
base::Task<CoreResult<void>> ensure_backend_switch_allowed(shell::App& app) {
  auto engine = minutes_engine(app);
  // Without a coordinator nothing has been recorded in this run.
  if (auto coordinator = engine->made_coordinator()) {
    auto status = coordinator->state();
    if (!status) co_return std::unexpected(CoreError::other("cannot read Minutes recording state"));
    if (is_recording(status->phase)) {
      co_return std::unexpected(CoreError::invalid_argument(std::string(kSwitchBusy)));
    }
  }
  auto data_dir = minutes_data_dir(app);
  if (!data_dir) {
    co_return std::unexpected(
        CoreError::storage(fmt::format("resolve Minutes archive root: {}", data_dir.error())));
  }
  const fs::path root = *data_dir / "minutes";
  auto reading = base::blocking([root] { return pending_uploads(root); });
  auto pending = co_await std::move(reading);
  if (!pending) co_return std::unexpected(std::move(pending.error()));
  if (pending->platforms.empty()) co_return CoreResult<void>();

  auto overrides = settings::minutes_backend_overrides(app);
  if (!overrides) co_return std::unexpected(std::move(overrides.error()));
  std::optional<matrix_core::TamsiConfig> config;
  const bool needs_config =
      std::ranges::any_of(pending->platforms, [&](const std::string& platform) {
        return !overrides->contains(platform);
      });
  if (needs_config) {
    auto state = app.state<AppState>();
    if (!state) co_return binding_unavailable();
    auto core = state->running_core();
    if (!core) co_return binding_unavailable();
    auto fetching = matrix_core::accounts::effective_tamsi_config(**core);
    auto fetched = co_await std::move(fetching);
    if (!fetched) co_return binding_unavailable();
    config = std::move(*fetched);
  }

  const minutes::MinutesSessionState sessions = engine->sessions();
  for (const std::string& platform : pending->platforms) {
    // The backend now in use: the one the platform's session came from, else the override in
    // force, else what the account's configuration names.
    std::optional<std::string> base_url;
    if (auto session = sessions.session_for(platform)) {
      base_url = session->backend_url;
    } else if (auto o = overrides->find(platform); o != overrides->end()) {
      base_url = o->second;
    } else if (config) {
      if (auto backend = config->minutes_backend(platform)) base_url = std::move(backend->first);
    }
    if (!base_url || base_url->empty()) co_return binding_unavailable();
    auto binding = base::blocking([root, platform, url = *base_url, offline = pending->offline] {
      return preserve_bindings(root, platform, url, offline);
    });
    auto bound = co_await std::move(binding);
    if (!bound) co_return std::unexpected(std::move(bound.error()));
  }
  co_return CoreResult<void>();
}

// Both guards together; members go in the opposite order of their declaration, so the upload
// lock is released first.
struct MinutesLocksHold {
  base::AsyncMutex::Guard operation;
  base::AsyncMutex::Guard upload;
};

}  // namespace

ServerSwitchServices server_switch_services(shell::App& app) {
  ServerSwitchServices services;
  services.try_hold_minutes_locks = [&app]() -> std::optional<std::shared_ptr<void>> {
    auto operation = minutes_session_state(app).operation_lock().try_lock();
    if (!operation) return std::nullopt;
    auto upload = minutes::upload::upload_operation_lock().try_lock();
    if (!upload) return std::nullopt;
    return std::make_shared<MinutesLocksHold>(
        MinutesLocksHold{std::move(*operation), std::move(*upload)});
  };
  services.ensure_minutes_backend_switch_allowed = [&app] {
    return ensure_backend_switch_allowed(app);
  };
  // The core checks the map (a refused one changes nothing), and every configuration it hands out
  // from then on carries it.
  services.set_minutes_backend_overrides =
      [&app](const settings::MinutesBackendOverrides& overrides) -> CoreResult<void> {
    // The running core, else the one made at start-up before the application state exists;
    // every handle shares the same state.
    auto state = app.state<AppState>();
    auto managed = app.state<matrix_core::MatrixCore>();
    if (state && state->core) return state->core->set_minutes_backend_overrides(overrides);
    if (managed) return managed->set_minutes_backend_overrides(overrides);
    return {};
  };
  services.clear_minutes_sessions = [&app] { clear_minutes_sessions(app); };
  services.clear_meeting_invitations = [&app] { clear_meeting_invitations(app); };
  return services;
}

}  // namespace app::commands

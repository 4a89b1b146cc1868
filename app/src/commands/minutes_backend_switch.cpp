/*
 * Guards a change of backend so that uploads already waiting keep the one they belong to. The
 * check refuses while a recording is live, reads from the ledger and the archive folder which
 * platforms have unbound uploads, and binds each to the backend it uses now. A separate function
 * tries to hold both Minutes locks, so that a caller can keep session operations and uploads out
 * for as long as it needs.
 */
#include "app/commands/minutes_backend_switch.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/app_state.hpp"
#include "app/commands/minutes_recording_commands.hpp"
#include "app/commands/minutes_session_commands.hpp"
#include "base/runtime/blocking.hpp"
#include "minutes/coordinator/minutes_coordinator.hpp"
#include "minutes/ledger/runtime_ledger.hpp"
#include "minutes/upload/offline_upload_session.hpp"
#include "minutes_command_context.hpp"

namespace app::commands {
namespace {

using matrix_core::CoreError;
using matrix_core::CoreResult;
using minutes::records::MinutesRecordingPhase;

constexpr std::string_view kSwitchBusy = "MINUTES_BACKEND_SWITCH_BUSY";
constexpr std::string_view kBindingUnavailable = "MINUTES_BACKEND_BINDING_UNAVAILABLE";

// Holds both guards for as long as a caller keeps the handle. The destructor releases the upload
// lock first, the reverse of the order in which they were taken.
struct MinutesLocks {
  base::AsyncMutex::Guard operation;
  base::AsyncMutex::Guard upload;
  ~MinutesLocks() {
    upload.unlock();
    operation.unlock();
  }
};

// What the ledger and the archive folder say must keep its backend: the platforms with unbound
// uploads, and the pending offline upload session (its platform and task id) when it has none.
struct PendingUploads {
  std::filesystem::path archive_root;
  std::vector<std::string> platforms;
  std::optional<std::pair<std::string, std::string>> unbound_offline;
};

// Only reads; bind_platform does the writing. A failure at any step is returned, so an unreadable
// ledger is never taken for one with nothing pending.
CoreResult<PendingUploads> pending_uploads(std::filesystem::path root) {
  auto ledger = minutes::ledger::RuntimeLedger::open(root);
  if (!ledger) return std::unexpected(CoreError::storage("cannot read Minutes upload ledger"));
  auto offline = minutes::upload::session_backend_identity(root);
  if (!offline) return std::unexpected(CoreError::storage("cannot inspect Minutes audio upload"));
  auto unbound = ledger->unbound_upload_platforms();
  if (!unbound) {
    return std::unexpected(CoreError::storage("cannot inspect Minutes backend bindings"));
  }
  PendingUploads out{
      .archive_root = std::move(root), .platforms = std::move(*unbound), .unbound_offline = {}};
  if (*offline) {
    // The batch counts as unbound when the ledger has no backend under "offline" and its task id.
    // Its platform then joins the list, which may already contain it.
    auto bound = ledger->upload_backend("offline", (*offline)->second);
    if (!bound) return std::unexpected(CoreError::storage("cannot read audio draft backend"));
    if (!*bound) {
      out.platforms.push_back((*offline)->first);
      out.unbound_offline = **offline;
    }
  }
  // Sorting comes first because `unique` drops only neighbouring duplicates: "b", "a", "a" becomes
  // "a", "a", "b" and then "a", "b". Each platform is therefore resolved and bound once.
  std::ranges::sort(out.platforms);
  out.platforms.erase(std::unique(out.platforms.begin(), out.platforms.end()),
                      out.platforms.end());
  return out;
}

CoreResult<void> bind_platform(const PendingUploads& pending, const std::string& platform,
                               const std::string& base_url) {
  auto ledger = minutes::ledger::RuntimeLedger::open(pending.archive_root);
  if (!ledger) return std::unexpected(CoreError::storage("cannot read Minutes upload ledger"));
  if (!ledger->bind_existing_uploads(platform, base_url)) {
    return std::unexpected(CoreError::storage("cannot preserve Minutes backend bindings"));
  }
  // The bind call is the last operand, so it runs only when the batch is unbound and belongs to
  // this platform. A batch of another platform waits for that platform's pass.
  if (pending.unbound_offline && pending.unbound_offline->first == platform &&
      !ledger->bind_upload_backend("offline", pending.unbound_offline->second, base_url)) {
    return std::unexpected(CoreError::storage("cannot preserve audio draft backend"));
  }
  return {};
}

}  // namespace

// Never waits: if either lock is taken the result is empty, and an operation lock already obtained
// is released on return. It follows the same order as add_files, operation before upload.
std::optional<std::shared_ptr<void>> try_hold_minutes_locks(shell::App& app) {
  auto operation = minutes_session_state(app).operation_lock().try_lock();
  if (!operation) return std::nullopt;
  auto upload = minutes::upload::upload_operation_lock().try_lock();
  if (!upload) return std::nullopt;
  // The cast to void hides the type but keeps the deleter, so both locks are released when the
  // last copy of the pointer goes.
  return std::static_pointer_cast<void>(
      std::make_shared<MinutesLocks>(std::move(*operation), std::move(*upload)));
}

// Success means that no live recording was found and that the pending uploads have been bound to
// their present backends. It must therefore run before the settings change, or the lookup below
// would find the new backend.
base::Task<CoreResult<void>> ensure_minutes_backend_switch_allowed(shell::App& app) {
  auto recording = minutes_coordinator(app)->state();
  if (!recording) co_return std::unexpected(CoreError::other("cannot read Minutes recording state"));
  switch (recording->phase) {
    case MinutesRecordingPhase::Starting:
    case MinutesRecordingPhase::Recording:
    case MinutesRecordingPhase::Paused:
    case MinutesRecordingPhase::Stopping:
      co_return std::unexpected(CoreError::invalid_argument(std::string(kSwitchBusy)));
    default:
      break;
  }
  auto root = minutes_directory(app);
  if (!root) co_return std::unexpected(CoreError::storage(root.error().message));
  auto reading = base::blocking([root = *root] { return pending_uploads(root); });
  auto pending = co_await std::move(reading);
  if (!pending) co_return std::unexpected(std::move(pending.error()));
  // With nothing to bind the switch is allowed at once, even without a core.
  if (pending->platforms.empty()) co_return CoreResult<void>{};

  auto state = app.state<AppState>();
  if (!state || !state->core) {
    co_return std::unexpected(CoreError::invalid_argument(std::string(kBindingUnavailable)));
  }
  auto context = minutes_session_context(app, *state->core);
  for (const auto& platform : pending->platforms) {
    // The backend in use for the platform: the one its session came from, else the one the
    // settings and the account's configuration name now.
    std::string base_url;
    if (auto session = context.sessions.session_for(platform); session) {
      base_url = session->backend_url;
    }
    // Reached with an empty address when there is no session for the platform or its session names
    // no backend. If the lookup fails too, the switch is refused, as the uploads would lose track
    // of their backend.
    if (base_url.empty()) {
      auto resolving = context.minutes_backend_for_platform(platform);
      auto resolved = co_await std::move(resolving);
      if (!resolved) {
        co_return std::unexpected(CoreError::invalid_argument(std::string(kBindingUnavailable)));
      }
      base_url = std::move(*resolved);
    }
    // `pending` is captured by reference, which holds because this frame awaits the job before
    // going on; the platform and address are copied.
    auto binding = base::blocking(
        [&pending = *pending, platform, base_url] { return bind_platform(pending, platform, base_url); });
    auto bound = co_await std::move(binding);
    // The first failure ends the loop and refuses the switch. Platforms bound in earlier passes
    // stay bound.
    if (!bound) co_return std::unexpected(std::move(bound.error()));
  }
  co_return CoreResult<void>{};
}

}  // namespace app::commands

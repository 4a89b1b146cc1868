#pragma once
// The settings window's server overrides and developer mode: a custom homeserver for sign-in, a
// custom meeting server, and, in developer mode only, a custom Minutes server that replaces the
// Minutes backend of both upstream platforms.
//
// The homeserver and meeting server commands follow the preference pattern (write, read back,
// broadcast). The two commands that can move Minutes traffic to another backend
// (`settings_set_custom_minutes_server`, `settings_set_dev_mode`) refuse to start while a Minutes
// operation or an upload holds its lock ("MINUTES_BACKEND_SWITCH_BUSY"), let the Minutes side
// bind every pending upload to the backend it started on before anything changes, then hand the
// new overrides over and drop the Minutes sessions of the old backend.
//
// What the switch needs of the Minutes subsystem, the core's overrides and the meeting
// invitations comes through `ServerSwitchServices`, registered by those subsystems. Members left
// empty mean that part does not run in this process: no Minutes lock can be held, no recording or
// upload exists to be preserved, no session or invitation is kept.

#include <functional>
#include <memory>
#include <optional>

#include "app/ipc/command_table.hpp"
#include "app/settings/settings.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/error/core_error.hpp"

namespace app::commands {

struct ServerSwitchServices {
  // Takes the Minutes operation lock, then the upload lock, without waiting; released (in the
  // opposite order) when the returned hold is dropped; nothing when either is taken.
  std::function<std::optional<std::shared_ptr<void>>()> try_hold_minutes_locks;
  // While the locks are held: refuses a switch during a recording ("MINUTES_BACKEND_SWITCH_BUSY")
  // and binds every pending upload to the backend it started on.
  std::function<base::Task<matrix_core::CoreResult<void>>()> ensure_minutes_backend_switch_allowed;
  // The core's Minutes backend overrides, applied to the next configuration it builds.
  std::function<matrix_core::CoreResult<void>(const settings::MinutesBackendOverrides&)>
      set_minutes_backend_overrides;
  // Forgets the stored Minutes service sessions (they belong to the old backend).
  std::function<void()> clear_minutes_sessions;
  // Drops pending meeting invitations and refreshes their window.
  std::function<void()> clear_meeting_invitations;
};

// The services of the running application: the Minutes engine's locks, sessions and recording,
// the runtime ledger's upload bindings, the signed-in account's configuration and the meeting
// invitations.
ServerSwitchServices server_switch_services(shell::App& app);

void register_server_settings_commands(ipc::CommandTable& table);

}  // namespace app::commands

#pragma once
// What a switch of the Minutes backend needs of the running Minutes feature: its two operation
// locks, taken without waiting, and the guard that refuses a switch during a recording and binds
// every pending upload to the backend it started on, so that it finishes there.

#include <memory>
#include <optional>

#include "base/runtime/task.hpp"
#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"

namespace app::commands {

// The Minutes operation lock, then the upload lock, both held by the returned hold (released in
// the opposite order when it is dropped); nothing when either is taken.
std::optional<std::shared_ptr<void>> try_hold_minutes_locks(shell::App& app);

// Run while both locks are held. InvalidArgument "MINUTES_BACKEND_SWITCH_BUSY" while a recording
// starts, runs, is paused or stops; "MINUTES_BACKEND_BINDING_UNAVAILABLE" when a platform with
// pending uploads has no backend to bind them to; Storage or Other when the ledger, the upload
// session or the Minutes sessions cannot be read or written.
base::Task<matrix_core::CoreResult<void>> ensure_minutes_backend_switch_allowed(shell::App& app);

}  // namespace app::commands

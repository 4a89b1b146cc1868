#pragma once
// The minutes service sessions of the running application: one shared MinutesSessionState,
// wired to the signed-in account (its tickets, its id) and to the minutes backend of its
// application configuration with the user's custom minutes server laid over it; the commands
// that create the session of a workspace (`minutes_create_native_session`) and verify the
// current one (`minutes_get_native_session`).
#include "app/ipc/command_table.hpp"
#include "minutes/engine/minutes_engine.hpp"
#include "minutes/service/minutes_session.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/config_sections.hpp"
#include "shell/api/app.hpp"

namespace app::commands {

// The application's one handle on the Minutes feature (made on first use).
std::shared_ptr<minutes::MinutesEngine> minutes_engine(shell::App& app);
// The engine's session slots.
minutes::MinutesSessionState minutes_session_state(shell::App& app);
// Drops every minutes session: after a sign-out, an account switch or another minutes backend.
void clear_minutes_sessions(shell::App& app);
// The sessions' view of this application and core.
minutes::MinutesSessionContext minutes_session_context(shell::App& app,
                                                       const matrix_core::MatrixCore& core);

void register_minutes_session_commands(ipc::CommandTable& table);

}  // namespace app::commands

#pragma once
// The sign-in path of the setup step: the core on the application data folder, the decision
// whether a sign-in is needed at start, the deep-link handling, and the restore of the active
// account's stored session in the background.

#include <filesystem>
#include <memory>

#include "analytics/analytics.hpp"
#include "base/runtime/spawn.hpp"
#include "app/commands/core/app_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "shell/api/app.hpp"

namespace app::signin {

inline constexpr std::string_view kDeviceDisplayName = "Tovra Desktop";

// Creates the core (managed as shell state) on the data folder; its error ends start-up.
shell::Result<std::shared_ptr<matrix_core::MatrixCore>> create_core(
    shell::App& app, const std::filesystem::path& data_dir,
    std::shared_ptr<matrix_core::EventSink> sink);

// Restores the stored session of the active account in the background; nothing is deleted and
// nothing is announced: each window learns the login state through its own restore command.
// Usage analytics (when given) then follow the outcome: the collector of the signed-in account's
// configuration, none when nobody is signed in or that configuration cannot be read, unchanged
// when the restore failed. The task is managed as StartupRestore.
void spawn_startup_restore(shell::App& app, matrix_core::MatrixCore core,
                           std::shared_ptr<analytics::AnalyticsManager> analytics);

// The start-up restore's task: finished once the restore and what follows it are through.
struct StartupRestore {
  explicit StartupRestore(base::JoinHandle<void> t) : task(std::move(t)) {}
  base::JoinHandle<void> task;
};

}  // namespace app::signin

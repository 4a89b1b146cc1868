#include "app/signin/core_setup.hpp"

#include <cstdlib>

#include "app/commands/account/session_commands.hpp"
#include "app/commands/meeting/meeting_window.hpp"
#include "app/signin/oidc_sign_in.hpp"
#include "base/log/log.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "matrix_core/accounts/discovery.hpp"
#include "matrix_core/accounts/login_state.hpp"
#include "matrix_core/accounts/session_restore.hpp"
#include "matrix_core/schedule_relay/verify.hpp"
#include "matrix_core/session/secret_store.hpp"

namespace app::signin {
namespace {

constexpr std::string_view kTarget = base::log::targets::kApp;

// The Secret Service is asked only where a session bus is known; elsewhere the passphrases stay
// in the private session files.
std::shared_ptr<matrix_core::session::SecretStore> secret_store() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return nullptr;
  return std::make_shared<matrix_core::session::LibsecretStore>();
}

base::Task<void> startup_restore(shell::App* app, matrix_core::MatrixCore core,
                                 std::shared_ptr<analytics::AnalyticsManager> analytics) {
  // A homeserver that is away ends this restore signed out, deleting nothing: the window's own
  // restore brings the account back.
  auto restore = matrix_core::accounts::restore_session_with_mode(
      core, matrix_core::accounts::SessionRestoreMode::Full);
  auto restored = co_await std::move(restore);
  if (!restored) {
    // The analytics configuration stays as it is: nothing says the account changed. Each window
    // learns the login state through its own restore command.
    base::log::warn(kTarget, "session restore failed", {{"error", restored.error().display()}});
    co_return;
  }
  if (!restored->has_session) {
    if (analytics) analytics->clear_configuration();
    co_return;
  }
  commands::replay_pending_meeting_join(*app);
  commands::spawn_avatar_sync(core);
  if (analytics) {
    auto configure = commands::configure_analytics_for_active_session(
        core, analytics, commands::kAnalyticsNotConfiguredAfterRestore, kTarget);
    co_await std::move(configure);
  }
}

}  // namespace

shell::Result<std::shared_ptr<matrix_core::MatrixCore>> create_core(
    shell::App& app, const std::filesystem::path& data_dir,
    std::shared_ptr<matrix_core::EventSink> sink) {
  auto runtime = app.state<base::Runtime>();
  if (!runtime) return shell::fail("the asynchronous runtime is not available");
  auto core = matrix_core::MatrixCore::new_managed_for_desktop(
      data_dir, std::move(sink), std::string(kDeviceDisplayName),
      matrix_core::CoreEnvironment{.executor = runtime->executor(),
                                   .clock = &base::SystemClock::instance(),
                                   .secrets = secret_store()});
  if (!core) return shell::fail(core.error().display());
  core->set_schedule_relay_verifier(
      [](std::shared_ptr<mxc::Client> client) { return matrix_core::schedule_relay_verifier(std::move(client)); });
  auto shared = std::make_shared<matrix_core::MatrixCore>(std::move(*core));
  app.manage(shared);
  return shared;
}

void spawn_startup_restore(shell::App& app, matrix_core::MatrixCore core,
                           std::shared_ptr<analytics::AnalyticsManager> analytics) {
  auto runtime = app.state<base::Runtime>();
  if (!runtime) return;
  (void)app.manage(std::make_shared<StartupRestore>(
      base::spawn(*runtime, startup_restore(&app, std::move(core), std::move(analytics)))));
}

}  // namespace app::signin

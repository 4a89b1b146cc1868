#include "app/entry/setup.hpp"

#include <time.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "analytics/analytics.hpp"
#include "app/commands/core/app_state.hpp"
#include "app/commands/core/user_folders.hpp"
#include "app/commands/minutes/minutes_recording_commands.hpp"
#include "app/commands/settings/server_settings.hpp"
#include "app/context/context.hpp"
#include "app/entry/glib_log.hpp"
#include "app/entry/menu.hpp"
#include "app/entry/plugins.hpp"
#include "app/entry/schemes.hpp"
#include "app/entry/wake_observer.hpp"
#include "app/event_sink/shell_event_sink.hpp"
#include "app/notifications/gio_presenter.hpp"
#include "app/settings/settings.hpp"
#include "app/settings/toolkit_theme.hpp"
#include "app/settings/ui_texts.hpp"
#include "app/signin/core_setup.hpp"
#include "app/signin/deep_links.hpp"
#include "app/signin/startup_login.hpp"
#include "app/startup/device_metadata.hpp"
#include "app/tray/tray.hpp"
#include "app/updater/restart.hpp"
#include "app/updater/updater.hpp"
#include "app/windows/edit_targets.hpp"
#include "app/windows/main_window.hpp"
#include "base/fs/fs.hpp"
#include "base/log/log.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "matrix_core/client/sync_recovery/recovery_signal.hpp"
#include "minutes/ledger/archive_files.hpp"

namespace app {
namespace {

constexpr std::string_view kTarget = base::log::targets::kApp;

void start_file_logging(shell::App& app, const SetupInputs& inputs) {
  base::log::FileLoggingOptions options;
  options.directory = base::log::default_log_dir(app.info().identifier, inputs.getenv);
  options.getenv = inputs.getenv;
  auto guard = std::make_shared<base::log::LogGuard>(base::log::init_file_logging(options));
  app.manage(std::move(guard));
  forward_glib_log_messages();
}

void register_screenshot_shortcut(shell::App& app) {
  auto r = app.register_shortcut(std::string(kScreenshotShortcut),
                                 [&app] { (void)app.emit(kScreenCaptureShortcutEvent, "null"); });
  if (!r) {
    base::log::warn(kTarget, "failed to register screenshot global shortcut",
                    {{"error", r.error().message}});
  }
}

// The long-running tasks the setup step starts: they end with the application's state, so that
// none of them runs on into an application that is gone.
struct BackgroundTasks {
  std::mutex mutex;
  std::vector<base::AbortHandle> handles;
  ~BackgroundTasks() {
    for (auto& h : handles) h.abort();
  }
};

void keep_task(shell::App& app, base::AbortHandle handle) {
  auto tasks = app.state<BackgroundTasks>();
  if (!tasks) {
    app.manage(std::make_shared<BackgroundTasks>());
    tasks = app.state<BackgroundTasks>();
  }
  std::lock_guard lock(tasks->mutex);
  tasks->handles.push_back(std::move(handle));
}

// Usage analytics: the queue in the data folder, sync failures reported by the event sink, and
// the upload every 30 seconds on the runtime. Without a runtime nothing is set up.
void start_analytics(shell::App& app, const std::filesystem::path& data_dir,
                     const SetupInputs& inputs) {
  auto runtime = app.state<base::Runtime>();
  if (!runtime) return;
  analytics::AnalyticsManager::Options options;
  options.data_dir = data_dir;
  options.app_version = app.info().version;
  options.device = startup::collect_device_metadata(app.os_info());
  options.startup_ms =
      static_cast<std::uint64_t>(std::max<std::int64_t>(0, milliseconds_since(inputs.start)));
  options.executor = runtime->executor();
  // The sink reports sync failures from the core's workers: the queue is written elsewhere.
  options.store_executor = runtime->blocking_executor();
  auto manager = std::make_shared<analytics::AnalyticsManager>(
      analytics::AnalyticsManager::new_with_device_metadata(std::move(options)));
  app.manage(manager);
  app.manage(std::make_shared<event_sink::SyncFailureRecorder>(
      [manager](bool offline) { manager->track_sync_failed(offline); }));
}

// The upload every 30 seconds, once the application state exists.
void start_analytics_flush(shell::App& app) {
  auto runtime = app.state<base::Runtime>();
  auto manager = app.state<analytics::AnalyticsManager>();
  if (!runtime || !manager) return;
  keep_task(app, base::spawn(runtime->executor(), manager->run_background_flush()).abort_handle());
}

// The updater's shared state for the update commands, made before the application state.
std::shared_ptr<updater::UpdaterManager> create_updater(shell::App& app) {
  bool auto_update = settings::resolve_auto_update(app).value_or(true);
  return std::make_shared<updater::UpdaterManager>(auto_update);
}

// The updater registered for the update commands, with what an update needs to install and
// restart.
void register_updater(shell::App& app, const AppContext& context, const SetupInputs& inputs,
                      std::shared_ptr<updater::UpdaterManager> manager) {
  app.manage(manager);
  // What the relaunch after an update or a restart starts again.
  auto launch = update_restart::read_launch_info();
  app.manage(std::make_shared<update_restart::LaunchInfo>(launch));
  auto runtime = app.state<base::Runtime>();
  if (!runtime) return;
  auto env = std::make_shared<updater::UpdaterEnvironment>();
  env->config = updater::updater_config_from(context.config, app.os_info().arch, launch.executable);
  env->client = std::make_shared<base::http::Client>(runtime->executor());
  std::filesystem::path log_dir =
      base::log::default_log_dir(app.info().identifier, inputs.getenv).value_or("");
  env->restart = [&app, launch, log_dir] {
    update_restart::restart_after_update(app, launch, log_dir);
  };
  app.manage(env);
}

// The automatic update check on the runtime.
void start_auto_check(shell::App& app) {
  auto manager = app.state<updater::UpdaterManager>();
  auto env = app.state<updater::UpdaterEnvironment>();
  auto runtime = app.state<base::Runtime>();
  if (!manager || !env || !runtime) return;
  keep_task(app,
            base::spawn(runtime->executor(),
                        updater::run_auto_check(app, manager, env, base::SystemClock::instance()))
                .abort_handle());
}

}  // namespace

StartInstant read_start_instant() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int32_t>(ts.tv_nsec)};
}

std::int64_t milliseconds_since(StartInstant start) {
  StartInstant now = read_start_instant();
  return (now.seconds - start.seconds) * 1000 + (now.nanoseconds - start.nanoseconds) / 1'000'000;
}

std::optional<std::string> process_getenv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::expected<std::filesystem::path, std::string> resolve_app_data_dir(std::string_view identifier,
                                                                       const Getenv& getenv) {
  if (identifier.empty() || identifier == "." || identifier == ".." ||
      identifier.find('/') != std::string_view::npos) {
    return std::unexpected("invalid application identifier \"" + std::string(identifier) + "\"");
  }
  std::filesystem::path base;
  if (auto xdg = getenv("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
    base = *xdg;
  } else if (auto home = getenv("HOME"); home && std::filesystem::path(*home).is_absolute()) {
    base = std::filesystem::path(*home) / ".local" / "share";
  } else {
    return std::unexpected(std::string("neither XDG_DATA_HOME nor HOME is an absolute path"));
  }
  return base / identifier;
}

shell::Result<void> run_setup(shell::App& app, const SetupInputs& inputs) {
  start_file_logging(app, inputs);
  auto context = app.state<AppContext>();
  if (!context) return shell::fail("the application context is not available");

  auto data_dir = resolve_app_data_dir(app.info().identifier, inputs.getenv);
  if (!data_dir) return shell::fail("resolve app local data dir: " + data_dir.error());
  if (auto r = base::fs::create_private_dirs(*data_dir); !r) {
    return shell::fail("create app local data dir: " + r.error().message);
  }
  minutes::diagnostic::purge_expired_at_startup(*data_dir, std::chrono::system_clock::now(), kTarget);

  if (inputs.previews) app.manage(inputs.previews);

  // Settings and the core's event sink: the store lives in the data folder; the sink is the
  // core's way to the windows (and its desktop notifications).
  app.manage(std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{*data_dir}));
  app.manage(std::make_shared<commands::UserFolders>(
      commands::UserFolders{inputs.getenv, app.info().identifier}));

  // The menu bar of the windows that show one, in the interface's language (read from the
  // settings in the data folder); its items reach `handle_menu_event`.
  if (auto r = app.set_app_menu(application_menu(context->config.package.product_name, {},
                                                 settings::chosen_language(app)));
      !r) {
    return shell::fail("set up application menu: " + r.error().message);
  }
  start_analytics(app, *data_dir, inputs);

  auto sink = std::make_shared<event_sink::ShellEventSink>(app);
  app.manage(sink);
  // What a switch of the Minutes backend or the meeting server stops, keeps and drops.
  app.manage(std::make_shared<commands::ServerSwitchServices>(
      commands::server_switch_services(app)));
  // From here the audio of recorded minutes can be served.
  if (auto route = app.state<MinutesAudioRoute>()) route->app = &app;

  // Sign-in: the core on the data folder, and whether the start needs a sign-in (no account is
  // saved), in which case the main window starts hidden.
  auto core = signin::create_core(app, *data_dir, sink);
  if (!core) return std::unexpected(core.error());
  // The Minutes servers chosen in the settings, checked once before anything uses them: a map
  // that cannot be read or is not sound stops the start.
  auto overrides = settings::minutes_backend_overrides(app);
  if (!overrides) return shell::fail(overrides.error().display());
  if (auto services = app.state<commands::ServerSwitchServices>();
      services && services->set_minutes_backend_overrides) {
    if (auto set = services->set_minutes_backend_overrides(*overrides); !set) {
      return shell::fail(set.error().display());
    }
  }
  // After a sleep the sync retries at once instead of waiting out its back-off.
  if (auto wake =
          install_wake_observer([signal = (*core)->recovery_signal()] { signal.notify(); })) {
    app.manage(std::move(wake));
  }
  // After a sign-out the user asked for, nothing signs in by itself: the main window shows its
  // sign-in page at once and waits for the user.
  const bool sign_in_needed = startup_login::requires_sign_in((*core)->accounts()) &&
                              !startup_login::signed_out_by_user(app);

  // The toolkit's menus, pop-ups and dialogs in the theme's variant from the first window on.
  settings::apply_toolkit_theme(app);

  // The main window opens where it was left; the shell restores it no further.
  const shell::WindowStateOptions state_options = window_state_options();
  auto saved_state =
      shell::WindowStateStore::load(*data_dir / state_options.file_name, state_options);
  if (const auto& note = saved_state.recovery_note()) {
    base::log::warn(kTarget, "window state file set aside", {{"error", *note}});
  }
  auto main = setup_main_window(app, context->config, /*visible=*/!sign_in_needed,
                                saved_state.get(kMainWindowLabel));
  if (!main) return std::unexpected(main.error());
  if (auto r = (*main)->set_title(std::string(kMainWindowTitle)); !r) return r;
  menu::register_webview_edit_targets(**main);

  // Desktop notifications go through the shell's GApplication; their clicks open the room.
  notifications::install_desktop_notifications(app);

  register_screenshot_shortcut(app);

  // The tray (a status-notifier item) with its icon file in the data folder; its items reach
  // `handle_menu_event`.
  if (auto r = tray::setup_tray(app, *data_dir / "tray"); !r) {
    return shell::fail("set up tray: " + r.error().message);
  }
  // A left click on the tray icon brings the windows back, as its Open item does.
  app.on_tray_clicked([&app] { bring_application_back(app); });

  // Deep links: the sign-in and logout callbacks reach the slots the application state holds.
  auto login_callback = std::make_shared<commands::OAuthCallbackSlot>();
  auto logout_callback = std::make_shared<commands::OAuthCallbackSlot>();
  deep_links::register_deep_link_handler(app, login_callback, logout_callback);
  auto updater = create_updater(app);

  auto state = std::make_shared<commands::AppState>(app, inputs.previews, sign_in_needed, **core);
  state->oauth_callback = login_callback;
  state->logout_callback = logout_callback;
  app.manage(state);

  // Sign-in: the watchdog that reveals a main window held back too long, and the link the
  // application was launched with, now that the state exists.
  if (sign_in_needed) startup_login::spawn_sign_in_watchdog(app);
  deep_links::drain_current_deep_link(app, login_callback, logout_callback);

  // The updater, the upload of usage analytics, the update item of the menu (which follows the
  // updater from now on, and the menu the language), then the automatic check.
  register_updater(app, *context, inputs, std::move(updater));
  start_analytics_flush(app);
  follow_menu_state(app, context->config.package.product_name);
  start_auto_check(app);

  // The recording side of minutes: the one recording a quit asks about, the meeting-app
  // reminder settings, the watcher and its reminders.
  commands::start_minutes_recording_services(app);

  // Start-up background tasks, last and not awaited: the loop runs while they do. The restore of
  // the stored session brings the signed-in account back and then points usage analytics at the
  // collector its homeserver's configuration names.
  signin::spawn_startup_restore(app, **core, app.state<analytics::AnalyticsManager>());
  return {};
}

}  // namespace app

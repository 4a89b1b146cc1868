#include "app/entry/setup.hpp"

#include <time.h>

#include <cstdlib>

#include "app/commands/app_state.hpp"
#include "app/context/context.hpp"
#include "app/entry/glib_log.hpp"
#include "app/signin/core_setup.hpp"
#include "app/signin/deep_links.hpp"
#include "app/signin/startup_login.hpp"
#include "app/windows/main_window.hpp"
#include "base/fs/fs.hpp"
#include "base/log/log.hpp"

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

  if (inputs.previews) app.manage(inputs.previews);

  // Sign-in: the core on the data folder, and whether the start needs a sign-in (no account is
  // saved), in which case the main window starts hidden.
  auto core = signin::create_core(app, *data_dir, std::make_shared<signin::LoggingEventSink>());
  if (!core) return std::unexpected(core.error());
  const bool sign_in_needed = startup_login::requires_sign_in((*core)->accounts());

  auto main = setup_main_window(app, context->config, /*visible=*/!sign_in_needed);
  if (!main) return std::unexpected(main.error());
  if (auto r = (*main)->set_title(std::string(kMainWindowTitle)); !r) return r;

  register_screenshot_shortcut(app);

  auto state = std::make_shared<commands::AppState>(app, inputs.previews, sign_in_needed);
  app.manage(state);

  // Sign-in: the watchdog that reveals a main window held back too long, the deep links (those of
  // the launch too, now that the state exists), and the restore of the stored session, last.
  if (sign_in_needed) startup_login::spawn_sign_in_watchdog(app);
  deep_links::register_deep_link_handler(app, state->oauth_callback, state->logout_callback);
  deep_links::drain_current_deep_link(app, state->oauth_callback, state->logout_callback);
  signin::spawn_startup_restore(app, **core);

  base::log::info(kTarget, "application set up",
                  {{"data_dir", *data_dir}, {"elapsed_ms", milliseconds_since(inputs.start)}});
  return {};
}

}  // namespace app

/*
 * Assembles the application from the hooks it is given and hands it to the shell. run wires
 * events, plugins, schemes, commands and setup into one builder, has the context built on its own
 * thread, and lets apply_context turn that context into package data, trust, capability checks and
 * managed state. Callbacks hold the services they need through shared pointers, so these outlive
 * run's own locals. A failed step reports its message and returns the startup failure code;
 * otherwise the result is that of run_shell.
 */
#include "app/entry/entry.hpp"

#include <fmt/core.h>
#include <unistd.h>

#include "app/commands/files/media_paths.hpp"
#include "app/entry/asset_scheme.hpp"
#include "app/entry/developer_trust.hpp"
#include "app/entry/ipc.hpp"
#include "app/entry/schemes.hpp"
#include "app/entry/menu.hpp"
#include "app/startup/window_events.hpp"
#include "app/windows/auxiliary_window_tracking.hpp"
#include "base/fs/fs.hpp"
#include "base/json/value.hpp"

namespace app {

shell::Result<void> apply_context(shell::AppBuilder& builder, std::shared_ptr<AppContext> context,
                                  std::shared_ptr<RegisteredPlugins> plugins,
                                  const Getenv& getenv) {
  const PackageInfo& package = context->config.package;
  builder.info({package.product_name.empty() ? "Tovra" : package.product_name, package.version,
                package.identifier, package.package_name});

  auto data_dir = resolve_app_data_dir(package.identifier, getenv);
  if (!data_dir) return shell::fail("resolve app local data dir: " + data_dir.error());
  builder.data_directory(*data_dir);
  // A setting that developer_certificate refuses does not stop the start; the trust is then left
  // as it was.
  if (auto trust = developer_certificate(*data_dir); trust && !trust->empty()) {
    apply_developer_trust(builder.config(), *trust);
  }

  builder.app_scheme(std::string(kAppScheme), app_scheme_handler(context));
  builder.capability_check([context, plugins](const shell::CapabilityRequest& request) {
    // The plugin test comes first; then the grant must hold for this window label, origin and
    // command together.
    if (!plugin_component_available(*plugins, request.command) ||
        !context->capabilities.allowed(request.window_label, request.origin, request.command)) {
      return false;
    }
    if (request.command != "plugin:opener|open_url") return true;
    // The opener opens only what the scopes of this page's grant and the opener's own allow.
    auto args = base::json::parse(request.args_json);
    // Arguments that do not parse, lack "url" or hold something other than a string there leave
    // text null, and the request is denied.
    const base::json::Value* url = args ? args->find("url") : nullptr;
    const base::json::String* text = url ? url->as_string() : nullptr;
    return text &&
           context->capabilities.opener_url_allowed(request.window_label, request.origin,
                                                    std::string_view(text->data(), text->size()));
  });
  builder.reveal_check(commands::reveal_media_store_file);
  if (plugins->has("deep-link")) {
    builder.config().deep_link_schemes = context->config.plugins.deep_link_schemes;
  }
  // The move comes last because the lines above still read the context; the capability check keeps
  // its own reference.
  builder.manage(std::move(context));
  return {};
}

int run(EntryHooks hooks) {
  auto write_stderr = [&](std::string_view text) {
    if (hooks.write_stderr) return hooks.write_stderr(text);
    (void)base::fs::write_all(STDERR_FILENO, text);
  };

  const StartInstant start = read_start_instant();
  auto previews = std::make_shared<HtmlPreviewStore>();

  shell::AppBuilder builder;
  builder.manage(std::make_shared<AuxiliaryWindowTracking>());
  builder.on_run_event(startup::handle_run_event);
  builder.on_window_event(startup::handle_window_event);
  builder.on_menu_event(handle_menu_event);

  auto runtime = std::make_shared<base::Runtime>();
  builder.manage(runtime);
  // Background tasks (the sync loop, the sign-in) end before the shell and its windows go away.
  auto audio_route = std::make_shared<MinutesAudioRoute>();
  builder.manage(audio_route);
  builder.on_run_event([runtime, audio_route](shell::App&, const shell::RunEvent& event) {
    if (event.kind != shell::RunEvent::Kind::Exit) return;
    // The route loses its app before the runtime shuts down, so it does not go on naming an app
    // that is going away.
    audio_route->app = nullptr;
    runtime->shutdown();
  });
  builder.register_scheme(std::string(kHtmlPreviewScheme), html_preview_handler(previews));
  builder.register_scheme(std::string(kMinutesAudioScheme), minutes_audio_handler(audio_route));

  auto plugins = std::make_shared<RegisteredPlugins>();
  // This fills *plugins, which apply_context reads for the deep-link schemes, so it must run
  // before that call.
  if (auto r = install_plugins(builder, hooks.plugins, *plugins); !r) {
    write_stderr(fmt::format("{}\n", r.error().message));
    return kStartupFailureExitCode;
  }
  builder.manage(plugins);

  // The callback owns its inputs, so it does not depend on locals of run when the shell calls it.
  builder.setup([inputs = SetupInputs{previews, start, hooks.getenv}](shell::App& app) {
    return run_setup(app, inputs);
  });

  auto commands = build_command_table(hooks.extra_commands);
  builder.manage(commands);
  builder.invoke_guard(auth_window_guard);
  builder.invoke_handler([commands](shell::App& app, shell::Invoke&& invoke) {
    return commands->dispatch(app, std::move(invoke));
  });

  auto context = build_context_on_thread(hooks.build_context);
  if (!context) {
    write_stderr(fmt::format("{}\n", context.error().message));
    return kStartupFailureExitCode;
  }
  auto shared_context = std::make_shared<AppContext>(std::move(*context));
  if (auto r = apply_context(builder, shared_context, plugins, hooks.getenv); !r) {
    write_stderr(fmt::format("{}: {}\n", kBuildFailure, r.error().message));
    return kStartupFailureExitCode;
  }
  // Local files the pages load (media-store avatars and media, minutes audio), within the scope.
  if (const auto& security = shared_context->config.security; security.asset_protocol_enabled) {
    // apply_context has already resolved the same directory, so a failure here is not expected; it
    // would only leave the scheme unregistered.
    if (auto data_dir = resolve_app_data_dir(shared_context->config.package.identifier, hooks.getenv)) {
      builder.register_scheme(std::string(kAssetScheme),
                              asset_scheme_handler(runtime, *data_dir, security.asset_scope));
    }
  }
  // Tested after the other steps, so plugin and context errors are reported first even when there
  // is no shell.
  if (!hooks.run_shell) {
    write_stderr(fmt::format("{}: no shell to run\n", kBuildFailure));
    return kStartupFailureExitCode;
  }
  return hooks.run_shell(std::move(builder));
}

}  // namespace app

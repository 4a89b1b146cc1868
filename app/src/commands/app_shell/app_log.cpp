/*
 * Serves the logging, log folder, restart and clipboard commands with typed requests, so the
 * handlers receive decoded structs and return typed replies. Window texts go through clip_log_text
 * on their way to the log, and the level word through frontend_log_level. The log directory is
 * worked out by the same lookup for the folder command and for the restart. No handler keeps state
 * of its own; the restart reads what other code has placed in the app's state.
 */
#include "app/commands/app_shell/app_log.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/commands/app_shell/app_log_contract.hpp"
#include "app/ipc/error_object.hpp"
#include "app/updater/restart.hpp"
#include "app/updater/updater.hpp"
#include "base/log/log.hpp"
#include "base/runtime/on_main.hpp"
#include "base/runtime/oneshot.hpp"
#include "base/text/text.hpp"
#include "matrix_core/error/core_error.hpp"

// The instantiations emit the codecs for the request structs and for the crash report nested in
// one of them. They stand at global scope because app::commands does not enclose base::json.
template struct base::json::Record<app::commands::FrontendCrashReport>;
template struct base::json::Record<app::commands::app_log_contract::FrontendLogRequest>;
template struct base::json::Record<app::commands::app_log_contract::CrashReportRequest>;
template struct base::json::Record<app::commands::app_log_contract::EditClipboardRequest>;

namespace app::commands {
namespace {

using ipc::Call;
using ipc::NoArgs;
using ipc::Reply;
using matrix_core::CoreError;
namespace c = app_log_contract;

constexpr std::string_view kTarget = base::log::targets::kApp;

// The request arrives decoded, so there is no argument error to handle and the handler has no
// failing path. An unknown level is logged as information.
Reply<void> app_log_frontend(Call&, c::FrontendLogRequest request) {
  base::log::write(kFrontendLogTarget, frontend_log_level(request.level),
                   clip_log_text(request.message, kFrontendMessageLimit), {});
  return {};
}

Reply<void> app_log_crash(Call&, c::CrashReportRequest request) {
  const FrontendCrashReport& r = request.report;
  // The limits are in bytes and set per field, from 32 for the platform to 16384 for each stack.
  // The clipped copies are named locals, so they outlive the log call that uses them.
  std::string source = clip_log_text(r.source, 64);
  std::string route = clip_log_text(r.route, 2048);
  std::string window = clip_log_text(r.window_label, 64);
  std::string version = clip_log_text(r.app_version, 64);
  std::string platform = clip_log_text(r.platform, 32);
  std::string message = clip_log_text(r.message, 4096);
  // An absent stack becomes an empty text, which keeps the field present in the log record.
  std::string stack = clip_log_text(r.stack.value_or(""), 16384);
  std::string component_stack = clip_log_text(r.component_stack.value_or(""), 16384);
  base::log::error(kFrontendCrashTarget, "frontend crash",
                   {{"source", source},
                    {"route", route},
                    {"window", window},
                    {"app_version", version},
                    {"platform", platform},
                    {"message", message},
                    {"stack", stack},
                    {"component_stack", component_stack}});
  return {};
}

std::optional<std::string> process_env(const char* name) {
  // Null and empty are treated alike, so an empty variable does not count as a configured path.
  // The copy matters because a later change of the environment may invalidate getenv's pointer.
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

Reply<std::string> app_open_log_directory(Call& call, NoArgs) {
  // Failures here are sent as the JSON of a CoreError, with a prefix naming the step that failed.
  auto fail = [](std::string text) {
    return std::unexpected(ipc::error_object_json(CoreError::other(std::move(text))));
  };
  auto dir = base::log::default_log_dir(call.app.info().identifier, process_env);
  if (!dir) return fail("resolve log directory: " + dir.error());
  std::error_code ec;
  // Makes the missing parents too, and accepts a directory that is already there, so the command
  // also works before anything was logged.
  std::filesystem::create_directories(*dir, ec);
  if (ec) return fail("create log directory: " + ec.message());
  if (auto r = call.app.reveal_in_folder(dir->string()); !r) {
    return fail("reveal media file: " + r.error().message);
  }
  // The path may hold bytes that are not UTF-8, which a JSON string cannot carry.
  return base::text::to_valid_utf8(dir->string());
}

// The relaunch an update uses: a script that waits for this process to end and starts the
// executable again, then an orderly exit (the shell's own restart when it cannot be scheduled).
// Without the updater's hook the same relaunch runs on what start-up noted of the launch.
Reply<void> app_restart(Call& call, NoArgs) {
  // Both conditions are needed: the environment can be registered while its restart hook is empty,
  // and calling an empty hook must be avoided. When the hook runs, the return keeps the second
  // relaunch from being started as well.
  if (auto env = call.app.state<updater::UpdaterEnvironment>(); env && env->restart) {
    env->restart();
    return {};
  }
  auto launch = call.app.state<update_restart::LaunchInfo>();
  // A log directory that cannot be resolved becomes an empty path instead of an error, so it does
  // not stop the restart.
  std::filesystem::path log_dir =
      base::log::default_log_dir(call.app.info().identifier, process_env).value_or("");
  // Without noted launch data a default LaunchInfo is passed, so the restart is still attempted.
  update_restart::restart_after_update(call.app, launch ? *launch : update_restart::LaunchInfo{},
                                       log_dir);
  return {};
}

// The reply is true only when a focused window was found and its edit succeeded. An unknown
// action, no focused window and a failed edit all give false, without an error text.
Reply<bool> edit_clipboard(Call& call, c::EditClipboardRequest request) {
  std::optional<shell::EditAction> edit;
  if (request.action == "cut") edit = shell::EditAction::Cut;
  if (request.action == "copy") edit = shell::EditAction::Copy;
  if (request.action == "paste") edit = shell::EditAction::Paste;
  if (!edit) return false;
  // The action goes to the editing element of the window that has the keyboard focus.
  for (const std::string& label : call.app.window_labels()) {
    auto window = call.app.window(label);
    // A label that no longer yields a window, or a focus query that fails, is skipped like an
    // unfocused window.
    if (!window || !window->is_focused().value_or(false)) continue;
    return window->edit(*edit).has_value();
  }
  return false;
}

}  // namespace

// Flattens line breaks first and clips second; as each break byte becomes one space, the order
// does not change the size. A text of exactly limit bytes is returned without a mark.
std::string clip_log_text(std::string_view text, std::size_t limit) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (line.size() <= limit) return line;
  // The size is above the limit here, so line[cut] is a valid index. For limit 2 and the bytes a
  // E2 82 AC, the cut goes from 2 on 82 to 1 on E2, leaving "a" before the mark.
  std::size_t cut = limit;
  // Step back over continuation bytes to the start of the character that straddles the limit.
  for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80; ++i) {
    --cut;
  }
  line.resize(cut);
  // Comes on top of the limit; with limit 0 the result is the mark alone.
  line += "\u2026";
  return line;
}

// Matching ignores case and surrounding space, and "warn" and "warning" mean the same. Any other
// word, such as "trace", ends at kInfo.
base::log::Level frontend_log_level(std::string_view text) {
  std::string level(base::text::trim(text));
  for (char& c : level) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (level == "debug") return base::log::Level::kDebug;
  if (level == "warn" || level == "warning") return base::log::Level::kWarn;
  if (level == "error") return base::log::Level::kError;
  return base::log::Level::kInfo;
}

// The contract constants tie each handler to its command; a handler not added here cannot be
// reached through this table.
void register_app_log_commands(ipc::CommandTable& table) {
  table.add(c::kLogFrontend, app_log_frontend);
  table.add(c::kLogCrash, app_log_crash);
  table.add(c::kOpenLogDirectory, app_open_log_directory);
  table.add(c::kRestart, app_restart);
  table.add(c::kEditClipboard, edit_clipboard);
}

}  // namespace app::commands

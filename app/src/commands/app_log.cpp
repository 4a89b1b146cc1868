/*
 * Serves the window's logging commands, the log folder, the restart and the clipboard edits. Each
 * handler reads its own arguments from the Call and returns ready JSON text or an error. Texts
 * from the window pass through clip_log_text before they are logged, which keeps every one on a
 * single line and bounded in size. The handlers keep no state between calls and are reached
 * through the names registered at the end.
 */
#include "app/commands/app_log.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/ipc/error_object.hpp"
#include "base/json/write.hpp"
#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "matrix_core/error/core_error.hpp"

// Emits the codec that reading the crash report argument relies on. It stands outside
// app::commands because an explicit instantiation must be in a namespace that encloses its
// template.
template struct base::json::Record<app::commands::FrontendCrashReport>;

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Outcome;
using matrix_core::CoreError;

// Outcome carries JSON text, so this is the bare null value and not a quoted string.
constexpr std::string_view kNull = "null";

Outcome app_log_frontend(Call& call) {
  auto level = call.args.required<std::string>("level");
  if (!level) return ipc::fail_text(level.error());
  auto message = call.args.required<std::string>("message");
  if (!message) return ipc::fail_text(message.error());
  base::log::write(kFrontendLogTarget, frontend_log_level(*level),
                   clip_log_text(*message, kFrontendMessageLimit), {});
  return std::string(kNull);
}

Outcome app_log_crash(Call& call) {
  auto report = call.args.required<FrontendCrashReport>("report");
  if (!report) return ipc::fail_text(report.error());
  const FrontendCrashReport& r = *report;
  // Each field has its own byte limit, so one long field cannot crowd out the others. The clipped
  // copies are locals and therefore live through the whole log call.
  std::string source = clip_log_text(r.source, 64);
  std::string route = clip_log_text(r.route, 2048);
  std::string window = clip_log_text(r.window_label, 64);
  std::string version = clip_log_text(r.app_version, 64);
  std::string platform = clip_log_text(r.platform, 32);
  std::string message = clip_log_text(r.message, 4096);
  // A missing stack is logged as an empty text, so the set of logged fields stays the same for
  // each report.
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
  return std::string(kNull);
}

// Environment lookup handed to default_log_dir. A variable set to an empty text counts as unset,
// and the value is copied because getenv's buffer may change later.
std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

Outcome app_open_log_directory(Call& call) {
  auto fail = [](std::string text) {
    return std::unexpected(ipc::error_object_json(CoreError::other(std::move(text))));
  };
  auto dir = base::log::default_log_dir(call.app.info().identifier, process_env);
  if (!dir) return fail("resolve log directory: " + dir.error());
  std::error_code ec;
  // A directory that already exists is no error here, and creating it first gives the reveal below
  // something to show. The error_code overload reports file system errors without throwing.
  std::filesystem::create_directories(*dir, ec);
  if (ec) return fail("create log directory: " + ec.message());
  if (auto r = call.app.reveal_in_folder(dir->string()); !r) {
    return fail("reveal media file: " + r.error().message);
  }
  // Path bytes need not be valid UTF-8, but the JSON reply must be, hence the conversion before
  // writing.
  return base::json::to_json(base::text::to_valid_utf8(dir->string()));
}

Outcome app_restart(Call& call) {
  call.app.restart();
  return std::string(kNull);
}

Outcome edit_clipboard(Call& call) {
  auto action = call.args.required<std::string>("action");
  if (!action) return ipc::fail_text(action.error());
  // Stays empty for an action other than these exact lower-case words; the reply is then false and
  // no window is touched.
  std::optional<shell::EditAction> edit;
  if (*action == "cut") edit = shell::EditAction::Cut;
  if (*action == "copy") edit = shell::EditAction::Copy;
  if (*action == "paste") edit = shell::EditAction::Paste;
  if (!edit) return std::string("false");
  // The action goes to the editing element of the window that has the keyboard focus.
  for (const std::string& label : call.app.window_labels()) {
    auto window = call.app.window(label);
    // A window whose focus cannot be read counts as unfocused, and the search goes on.
    if (!window || !window->is_focused().value_or(false)) continue;
    return std::string(window->edit(*edit) ? "true" : "false");
  }
  return std::string("false");
}

}  // namespace

// Replaces each CR and LF with one space, so a text cannot begin a new log line; the length in
// bytes is unchanged by this. The limit counts bytes, not characters.
std::string clip_log_text(std::string_view text, std::size_t limit) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (line.size() <= limit) return line;
  // With limit 4 and the bytes a b c C3 A9 x, the cut starts at 4 on A9, a continuation byte, and
  // moves to 3 on C3, so "abc" is kept whole. Three steps suffice because a UTF-8 character has at
  // most four bytes.
  std::size_t cut = limit;
  // Step back over continuation bytes to the start of the character that straddles the limit.
  for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80; ++i) {
    --cut;
  }
  line.resize(cut);
  // The mark is added after the cut, so a clipped text can be longer than the limit.
  line += "\u2026";
  return line;
}

// Trims and lowers ASCII letters before comparing, so " WARNING " gives kWarn. An unknown or empty
// level falls back to kInfo, and the message is still logged.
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

void register_app_log_commands(ipc::CommandTable& table) {
  table.add_sync("app_log_frontend", app_log_frontend);
  table.add_sync("app_log_crash", app_log_crash);
  table.add_sync("app_open_log_directory", app_open_log_directory);
  table.add_sync("app_restart", app_restart);
  table.add_sync("edit_clipboard", edit_clipboard);
}

}  // namespace app::commands

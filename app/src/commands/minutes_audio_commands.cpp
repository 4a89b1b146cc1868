/*
 * Handles the command that saves a meeting's audio to a place the user picks. The handler checks
 * the arguments, finds the running core and gives the download a context with session access, a
 * way to send streaming requests and a way to ask for the location. The question goes to the main
 * thread, and a one-shot channel brings the answer back to the waiting coroutine. The reply is
 * JSON text: the saved path, or null when no location was chosen.
 */
#include "app/commands/minutes_audio_commands.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/app_state.hpp"
#include "app/commands/minutes_session_commands.hpp"
#include "app/minutes/service/audio_download.hpp"
#include "base/json/write.hpp"
#include "base/runtime/oneshot.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Outcome;
using minutes::MinutesCommandError;

// The native save dialog over `parent`, asked from the GTK loop: the chosen path, nothing when
// the user cancelled.
base::Task<std::optional<std::string>> ask_save_location(shell::App& app, std::string parent,
                                                         minutes::AudioSaveDialog dialog) {
  auto [sender, receiver] = base::oneshot::channel<std::optional<std::string>>();
  // Both nested callbacks need the sender, which can be used once and is moved, not copied. The
  // shared pointer lets them hold the same one, and keeps it alive until the dialog has answered.
  auto answer = std::make_shared<base::oneshot::Sender<std::optional<std::string>>>(std::move(sender));
  shell::FileDialogOptions options;
  options.mode = shell::FileDialogOptions::Mode::SaveFile;
  options.title = std::move(dialog.title);
  options.default_name = std::move(dialog.file_name);
  // The dialog gives a bare extension, so "mp3" becomes the pattern "*.mp3".
  options.filters = {shell::FileFilter{"Audio", {"*." + dialog.extension}}};
  options.parent = std::move(parent);
  // The coroutine may run on another thread, so the dialog call is posted to the main one. The
  // lambda is mutable because it moves `options` on into the dialog.
  app.main_thread().post([&app, answer, options = std::move(options)]() mutable {
    app.file_dialog(std::move(options), [answer](shell::Result<std::vector<std::string>> picked) {
      std::optional<std::string> path;
      // A dialog error and an empty list both leave `path` empty, so the waiting side treats them
      // as a cancel.
      if (picked && !picked->empty()) path = std::move(picked->front());
      (void)answer->send(std::move(path));
    });
  });
  auto receiving = receiver.recv();
  auto chosen = co_await std::move(receiving);
  // Two layers are undone here: whether the channel delivered anything, and whether that was a
  // path. A channel that closed without an answer also counts as cancelled.
  co_return chosen ? std::move(*chosen) : std::nullopt;
}

// Arguments are checked in order and the first bad one ends the command with plain text. Later
// failures carry a MinutesCommandError as JSON, so the caller can read its code.
base::Task<Outcome> minutes_download_meeting_audio(std::shared_ptr<Call> call) {
  auto meeting_id = call->args.required<std::string>("meetingId");
  if (!meeting_id) co_return ipc::fail_text(meeting_id.error());
  auto title = call->args.required<std::string>("dialogTitle");
  if (!title) co_return ipc::fail_text(title.error());
  auto name = call->args.required<std::string>("defaultName");
  if (!name) co_return ipc::fail_text(name.error());
  auto mode = call->args.required<std::string>("downloadMode");
  if (!mode) co_return ipc::fail_text(mode.error());
  auto state = call->state<AppState>();
  if (!state) {
    co_return std::unexpected(MinutesCommandError::make("MINUTES_NATIVE_FAILURE", state.error()).to_json());
  }
  auto core = (*state)->running_core();
  if (!core) co_return std::unexpected(MinutesCommandError::from(core.error()).to_json());

  minutes::AudioDownloadContext context;
  context.sessions = minutes_session_context(call->app, **core);
  // The lambda keeps its own copy of the executor and does not refer to `core`.
  context.send_streaming = [executor = (*core)->executor()](base::http::Request request) {
    return minutes::stream_on_fresh_client(executor, std::move(request));
  };
  context.choose_save_location = [&app = call->app,
                                  parent = call->request.window_label](minutes::AudioSaveDialog d) {
    return ask_save_location(app, parent, std::move(d));
  };
  auto downloading = minutes::download_meeting_audio(std::move(context), std::move(*meeting_id),
                                                     std::move(*title), std::move(*name),
                                                     std::move(*mode));
  auto saved = co_await std::move(downloading);
  if (!saved) co_return std::unexpected(saved.error().to_json());
  // The outer result is the download's failure, the inner optional the user's choice. Without a
  // path the reply is the bare JSON word null, not a quoted string.
  if (!*saved) co_return std::string("null");
  std::string out;
  // The path is written as a JSON string, so a quote or backslash in a file name is escaped.
  base::json::write_string(out, **saved);
  co_return out;
}

}  // namespace

void register_minutes_audio_commands(ipc::CommandTable& table) {
  table.add_async("minutes_download_meeting_audio", minutes_download_meeting_audio);
}

}  // namespace app::commands

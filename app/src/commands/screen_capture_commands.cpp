/*
 * Answers an overlay window that reports itself ready for a screen capture session. The session
 * state decides from each report whether the time to show has come; until then the answer is a
 * plain null. When it has, the capture windows are shown in label order and one of them gets the
 * focus.
 */
#include "app/commands/screen_capture_commands.hpp"

#include <algorithm>

#include "app/commands/app_state.hpp"
#include "app/commands/screen_capture_state.hpp"
#include "app/ipc/error_object.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Outcome;
using matrix_core::CoreError;

Outcome screen_capture_ready(Call& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  if (!session_id) return ipc::fail_text(session_id.error());
  auto window = call.calling_window();
  if (!window) return ipc::fail_text(window.error());
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  // The label is checked before the capture state is touched, so another window cannot count
  // towards readiness.
  if (!is_screen_capture_window_label((*window)->label())) {
    return std::unexpected(ipc::error_object_json(
        CoreError::invalid_argument("only screen capture windows can become ready")));
  }
  ScreenCaptureState& capture = *(*state)->screen_capture;
  // A late call, or one of another session, is ignored.
  auto step = capture.mark_ready(*session_id, (*window)->label());
  if (!step.show || !step.focus_label) return std::string("null");

  std::vector<std::string> labels;
  for (std::string& label : call.app.window_labels()) {
    if (is_screen_capture_window_label(label)) labels.push_back(std::move(label));
  }
  // The order is that of text: a label ending in 10 comes before one ending in 2.
  std::sort(labels.begin(), labels.end());
  for (const std::string& label : labels) {
    auto overlay = call.app.window(label);
    // A window may have gone since the labels were listed; it is skipped, not treated as a
    // failure.
    if (!overlay) continue;
    // The first window that fails to show ends the whole session with that error, so the loop does
    // not go on with an incomplete set.
    if (auto shown = overlay->show(); !shown) {
      const std::string text = "show screen capture window: " + shown.error().message;
      capture.finish(*session_id, std::unexpected(CoreError::other(text)));
      close_screen_capture_windows(call.app);
      restore_main_window(call.app);
      return std::unexpected(ipc::error_object_json(CoreError::other(text)));
    }
  }
  // A failed focus is ignored, as the windows are already shown.
  if (auto focus = call.app.window(*step.focus_label)) (void)focus->focus();
  return std::string("null");
}

}  // namespace

void register_screen_capture_commands(ipc::CommandTable& table) {
  table.add_sync("screen_capture_ready", screen_capture_ready);
}

}  // namespace app::commands

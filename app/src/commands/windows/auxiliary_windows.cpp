/*
 * Answers two commands from secondary windows: the media preview page completing its own close,
 * and a screen capture page asking where the pointer is. Both find their window through the call
 * and check its label before acting, so a page of another kind gets an error. The cursor command
 * runs on the main thread, and besides answering it may move the focus to the window under the
 * pointer.
 */
#include "app/commands/windows/auxiliary_windows.hpp"

#include "app/commands/core/screen_capture_state.hpp"
#include "app/commands/windows/screen_capture_contract.hpp"
#include "app/commands/windows/window_contract.hpp"
#include "app/ipc/error_object.hpp"
#include "base/runtime/on_main.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/error/core_error.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Reply;
using screen_capture_contract::CursorPosition;
using matrix_core::CoreError;

std::unexpected<std::string> core_failure(CoreError error) {
  return std::unexpected(ipc::error_object_json(error));
}

bool is_screen_capture_label(std::string_view label) {
  return label.starts_with(kScreenCaptureLabelPrefix);
}

Reply<void> complete_media_preview_close(Call& call, ipc::NoArgs) {
  auto window = call.calling_window();
  if (!window) return ipc::fail_text(window.error());
  if ((*window)->label() != kMediaPreviewLabel) {
    return core_failure(
        CoreError::invalid_argument("media preview close can only be completed by its window"));
  }
  if ((*window)->is_devtools_open().value_or(false)) (void)(*window)->close_devtools();
  // Destroys instead of closing, because a close request would go back to the preview's own
  // handler, which prevents the close.
  if (auto r = (*window)->destroy(); !r) {
    return core_failure(CoreError::other("close media preview window: " + r.error().message));
  }
  return {};
}

// The shell reports positions and sizes in logical pixels, so the offset needs no scaling.
Reply<CursorPosition> cursor_position_on_main(Call& call) {
  auto window = call.calling_window();
  if (!window) return ipc::fail_text(window.error());
  shell::Window& w = **window;
  if (!is_screen_capture_label(w.label())) {
    return core_failure(
        CoreError::invalid_argument("cursor position is only available to screen capture windows"));
  }
  auto cursor = call.app.cursor_position();
  if (!cursor) {
    return core_failure(CoreError::other("read cursor position: " + cursor.error().message));
  }
  auto origin = w.outer_position();
  if (!origin) {
    return core_failure(
        CoreError::other("read capture window position: " + origin.error().message));
  }
  auto size = w.inner_size();
  if (!size) {
    return core_failure(CoreError::other("read capture window size: " + size.error().message));
  }
  const double x = static_cast<double>(cursor->x) - static_cast<double>(origin->x);
  const double y = static_cast<double>(cursor->y) - static_cast<double>(origin->y);
  // Left and top edges count as inside, right and bottom do not, so adjoining windows do not both
  // claim the pointer. With the cursor at x 1920, a window at 0 with width 1920 gets 1920 and is
  // outside, while its neighbour at 1920 gets 0 and is inside.
  const bool inside = x >= 0 && x < static_cast<double>(size->width) && y >= 0 &&
                      y < static_cast<double>(size->height);
  // An unreadable visibility counts as hidden, so no focus is tried; an unreadable focus state
  // counts as unfocused, so it is.
  if (inside && w.is_visible().value_or(false) && !w.is_focused().value_or(false)) {
    if (auto r = focus_window_and_webview(w); !r) {
      return core_failure(CoreError::other("focus capture window: " + r.error().message));
    }
  }
  return CursorPosition{x, y, inside};
}

// The pointer and the window are read through the shell, on the main thread.
base::Task<Reply<CursorPosition>> screen_capture_cursor_position(std::shared_ptr<Call> call,
                                                                 ipc::NoArgs) {
  // The lambda holds its own shared pointer, which keeps the call alive until the main thread has
  // used it.
  auto read = base::on_main(call->app.main_thread(), [call] { return cursor_position_on_main(*call); });
  co_return co_await std::move(read);
}

}  // namespace

void register_auxiliary_window_commands(ipc::CommandTable& table) {
  table.add(window_contract::kCompleteMediaPreviewClose, complete_media_preview_close);
  table.add(screen_capture_contract::kCursorPosition, screen_capture_cursor_position);
}

}  // namespace app::commands

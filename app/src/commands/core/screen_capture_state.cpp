/*
 * Holds at most one screen capture in pending_ and carries its outcome to whoever began it.
 * begin() hands out a session id and a oneshot receiver, configure_windows() sets how many
 * overlays to expect, mark_ready() counts them in, and finish() or finish_if_windows_not_shown()
 * ends the session and sends the outcome. A call with an id other than the pending one changes
 * nothing. The free functions at the end work on windows and touch none of this state.
 */
#include "app/commands/core/screen_capture_state.hpp"

#include <cstdlib>

#include "base/crypto/uuid.hpp"

namespace app::commands {

using matrix_core::CoreError;

matrix_core::CoreResult<ScreenCaptureState::Begun> ScreenCaptureState::begin() {
  auto uuid = base::crypto::Uuid::generate();
  // Without a working random source no session id can be trusted; the process does not go on.
  if (!uuid) std::abort();
  std::lock_guard lock(mutex_);
  if (pending_) return std::unexpected(CoreError::other("a screen capture is already in progress"));
  auto [sender, receiver] = base::oneshot::channel<Outcome>();
  pending_.emplace(Pending{.session_id = uuid->to_string(),
                           .focus_label = std::nullopt,
                           .ready = {},
                           .expected = 0,
                           .shown = false,
                           .outcome = std::move(sender)});
  return Begun{pending_->session_id, std::move(receiver)};
}

matrix_core::CoreResult<void> ScreenCaptureState::configure_windows(
    std::string_view session_id, std::size_t expected, std::optional<std::string> focus_label) {
  std::lock_guard lock(mutex_);
  if (!pending_ || pending_->session_id != session_id) {
    return std::unexpected(CoreError::other("screen capture session is unavailable"));
  }
  pending_->expected = expected;
  pending_->focus_label = std::move(focus_label);
  return {};
}

ScreenCaptureState::ReadyStep ScreenCaptureState::mark_ready(std::string_view session_id,
                                                             const std::string& label) {
  std::lock_guard lock(mutex_);
  if (!pending_ || pending_->session_id != session_id) return {};
  pending_->ready.insert(label);
  // With expected = 2, the first label leaves the size at 1 and returns an empty step; a second,
  // different label makes it 2 and returns show = true. While expected is still 0, no count
  // completes.
  if (pending_->shown || pending_->expected == 0 || pending_->ready.size() < pending_->expected) {
    return {};
  }
  // Set before the overlays are shown, so two overlays completing the count together cannot
  // both show them.
  pending_->shown = true;
  return ReadyStep{.show = true, .focus_label = pending_->focus_label};
}

// Takes no lock itself, so callers must hold mutex_. The exchange leaves pending_ empty: of two
// calls ending the same session only the first gets the sender, and begin() can succeed again.
std::optional<ScreenCaptureState::Pending> ScreenCaptureState::take(std::string_view session_id) {
  if (!pending_ || pending_->session_id != session_id) return std::nullopt;
  return std::exchange(pending_, std::nullopt);
}

bool ScreenCaptureState::finish(std::string_view session_id, Outcome outcome) {
  std::optional<Pending> ended;
  {
    std::lock_guard lock(mutex_);
    ended = take(session_id);
  }
  if (!ended) return false;
  (void)ended->outcome.send(std::move(outcome));
  return true;
}

bool ScreenCaptureState::finish_if_windows_not_shown(std::string_view session_id,
                                                     Outcome outcome) {
  std::optional<Pending> ended;
  {
    std::lock_guard lock(mutex_);
    // Checked under the same lock as the take, so mark_ready() cannot set shown in between.
    if (pending_ && pending_->shown) return false;
    ended = take(session_id);
  }
  if (!ended) return false;
  (void)ended->outcome.send(std::move(outcome));
  return true;
}

std::optional<std::string> ScreenCaptureState::session_id() const {
  std::lock_guard lock(mutex_);
  if (!pending_) return std::nullopt;
  return pending_->session_id;
}

bool is_screen_capture_window_label(std::string_view label) {
  return label.starts_with(kScreenCaptureLabelPrefix);
}

void close_screen_capture_windows(shell::App& app, std::optional<std::string_view> keep) {
  for (const std::string& label : app.window_labels()) {
    // An empty keep closes all windows that carry the prefix; otherwise the one with that exact
    // label stays open.
    if (!is_screen_capture_window_label(label) || (keep && label == *keep)) continue;
    if (auto window = app.window(label)) (void)window->close();
  }
}

shell::Result<void> focus_window_and_webview(shell::Window& window) {
  if (auto focused = window.focus(); !focused) return focused;
  return window.focus_webview();
}

void restore_main_window(shell::App& app) {
  auto main = app.window("main");
  if (!main) return;
  (void)main->show();
  (void)main->focus();
}

}  // namespace app::commands

#pragma once
// The one screen capture in progress: its session id (a random UUID), the overlays it waits for
// (one per display) and which of them reported ready, whether they were shown, and the channel
// on which the capture's outcome reaches whoever started it. Every operation takes the one lock
// for a short section that does no window work.

#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/ipc_codecs/window_payloads.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/oneshot.hpp"
#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"

namespace app::commands {

// Each overlay window of a capture is labelled with this prefix and its display's index.
inline constexpr std::string_view kScreenCaptureLabelPrefix = "screen-capture";

class ScreenCaptureState {
 public:
  // The captured result (without an image when the user cancelled), or why the capture ended
  // without one.
  using Outcome = matrix_core::CoreResult<ipc::ScreenCapturePayload>;
  struct Begun {
    std::string session_id;
    base::oneshot::Receiver<Outcome> outcome;
  };
  // What a ready overlay leads to.
  struct ReadyStep {
    // True for the call that completed the count: the overlays are to be shown now.
    bool show = false;
    std::optional<std::string> focus_label;
  };

  // Starts a session: Other "a screen capture is already in progress" while one runs.
  matrix_core::CoreResult<Begun> begin();
  // The overlays of the session: how many and which one gets the focus; Other "screen capture
  // session is unavailable" when the session is no longer the pending one.
  matrix_core::CoreResult<void> configure_windows(std::string_view session_id, std::size_t expected,
                         std::optional<std::string> focus_label);
  // Counts `label` ready (once per label) for the session; a call for another or an ended
  // session changes nothing.
  ReadyStep mark_ready(std::string_view session_id, const std::string& label);
  // Ends the session with `outcome` when the id matches; false otherwise.
  bool finish(std::string_view session_id, Outcome outcome);
  // Ends the session with `outcome` when the id matches and its overlays were not shown.
  bool finish_if_windows_not_shown(std::string_view session_id, Outcome outcome);
  std::optional<std::string> session_id() const;

  // Times the pause after hiding the main window and the readiness watchdog; tests set a
  // virtual clock before the first capture.
  base::Clock* clock = &base::SystemClock::instance();

 private:
  struct Pending {
    std::string session_id;
    std::optional<std::string> focus_label;
    std::set<std::string> ready;
    std::size_t expected = 0;
    bool shown = false;
    base::oneshot::Sender<Outcome> outcome;
  };
  // Takes the pending session out when `session_id` names it; under mutex_.
  std::optional<Pending> take(std::string_view session_id);

  mutable std::mutex mutex_;
  std::optional<Pending> pending_;
};

// Labels of the capture overlays: at least the prefix.
bool is_screen_capture_window_label(std::string_view label);
// Closes every capture overlay but `keep` (when given); failures are ignored.
void close_screen_capture_windows(shell::App& app,
                                  std::optional<std::string_view> keep = std::nullopt);
// Shows and focuses the main window; failures are ignored.
void restore_main_window(shell::App& app);

// Focuses `window` and then its webview, so that keys reach the page at once; the first failure.
shell::Result<void> focus_window_and_webview(shell::Window& window);

}  // namespace app::commands

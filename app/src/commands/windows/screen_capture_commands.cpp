/*
 * Runs a screen capture from the request to the selected image. `screen_capture_open` begins a
 * session, captures the monitors, builds one hidden window per display and then waits on the
 * session's outcome. The pages report ready, and the windows are shown together; a completion, a
 * cancel, a closed window or the timeout then ends the session. These all go through the shared
 * `ScreenCaptureState` with the session id, so whichever comes first decides and later ones are
 * ignored. Window work is done on the main thread.
 */
#include "app/commands/windows/screen_capture_commands.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "app/commands/core/app_state.hpp"
#include "app/commands/core/screen_capture_state.hpp"
#include "app/commands/windows/screen_capture_contract.hpp"
#include "app/ipc/error_object.hpp"
#include "app/ipc_codecs/window_payloads.hpp"
#include "app/settings/ui_texts.hpp"
#include "app/window_entry/window_entry.hpp"
#include "base/crypto/base64.hpp"
#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/on_main.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Reply;
using ipc::ScreenCapturePayload;
using matrix_core::CoreError;
namespace contract = screen_capture_contract;

constexpr std::string_view kTarget = "screen_capture";
constexpr std::string_view kPngDataUrl = "data:image/png;base64,";
constexpr std::string_view kCapturePage = "pages/screen-capture.html";
constexpr auto kHideSettle = std::chrono::milliseconds(120);
constexpr auto kReadyTimeout = std::chrono::seconds(10);

std::unexpected<std::string> core_failure(const CoreError& error) {
  return std::unexpected(ipc::error_object_json(error));
}

std::string payload_json(const ipc::ScreenCapturePayload& payload) {
  return base::json::to_json(payload);
}

// A cancellation is an ordinary outcome and no error: a payload with just the session id, its
// other fields left at their defaults.
ScreenCapturePayload cancellation(std::string session_id) {
  ScreenCapturePayload cancelled;
  cancelled.session_id = std::move(session_id);
  return cancelled;
}

// Closes the capture windows and brings the main window back, on the main thread.
void end_session_windows(shell::App& app) {
  // Posted without waiting, and called after the session has finished. The order matters: the
  // close events of these windows must find the session ended, or they would count as new
  // cancellations.
  app.main_thread().post([&app] {
    close_screen_capture_windows(app);
    restore_main_window(app);
  });
}

// Cancels the session (a window's close control does the same as the page's cancel).
void cancel_session(shell::App& app, ScreenCaptureState& capture, const std::string& session_id) {
  // Only the call that really ends the session closes the windows, so closing one of several
  // displays' windows takes the others along once.
  if (capture.finish(session_id, cancellation(session_id))) {
    end_session_windows(app);
  } else {
    base::log::debug(kTarget, "ignored stale screen capture cancellation",
                     {{"session_id", session_id}});
  }
}

// One display as captured, with where its window goes (logical pixels).
struct CapturedScreen {
  ipc::ScreenCapturePayload payload;
  shell::Rect bounds;
  int x_screen = 0;
};

struct MonitorBounds {
  double x = 0, y = 0, width = 0, height = 0;  // physical pixels
};

// The monitor under the pointer, in physical pixels; nothing when it cannot be told.
std::optional<MonitorBounds> current_monitor_bounds(shell::App& app) {
  auto cursor = app.cursor_position();
  if (!cursor) return std::nullopt;
  for (const shell::Monitor& m : app.monitors()) {
    const shell::Rect& g = m.geometry;
    const std::int64_t x = cursor->x, y = cursor->y;
    // The far edges are excluded, so a pointer on the border of two monitors belongs to one. The
    // comparison is in logical pixels, as the shell reports them; the scale comes in only for the
    // result.
    if (x < g.position.x || y < g.position.y || x >= g.position.x + std::int64_t{g.size.width} ||
        y >= g.position.y + std::int64_t{g.size.height}) {
      continue;
    }
    const double s = m.scale_factor;
    // Scaled to physical pixels: with scale 2, a monitor at 1920,0 of size 1280 by 720 becomes
    // 3840,0 and 2560 by 1440.
    return MonitorBounds{g.position.x * s, g.position.y * s, g.size.width * s, g.size.height * s};
  }
  return std::nullopt;
}

// Allows for rounding in scaled values: 2560.5 and 2560 match, 2563 and 2560 do not.
bool near(double a, double b) { return std::abs(a - b) <= 2.0; }

// The monitors' images as capture payloads, the primary monitor first and the others in the
// order the shell lists them. Encodes on the blocking pool.
base::Task<matrix_core::CoreResult<std::vector<CapturedScreen>>> capture_screens(
    shell::App& app, std::optional<MonitorBounds> under_pointer) {
  using Captures = shell::Result<std::vector<shell::MonitorCapture>>;
  // Turns the shell's callback into something to await. The sender is shared because it passes
  // through two lambdas, the posted one and the capture callback.
  auto [sender, receiver] = base::oneshot::channel<Captures>();
  auto shared = std::make_shared<base::oneshot::Sender<Captures>>(std::move(sender));
  app.main_thread().post([&app, shared] {
    app.capture_monitors([shared](Captures captures) { (void)shared->send(std::move(captures)); });
  });
  auto receiving = receiver.recv();
  auto received = co_await std::move(receiving);
  // Nothing was received: the sender was dropped without a result, as happens if the callback is
  // discarded.
  if (!received) co_return std::unexpected(CoreError::other("list monitors for screen capture: "
                                                            "the shell ended the capture"));
  Captures captures = std::move(*received);
  if (!captures) {
    // A monitor that could not be read or encoded says so itself; anything else failed the list.
    const std::string& message = captures.error().message;
    if (message.starts_with(shell::kCaptureDisplayFailure) ||
        message.starts_with(shell::kEncodeCaptureFailure)) {
      co_return std::unexpected(CoreError::other(message));
    }
    co_return std::unexpected(CoreError::other("list monitors for screen capture: " + message));
  }
  if (captures->empty()) {
    co_return std::unexpected(CoreError::other("no display is available for screen capture"));
  }
  // Comparing the flags with `>` puts true before false, and the stable sort keeps ties in place:
  // A, B (primary), C becomes B, A, C. This order also decides the number in each window's label.
  std::stable_sort(captures->begin(), captures->end(),
                   [](const auto& a, const auto& b) { return a.monitor.primary > b.monitor.primary; });
  // The list is moved into the lambda, so the blocking pool works on its own data.
  auto encode = [list = std::move(*captures), under_pointer]() -> std::vector<CapturedScreen> {
        std::vector<CapturedScreen> out;
        for (const shell::MonitorCapture& c : list) {
          CapturedScreen screen;
          // An infinite or undefined scale becomes 1, and so does one below 1; 1.25 stays as it
          // is.
          const double scale = std::isfinite(c.monitor.scale_factor)
                                   ? std::max(1.0, c.monitor.scale_factor)
                                   : 1.0;
          screen.payload.data_url = std::string(kPngDataUrl) + base::crypto::base64_encode(c.png);
          screen.payload.width = c.width;
          screen.payload.height = c.height;
          screen.payload.scale_factor = scale;
          // If the pointer's monitor is unknown, every display gets the magnifier. Otherwise
          // position and size must both match, since either alone can be shared by two monitors.
          const shell::Rect& g = c.monitor.geometry;
          // The pointer's monitor is told among the first X screen's monitors only.
          screen.payload.show_magnifier =
              !under_pointer ||
              (c.x_screen == 0 && near(g.position.x * scale, under_pointer->x) &&
               near(g.position.y * scale, under_pointer->y) &&
               near(g.size.width * scale, under_pointer->width) &&
               near(g.size.height * scale, under_pointer->height));
          screen.bounds = g;
          screen.x_screen = c.x_screen;
          out.push_back(std::move(screen));
        }
        return out;
      };
  // Named before the await: a temporary inside it would not outlive the suspension.
  auto encoding = base::blocking(std::move(encode));
  auto encoded = co_await std::move(encoding);
  co_return std::move(encoded);
}

// Builds, hidden, one capture window per display; on the main thread.
matrix_core::CoreResult<void> open_capture_windows(shell::App& app,
                                                   std::shared_ptr<ScreenCaptureState> capture,
                                                   const std::string& session_id,
                                                   const std::vector<CapturedScreen>& screens) {
  const std::string title = settings::ui_text(app, settings::UiText::ScreenCaptureWindowTitle);
  for (std::size_t i = 0; i < screens.size(); ++i) {
    // A copy, because the captures are read-only here and the session id still has to be filled
    // in.
    ipc::ScreenCapturePayload payload = screens[i].payload;
    payload.session_id = session_id;
    // The index must follow the order of `screens`, as `screen_capture_open` builds the focus
    // label from the same numbering.
    const std::string label = std::string(kScreenCaptureLabelPrefix) + "-" + std::to_string(i);
    shell::WindowOptions options;
    options.label = label;
    options.url = shell::WindowUrl::app(std::string(kCapturePage));
    options.title = title;
    options.position = screens[i].bounds.position;
    options.inner_size = screens[i].bounds.size;
    options.x_screen = screens[i].x_screen;
    options.resizable = false;
    options.decorations = false;
    options.always_on_top = true;
    // Hidden until `ready_on_main` shows all of the session's windows, so no display shows an
    // unfinished page.
    options.visible = false;
    options.skip_taskbar = true;
    // JSON is also a valid script expression, so the payload can be assigned as it stands, before
    // the page asks for anything.
    options.init_scripts = {"window.__MessengerScreenCapture_initialPayload__ = " +
                            payload_json(payload) + ";"};
    options.on_navigation = window_entry::allow_entry_navigation(label, std::string(kCapturePage));
    auto built = app.build_window(std::move(options));
    // Windows built in earlier rounds stay open on this return; the caller closes them through
    // `abandon`.
    if (!built) {
      return std::unexpected(CoreError::other("open screen capture window: " + built.error().message));
    }
    // Above other windows (the builder already keeps it on top; raising it once more puts it
    // over panels that were raised after it).
    if (auto raised = (*built)->set_always_on_top(true); !raised) {
      return std::unexpected(
          CoreError::other("elevate screen capture window: " + raised.error().message));
    }
    // The system's close control cancels, like the page's own cancel, and so does a window that
    // goes away without being asked to close.
    (*built)->on_event([&app, capture, session_id](const shell::WindowEvent& event) {
      // The id and the state are captured by value, because the handler runs long after this
      // function has returned.
      if (event.kind != shell::WindowEventKind::CloseRequested &&
          event.kind != shell::WindowEventKind::Destroyed) {
        return;
      }
      // Closing the windows of an ended session is no cancellation.
      if (capture->session_id() != session_id) return;
      cancel_session(app, *capture, session_id);
    });
  }
  return {};
}

// Ends the session with `error` unless it already ended, brings the main window back and
// answers the command with the error.
std::unexpected<std::string> abandon(shell::App& app, ScreenCaptureState& capture, const std::string& session_id,
                const CoreError& error, bool close_windows) {
  (void)capture.finish(session_id, std::unexpected(error));
  // `close_windows` is false for failures that come before any window was built. The main window
  // is brought back in both cases.
  app.main_thread().post([&app, close_windows] {
    if (close_windows) close_screen_capture_windows(app);
    restore_main_window(app);
  });
  return core_failure(error);
}

base::Task<void> ready_watchdog(shell::App* app, std::shared_ptr<ScreenCaptureState> capture,
                                std::string session_id) {
  // Waits on the state's clock and then ends the session only if its windows are still not shown.
  // Shown after 3 seconds, they may stay open past the 10 without being touched.
  auto timeout = capture->clock->sleep_for(kReadyTimeout);
  co_await std::move(timeout);
  if (capture->finish_if_windows_not_shown(
          session_id, std::unexpected(CoreError::other(
                          "screen capture windows did not become ready in time")))) {
    end_session_windows(*app);
  }
}

base::Task<Reply<ScreenCapturePayload>> screen_capture_open(std::shared_ptr<Call> call,
                                                            contract::OpenRequest request) {
  auto state = call->state<AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  auto runtime = call->state<base::Runtime>("runtime");
  if (!runtime) co_return ipc::fail_text(runtime.error());
  shell::App& app = call->app;
  std::shared_ptr<ScreenCaptureState> capture = (*state)->screen_capture;
  const bool hide_main = request.hide_main_window.value_or(false);

  // Checked before the session begins, so a missing main window leaves nothing to undo.
  if (hide_main) {
    auto finding = base::on_main(app.main_thread(), [&app] { return app.window("main") != nullptr; });
    auto found = co_await std::move(finding);
    if (!found) co_return core_failure(CoreError::other("main window is unavailable"));
  }
  auto begun = capture->begin();
  if (!begun) co_return core_failure(begun.error());
  const std::string session_id = begun->session_id;

  if (hide_main) {
    auto hiding = base::on_main(app.main_thread(), [&app]() -> shell::Result<void> {
      auto main = app.window("main");
      if (!main) return shell::fail("main window is unavailable");
      return main->hide();
    });
    auto hidden = co_await std::move(hiding);
    if (!hidden) {
      // Finishes the session directly instead of using `abandon`: there are no capture windows
      // yet, and the main window was not hidden.
      const CoreError error = CoreError::other("hide Messenger before capture: " + hidden.error().message);
      (void)capture->finish(session_id, std::unexpected(error));
      co_return core_failure(error);
    }
    // Gives the desktop 120 ms to repaint without the main window, which could otherwise still be
    // in the image. Not needed if nothing was hidden.
    auto settle = capture->clock->sleep_for(kHideSettle);
    co_await std::move(settle);
  }

  // The pointer is located before the capture, whose results are then compared with its monitor.
  auto locating = base::on_main(app.main_thread(), [&app] { return current_monitor_bounds(app); });
  auto bounds = co_await std::move(locating);
  auto capturing = capture_screens(app, bounds);
  auto screens = co_await std::move(capturing);
  if (!screens) co_return abandon(app, *capture, session_id, screens.error(), false);

  // The last display with a magnifier gets the focus. With an unknown pointer all have one, so of
  // three displays number 2 is chosen; if none has one, it stays 0.
  std::size_t focus = 0;
  for (std::size_t i = 0; i < screens->size(); ++i) {
    if ((*screens)[i].payload.show_magnifier) focus = i;
  }
  const std::string focus_label = std::string(kScreenCaptureLabelPrefix) + "-" + std::to_string(focus);
  // The window count and the focus label are recorded before any window exists, because a page may
  // report ready as soon as it loads.
  if (auto configured = capture->configure_windows(session_id, screens->size(), focus_label);
      !configured) {
    co_return abandon(app, *capture, session_id, configured.error(), false);
  }

  // Capturing by reference works here, since this coroutine stays suspended, with its locals
  // alive, until the job is done.
  auto opening = base::on_main(app.main_thread(), [&app, capture, &session_id, &screens] {
    return open_capture_windows(app, capture, session_id, *screens);
  });
  auto opened = co_await std::move(opening);
  if (!opened) co_return abandon(app, *capture, session_id, opened.error(), true);

  // Started only after all windows were built, so slow capturing and encoding do not use up the
  // time allowed to the pages. Detached, it outlives this command and holds its own share of the
  // state.
  base::spawn(**runtime, ready_watchdog(&app, capture, session_id)).detach();

  // The command stays suspended here while the user selects, until something finishes the session.
  auto waiting = begun->outcome.recv();
  auto outcome = co_await std::move(waiting);
  // The channel closed without an outcome, so nobody has brought the main window back yet; it is
  // done here.
  if (!outcome) {
    app.main_thread().post([&app] { restore_main_window(app); });
    co_return core_failure(CoreError::other("screen capture window closed unexpectedly"));
  }
  // Whoever ended the session with an error has already seen to the windows, so only the answer is
  // left.
  if (!*outcome) co_return core_failure(outcome->error());
  co_return std::move(**outcome);
}

Reply<void> ready_on_main(Call& call, const contract::SessionRequest& request) {
  const std::string& session_id = request.session_id;
  auto window = call.calling_window();
  if (!window) return ipc::fail_text(window.error());
  auto state = call.state<AppState>();
  if (!state) return ipc::fail_text(state.error());
  if (!is_screen_capture_window_label((*window)->label())) {
    return core_failure(CoreError::invalid_argument("only screen capture windows can become ready"));
  }
  ScreenCaptureState& capture = *(*state)->screen_capture;
  // A late call, or one of another session, is ignored.
  auto step = capture.mark_ready(session_id, (*window)->label());
  // Success without showing anything is the normal answer for a page that still has to wait for
  // others.
  if (!step.show || !step.focus_label) return {};

  std::vector<std::string> labels;
  for (std::string& label : call.app.window_labels()) {
    if (is_screen_capture_window_label(label)) labels.push_back(std::move(label));
  }
  // This is text order, so with more than ten displays the label ending in 10 comes before the one
  // ending in 2. It affects only the order of showing; the focus is given after all are visible.
  std::sort(labels.begin(), labels.end());
  for (const std::string& label : labels) {
    auto overlay = call.app.window(label);
    // The window may have gone since the labels were listed.
    if (!overlay) continue;
    if (auto shown = overlay->show(); !shown) {
      const std::string text = "show screen capture window: " + shown.error().message;
      // One window that cannot be shown ends the whole capture. The session is finished before the
      // windows close, so their events are not taken for a cancel. This already runs on the main
      // thread, so both calls below are made directly.
      capture.finish(session_id, std::unexpected(CoreError::other(text)));
      close_screen_capture_windows(call.app);
      restore_main_window(call.app);
      return core_failure(CoreError::other(text));
    }
  }
  // The window first, then its webview; failures of either are ignored.
  if (auto focus = call.app.window(*step.focus_label)) (void)focus_window_and_webview(*focus);
  return {};
}

// Shows the session's windows once every page is ready; the shell's windows are touched on the
// main thread.
base::Task<Reply<void>> screen_capture_ready(std::shared_ptr<Call> call,
                                             contract::SessionRequest request) {
  auto ready = base::on_main(call->app.main_thread(),
                             [call, request = std::move(request)] { return ready_on_main(*call, request); });
  co_return co_await std::move(ready);
}

// The page's result: a PNG data URL of the selected region, handed on unchanged.
base::Task<Reply<void>> screen_capture_complete(std::shared_ptr<Call> call,
                                                contract::CompleteRequest request) {
  ScreenCapturePayload& payload = request.payload;
  auto state = call->state<AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  // Refused before the session is touched, so it stays open and the page can still complete or
  // cancel it. Only the prefix is checked, not the image data.
  if (!payload.data_url.starts_with(kPngDataUrl)) {
    co_return core_failure(CoreError::invalid_argument("screen capture must be a PNG data URL"));
  }
  // Copied because `finish` consumes the payload, and the log line below still needs the id.
  const std::string session_id = payload.session_id;
  ScreenCaptureState& capture = *(*state)->screen_capture;
  if (capture.finish(session_id, std::move(payload))) {
    end_session_windows(call->app);
  } else {
    base::log::debug(kTarget, "ignored stale screen capture completion",
                     {{"session_id", session_id}});
  }
  co_return Reply<void>{};
}

base::Task<Reply<void>> screen_capture_cancel(std::shared_ptr<Call> call,
                                              contract::SessionRequest request) {
  auto state = call->state<AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  // A stale cancel is only logged, so the page gets a success either way.
  cancel_session(call->app, *(*state)->screen_capture, request.session_id);
  co_return Reply<void>{};
}

}  // namespace

void register_screen_capture_commands(ipc::CommandTable& table) {
  table.add(contract::kOpen, screen_capture_open);
  table.add(contract::kReady, screen_capture_ready);
  table.add(contract::kComplete, screen_capture_complete);
  table.add(contract::kCancel, screen_capture_cancel);
}

}  // namespace app::commands

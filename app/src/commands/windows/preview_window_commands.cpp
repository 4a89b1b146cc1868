// The media preview window and the tool-call detail window: single windows whose page is told
// of a new payload, the media preview's close that its page finishes, and the detail session
// that drops stale updates and tells the main window when the detail window has gone.

#include <atomic>
#include <memory>
#include <type_traits>

#include "app/commands/windows/auxiliary_window_open.hpp"
#include "app/commands/windows/auxiliary_window_placement.hpp"
#include "app/commands/windows/tool_call_detail_contract.hpp"
#include "app/commands/windows/window_contract.hpp"
#include "app/commands/windows/window_open_commands.hpp"
#include "app/commands/windows/window_pin_commands.hpp"
#include "app/events/events.hpp"
#include "app/ipc/error_object.hpp"
#include "app/tray/tray.hpp"
#include "base/log/log.hpp"
#include "base/runtime/on_main.hpp"

template struct base::json::UnitEnum<app::commands::MediaViewerType>;
template struct base::json::Record<app::commands::MediaPreviewPayload>;

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Reply;
using matrix_core::CoreError;

// Turns a core result into a command reply, with the error as JSON. The void case is split off at
// compile time because it has no value to move out.
template <class T>
Reply<T> reply_of(matrix_core::CoreResult<T> done) {
  if (!done) return std::unexpected(ipc::error_object_json(done.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*done);
  }
}

constexpr std::string_view kTarget = "app::windows";
constexpr std::string_view kMediaPreview = "media-preview";

std::unexpected<CoreError> failed(std::string_view prefix, const std::string& reason) {
  return std::unexpected(CoreError::other(std::string(prefix) + reason));
}

// After one of these statuses a detail session takes no more updates; `open` and `update` both
// decide by it.
bool is_final(std::string_view status) { return status == "failed" || status == "completed"; }

// Sets the title and tells the window's page.
matrix_core::CoreResult<void> set_internal_window_title(shell::Window& window,
                                                        const std::string& title) {
  // The title is set before the page is told, so a failure here sends no event for a title the
  // window does not have.
  if (auto r = window.set_title(title); !r) return failed("update window title: ", r.error().message);
  if (auto r = window.emit(events::kWindowTitleChanged, base::json::Value(title).to_string()); !r) {
    return failed("notify window title change: ", r.error().message);
  }
  return {};
}

// Devtools first, then the window, without asking again.
void force_close(shell::Window& window) {
  // If the query fails, devtools count as closed. Both results are dropped, since the window is to
  // go in any case.
  if (window.is_devtools_open().value_or(false)) (void)window.close_devtools();
  (void)window.destroy();
}

matrix_core::CoreResult<void> show_media_preview(shell::App& app, const std::string& payload,
                                                 const std::string& title) {
  // An open preview is reused: its page gets the payload, then the title changes, then the window
  // comes forward. A failure at either of the first two steps returns before the window is
  // activated.
  if (auto open = app.window(std::string(kMediaPreview))) {
    if (auto r = open->evaluate_script(guarded_call_script("MediaPreview", payload)); !r) {
      return failed("update media preview window: ", r.error().message);
    }
    if (auto r = set_internal_window_title(*open, title); !r) return r;
    tray::activate_window_lossy(*open);
    return {};
  }
  const std::string page = "pages/media-preview.html";
  shell::WindowOptions options;
  options.label = std::string(kMediaPreview);
  options.url = shell::WindowUrl::app(page);
  options.page_tooltips = true;
  options.title = title;
  options.inner_size = {960, 720};
  options.min_inner_size = shell::Size{420, 320};
  // Stays hidden until `prepare_auxiliary_window` has run, so the user does not see it before it
  // is set up.
  options.visible = false;
  options.init_scripts = {store_script(initial_payload_global("MediaPreview"), payload)};
  // The pin script goes to the front of the list, ahead of the payload script.
  if (auto pin = window_pin_init_script(app, options.label))
    options.init_scripts.insert(options.init_scripts.begin(), std::move(*pin));
  options.on_navigation = allow_entry_navigation(std::string(kMediaPreview), page);
  auto built = app.build_window(std::move(options));
  if (!built) return failed("open media preview window: ", built.error().message);
  std::shared_ptr<shell::Window> window = *built;
  // One flag per window, shared by all events of its handler. A preview built later starts again
  // at false, so its first close request is put to the page.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // The handler belongs to the window, so a strong pointer in it would form a cycle and keep the
  // window alive.
  std::weak_ptr<shell::Window> weak = window;
  window->on_event([weak, flag](const shell::WindowEvent& event) {
    if (auto w = weak.lock()) on_media_preview_close_requested(w, *flag, event);
  });
  // The numbers repeat `inner_size` above; a change to one needs the same change to the other.
  if (auto r = prepare_auxiliary_window(app, *window, 960, 720); !r) {
    return failed("prepare media preview window: ", r.error().message);
  }
  if (auto r = window->show(); !r) return failed("show media preview window: ", r.error().message);
  if (auto r = window->focus(); !r) return failed("focus media preview window: ", r.error().message);
  return {};
}

base::Task<Reply<void>> open_media_preview_window(
    std::shared_ptr<Call> call, window_contract::OpenMediaPreviewWindowArgs args) {
  const MediaPreviewPayload& request = args.payload;
  shell::App& app = call->app;
  // The JSON and the viewer type are copied into the job, so the main thread reads nothing from
  // the command's arguments.
  auto job = base::on_main(app.main_thread(), [&app, payload = base::json::to_json(request),
                                               type = request.viewer_type] {
    return show_media_preview(app, payload,
                              settings::ui_text(media_preview_title(type), settings::chosen_language(app)));
  });
  co_return reply_of(co_await std::move(job));
}

// The application's one detail state, made on the main thread on first use.
std::shared_ptr<ToolCallDetailState> detail_state(shell::App& app) {
  auto state = app.state<ToolCallDetailState>();
  if (!state) {
    state = std::make_shared<ToolCallDetailState>();
    app.manage(state);
  }
  return state;
}

void announce_closed(shell::App& app, const std::string& session_id) {
  (void)app.emit_to("main", events::kToolCallDetailClosed, base::json::Value(session_id).to_string());
}

// The detail window is gone: its session ends, and the main window hears which one it was.
void on_tool_call_detail_window_destroyed(shell::App& app, ToolCallDetailState& state) {
  // `clear` yields an id only if a session was still there, so one already ended by a failed
  // update is not announced a second time.
  if (auto ended = state.clear()) announce_closed(app, *ended);
}

// Starts a session and shows it, in the open detail window or in a new one. The session is
// recorded before any window is touched, so a page that asks for its snapshot while loading finds
// it. Each failure takes the session back with `clear_if`.
matrix_core::CoreResult<void> show_tool_call_detail(shell::App& app, ToolCallDetailPayload payload) {
  auto state = detail_state(app);
  // The id and the JSON are taken first, because `open` below consumes the payload.
  const std::string session_id = payload.session_id;
  const std::string json = base::json::to_json(payload);
  state->open(std::move(payload));
  const std::string global = initial_payload_global("ToolCallDetail");
  if (auto open = app.window(std::string(kToolCallDetailLabel))) {
    // Refreshes the stored global as well as calling the page, so the global that a new window
    // starts from does not keep the previous payload.
    if (auto r = open->evaluate_script(store_script(global, json) + " " +
                                       guarded_call_script("ToolCallDetail", json));
        !r) {
      state->clear_if(session_id);
      return failed("update tool call detail window: ", r.error().message);
    }
    tray::activate_window_lossy(*open);
    return {};
  }
  const std::string page = "pages/tool-call-detail.html";
  shell::WindowOptions options;
  options.label = std::string(kToolCallDetailLabel);
  options.url = shell::WindowUrl::app(page);
  options.page_tooltips = true;
  options.title = settings::ui_text(app, settings::UiText::ToolCallDetailsWindowTitle);
  options.inner_size = {900, 700};
  options.min_inner_size = shell::Size{560, 360};
  options.visible = false;
  options.init_scripts = {store_script(global, json)};
  if (auto pin = window_pin_init_script(app, options.label))
    options.init_scripts.insert(options.init_scripts.begin(), std::move(*pin));
  options.on_navigation = allow_entry_navigation(std::string(kToolCallDetailLabel), page);
  auto built = app.build_window(std::move(options));
  if (!built) {
    state->clear_if(session_id);
    return failed("open tool call detail window: ", built.error().message);
  }
  shell::Window& window = **built;
  // The handler shares ownership of the state, so the session can still be ended when the window
  // is destroyed.
  window.on_event([&app, state](const shell::WindowEvent& event) {
    if (event.kind == shell::WindowEventKind::Destroyed) on_tool_call_detail_window_destroyed(app, *state);
  });
  // Each step runs only if the one before succeeded, and `shown` keeps the first error for the
  // single check below.
  shell::Result<void> shown = prepare_auxiliary_window(app, window, 900, 700);
  if (shown) shown = window.show();
  if (shown) shown = window.focus();
  if (!shown) {
    state->clear_if(session_id);
    return failed("show tool call detail window: ", shown.error().message);
  }
  return {};
}

base::Task<Reply<void>> open_tool_call_detail_window(
    std::shared_ptr<Call> call, window_contract::OpenToolCallDetailWindowArgs args) {
  shell::App& app = call->app;
  auto job = base::on_main(app.main_thread(), [&app, payload = std::move(args.payload)]() mutable {
    return show_tool_call_detail(app, std::move(payload));
  });
  co_return reply_of(co_await std::move(job));
}

// Delivers an update to the open detail window. False means that the update was not wanted,
// because it was stale, for another session or without a window; an error means that the shell
// failed to deliver it.
matrix_core::CoreResult<bool> push_tool_call_detail(shell::App& app, ToolCallDetailPayload payload) {
  auto state = detail_state(app);
  const std::string session_id = payload.session_id;
  const std::string json = base::json::to_json(payload);
  if (!state->update(std::move(payload))) return false;
  // The state accepted the update but no window can show it, so the session ends here and later
  // updates are refused by the state itself.
  if (!app.window(std::string(kToolCallDetailLabel))) {
    state->clear_if(session_id);
    return false;
  }
  if (auto r = app.emit(events::kToolCallDetailUpdated, json); !r) {
    // Announces only if this call removed the session, so the main window hears of each ending
    // once.
    if (state->clear_if(session_id)) announce_closed(app, session_id);
    return failed("update tool call detail window: ", r.error().message);
  }
  return true;
}

base::Task<Reply<bool>> update_tool_call_detail_window(
    std::shared_ptr<Call> call, window_contract::UpdateToolCallDetailWindowArgs args) {
  shell::App& app = call->app;
  auto job = base::on_main(app.main_thread(), [&app, payload = std::move(args.payload)]() mutable {
    return push_tool_call_detail(app, std::move(payload));
  });
  co_return reply_of(co_await std::move(job));
}

base::Task<ipc::Reply<std::optional<ipc::ToolCallDetailPayload>>> get_tool_call_detail_snapshot(
    std::shared_ptr<Call> call, tool_call_detail_contract::SessionRequest request) {
  // The state keeps its session under its own lock; before the first window there is none.
  auto state = call->app.state<ToolCallDetailState>();
  if (!state) co_return std::nullopt;
  // Gives nothing if the id is not that of the current session, so a page cannot pick up the
  // payload of a session that replaced its own.
  co_return state->latest(request.session_id);
}

}  // namespace

settings::UiText media_preview_title(MediaViewerType type) {
  return type == MediaViewerType::Image || type == MediaViewerType::Video
             ? settings::UiText::MediaPreviewWindowTitle
             : settings::UiText::FilePreviewWindowTitle;
}

// Puts the first close request to the page and forces the second. Without that second step, a page
// that hangs or never answers would keep its window open for good.
void on_media_preview_close_requested(const std::shared_ptr<shell::Window>& window,
                                      std::atomic<bool>& close_requested,
                                      const shell::WindowEvent& event) {
  if (event.kind != shell::WindowEventKind::CloseRequested) return;
  // Prevented on every path: even a forced close ends the window through `destroy`, not through
  // this event.
  event.prevent_close();
  // `exchange` sets the flag and returns its old value in one step: false on the first request,
  // true on each later one.
  if (close_requested.exchange(true)) {
    base::log::warn(kTarget, "forcing media preview close after repeated close request", {});
    force_close(*window);
    return;
  }
  // The page finishes the close once its video is paused (`complete_media_preview_close`); a
  // page that is not listening yet leaves the window open until the next request.
  if (auto r = window->evaluate_script(
          "window.dispatchEvent(new CustomEvent('messenger-media-preview-close-requested'));");
      !r) {
    base::log::warn(kTarget, "failed to notify media preview about close request",
                    {{"error", r.error().message}});
    // The page could not be told, so it will not finish the close; waiting for a second request
    // would gain nothing.
    force_close(*window);
  }
}

// Replaces the session that was there, whatever its id or revision. A payload that is already
// final is kept for reading but opens the session closed to updates.
void ToolCallDetailState::open(ToolCallDetailPayload payload) {
  std::lock_guard lock(mutex_);
  const bool accepts = !is_final(payload.status);
  session_ = ToolCallDetailSession{std::move(payload), accepts};
}

// Accepts only a newer revision of the session that is still live. At revision 5, payloads 4 and 5
// are refused, and 6 or 8 is taken, since gaps are allowed. If 6 says "completed", 7 is refused.
bool ToolCallDetailState::update(ToolCallDetailPayload payload) {
  std::lock_guard lock(mutex_);
  if (!session_ || !session_->live ||
      session_->payload.session_id != payload.session_id ||
      payload.revision <= session_->payload.revision) {
    return false;
  }
  // Read before the move on the next line empties the payload.
  session_->live = !is_final(payload.status);
  session_->payload = std::move(payload);
  return true;
}

// Returns a copy made under the lock, so the caller can use it while updates go on. A finished
// session is still readable until it is cleared.
std::optional<ToolCallDetailPayload> ToolCallDetailState::latest(std::string_view session_id) const {
  std::lock_guard lock(mutex_);
  if (!session_ || session_->payload.session_id != session_id) return std::nullopt;
  return session_->payload;
}

// Ends the session only if it is still the named one, so a late failure of one session leaves its
// successor alone. The result tells the caller whether it did the ending.
bool ToolCallDetailState::clear_if(std::string_view session_id) {
  std::lock_guard lock(mutex_);
  if (!session_ || session_->payload.session_id != session_id) return false;
  session_.reset();
  return true;
}

std::optional<std::string> ToolCallDetailState::clear() {
  std::lock_guard lock(mutex_);
  if (!session_) return std::nullopt;
  // The id is moved out first, because the reset destroys the payload that holds it.
  std::string id = std::move(session_->payload.session_id);
  session_.reset();
  return id;
}

void register_preview_window_commands(ipc::CommandTable& table) {
  table.add(window_contract::kOpenMediaPreviewWindow, open_media_preview_window);
  table.add(window_contract::kOpenToolCallDetailWindow, open_tool_call_detail_window);
  table.add(window_contract::kUpdateToolCallDetailWindow, update_tool_call_detail_window);
  table.add(tool_call_detail_contract::kGetToolCallDetailSnapshot, get_tool_call_detail_snapshot);
}

}  // namespace app::commands

template struct base::json::Record<app::commands::tool_call_detail_contract::SessionRequest>;

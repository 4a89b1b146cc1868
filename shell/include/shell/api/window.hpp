#pragma once
// Windows and their webviews, found by label. Every method must be called on the main thread
// (the GTK loop); called elsewhere it fails with "window operation off the main thread"
// instead of touching GTK. Only `emit` may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/api/geometry.hpp"
#include "shell/api/ipc.hpp"
#include "shell/api/menu.hpp"
#include "shell/api/result.hpp"

namespace shell {

// What a webview loads: a page of the application (a relative path such as "index.html" or
// "pages/settings.html", served by the app scheme) or an absolute URL of any scheme.
struct WindowUrl {
  enum class Kind { App, External };
  Kind kind = Kind::App;
  std::string value = "index.html";

  static WindowUrl app(std::string path) { return {Kind::App, std::move(path)}; }
  static WindowUrl external(std::string url) { return {Kind::External, std::move(url)}; }
};

struct NavigationRequest {
  std::string url;
  bool is_user_gesture = false;
  bool is_redirect = false;
  std::string target_frame;  // the name of the target frame for links with a target
};

enum class NavigationDecision { Allow, Deny, OpenExternal };
enum class NewWindowDecision { Deny, OpenExternal };

struct DownloadRequest {
  std::string url;
  std::string suggested_filename;
};

using NavigationHandler = std::function<NavigationDecision(const NavigationRequest&)>;
using NewWindowHandler = std::function<NewWindowDecision(const NavigationRequest&)>;
// Returns the path to save to, or nothing to refuse the download.
using DownloadHandler = std::function<std::optional<std::string>(const DownloadRequest&)>;

// A page asks for a device or a right: the camera and microphone, a screen share, and others.
struct PermissionRequest {
  enum class Kind { UserMedia, DisplayCapture, Other };
  Kind kind = Kind::Other;
  bool audio = false;
  bool video = false;
  // The page that asks.
  std::string url;
};
// True grants the request. Without a handler every request is refused.
using PermissionHandler = std::function<bool(const PermissionRequest&)>;

// A page of the webview began or finished loading.
struct PageLoad {
  std::string url;
  bool finished = false;
};
using PageLoadHandler = std::function<void(const PageLoad&)>;

// The top frame could not load `url` (no answer, refused connection, a certificate the system
// does not trust...); `error` is the webview's description. A cancelled load is no failure.
struct LoadFailure {
  std::string url;
  std::string error;
  // The server's certificate was refused (no trusted authority signed it, a wrong name, ...).
  bool certificate_refused = false;
};
// The HTML page to show in place of the webview's own error page, shown at the failed address so
// that reloading it tries that address again; none: the webview's own page.
using LoadFailedHandler = std::function<std::optional<std::string>(const LoadFailure&)>;

struct WindowOptions {
  std::string label;
  WindowUrl url;
  std::string title;
  Size inner_size{800, 600};
  std::optional<Size> min_inner_size;
  std::optional<Size> max_inner_size;
  std::optional<Position> position;  // none: centred
  int x_screen = 0;  // X11: the screen of the display the window opens on (MonitorCapture)
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool visible = true;
  bool focused = true;
  bool maximized = false;
  bool fullscreen = false;
  bool skip_taskbar = false;
  // Without a position: true puts the window in the middle of the screen, false leaves the place
  // to the window manager, as for any new window.
  bool center = true;
  // The window and its page are see-through where the page paints nothing (with a compositing
  // window manager; without one the page's background shows).
  bool transparent = false;
  std::string parent;                     // label of the window this one is transient for
  std::vector<std::string> init_scripts;  // run in the top frame before the page's scripts
  bool ephemeral = false;  // a data store of its own that nothing is written to (sign-in)
  bool devtools = false;   // the inspector may be opened
  bool menu_bar = false;   // shows the application menu
  bool intercept_external_links = true;  // _blank/ctrl/shift http(s)/mailto/tel links
  // The page is composited with OpenGL; off, WebKit paints it in software and its web process
  // holds no GL context (tens of MB less, and no context to create before the first frame).
  bool gpu_compositing = true;
  // The page draws the tooltips of its elements' titles itself, inside the window; the toolkit
  // shows none of its own for it (under some compositors those are cut at the window's edges).
  bool page_tooltips = false;
  std::string user_agent;                // empty: WebKit's own
  NavigationHandler on_navigation;
  NewWindowHandler on_new_window;
  DownloadHandler on_download;
  PageLoadHandler on_page_load;
  LoadFailedHandler on_load_failed;
  PermissionHandler on_permission;
};

enum class WindowEventKind { Moved, Resized, Focused, CloseRequested, Destroyed, ScaleChanged };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Moved;
  std::string label;
  Position position;
  Size size;
  bool focused = false;
  double scale_factor = 1.0;

  // For CloseRequested: keeps the window open.
  void prevent_close() const {
    if (prevented_) *prevented_ = true;
  }
  bool close_prevented() const { return prevented_ && *prevented_; }
  std::shared_ptr<bool> prevented_;
};

using WindowListener = std::function<void(const WindowEvent&)>;

// A key typed into a window while its keys are held: the text it types, or an erase
// (Backspace). Keys with Ctrl, Alt or Super, and keys that type nothing, are never held.
struct HeldKey {
  std::string text;
  bool erase = false;
};

class Window {
 protected:
  static std::unexpected<Error> fail_reading(std::string_view what) {
    return std::unexpected(Error{"window " + std::string(what) + ": not supported by this shell"});
  }

 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  // False once the window is destroyed; every other call then fails.
  virtual bool is_alive() const = 0;

  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> focus() = 0;
  // Gives the keyboard focus inside the window to its webview.
  virtual Result<void> focus_webview() = 0;
  // Asks the window to close: raises CloseRequested, which a listener may refuse.
  virtual Result<void> close() = 0;
  // Destroys the window without asking.
  virtual Result<void> destroy() = 0;
  virtual Result<void> set_fullscreen(bool on) = 0;
  virtual Result<void> minimize() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> maximize() = 0;
  virtual Result<void> unmaximize() = 0;
  virtual Result<void> set_title(std::string title) = 0;
  virtual Result<void> set_always_on_top(bool on) = 0;
  virtual Result<void> set_resizable(bool on) = 0;
  virtual Result<void> set_inner_size(Size size) = 0;
  virtual Result<void> set_min_inner_size(std::optional<Size> size) = 0;
  virtual Result<void> set_position(Position position) = 0;
  virtual Result<void> center() = 0;
  virtual Result<void> start_dragging() = 0;

  virtual Result<bool> is_visible() const = 0;
  virtual Result<bool> is_focused() const = 0;
  // Whether the window was last set to stay above normal windows.
  virtual Result<bool> is_always_on_top() const = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<bool> is_minimized() const = 0;
  virtual Result<bool> is_fullscreen() const = 0;
  virtual Result<std::string> title() const = 0;
  virtual Result<Size> inner_size() const = 0;
  virtual Result<Position> outer_position() const = 0;
  // Where the page's top-left corner is on the screen: below the menu bar of a window that shows
  // one.
  virtual Result<Position> page_position() const = 0;
  // The size with the window manager's frame (title bar and borders); the inner size while the
  // window has no frame yet.
  virtual Result<Size> outer_size() const = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<std::optional<Monitor>> current_monitor() const = 0;
  // Where the window's content (inside the frame) is on the screen.
  virtual Result<Position> inner_position() const { return fail_reading("inner position"); }
  virtual Result<bool> is_decorated() const { return fail_reading("decorations"); }
  virtual Result<bool> is_resizable() const { return fail_reading("resizable"); }
  // Whether the window takes input (not made insensitive).
  virtual Result<bool> is_enabled() const { return fail_reading("enabled"); }
  // Whether the window manager offers a close button.
  virtual Result<bool> is_closable() const { return fail_reading("closable"); }
  virtual Result<bool> is_maximizable() const { return fail_reading("maximizable"); }
  virtual Result<bool> is_minimizable() const { return fail_reading("minimizable"); }
  // The webview's place and size inside the window's content (below a menu bar).
  virtual Result<Rect> webview_bounds() const { return fail_reading("webview bounds"); }

  // The webview.
  virtual Result<std::string> url() const = 0;
  virtual Result<void> navigate(const WindowUrl& url) = 0;
  virtual Result<void> reload() = 0;
  // Runs `script` in the page's top frame; a failure inside the page is not reported.
  virtual Result<void> evaluate_script(std::string script) = 0;
  // Runs `script` and hands its completion value as JSON text (or the page's error).
  virtual void evaluate_script_with_result(std::string script,
                                           std::function<void(Result<std::string>)> done) = 0;
  // Sends an event to this window's page (only when it is an app page). Any thread.
  virtual Result<void> emit(std::string_view event, std::string_view payload_json) = 0;
  virtual Result<void> edit(EditAction action) = 0;
  virtual Result<void> open_devtools() = 0;
  virtual Result<void> close_devtools() = 0;
  virtual Result<bool> is_devtools_open() const = 0;
  // A PNG image of the visible part of the page.
  virtual void snapshot_png(std::function<void(Result<Bytes>)> done) = 0;
  virtual Result<void> set_menu(const Menu& menu) = 0;

  // While `take` is set, each key typed into the window is offered to it first: a key it takes
  // never reaches the page (nor does its release). Null ends the hold. Main thread.
  virtual void hold_keys(std::function<bool(const HeldKey&)> take) = 0;
  // The text typed into the page since its last click (and within the last few seconds) that
  // nothing in the page took: a button had the focus, say. Taken: a second call gives only what
  // was typed after the first. Main thread; `done` on the main thread.
  virtual void take_keys_since_click(std::function<void(std::string)> done) = 0;

  // Listeners of this window's events, called on the main thread.
  virtual std::uint64_t on_event(WindowListener listener) = 0;
  virtual void remove_listener(std::uint64_t id) = 0;
};

// Window labels: non-empty, ASCII letters, digits, '-', '/', ':' and '_'.
bool is_valid_window_label(std::string_view label);

}  // namespace shell

#pragma once
// The application handle: what setup code, commands and listeners use of the shell. One
// implementation drives GTK and WebKit (shell_gtk), another records everything in memory for
// unit tests (shell_fake).
//
// Threads: call everything on the main thread, except `main_thread()`, `scheduler()`,
// `state()`, `emit`, `emit_to`, `exit` and `restart`, which are safe from any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/runtime/main_thread.hpp"
#include "shell/api/geometry.hpp"
#include "shell/api/ipc.hpp"
#include "shell/api/menu.hpp"
#include "shell/api/os_info.hpp"
#include "shell/api/result.hpp"
#include "shell/api/scheduler.hpp"
#include "shell/api/state_registry.hpp"
#include "shell/api/window.hpp"

namespace shell {

struct AppInfo {
  std::string name = "Tovra";
  std::string version = "0.0.0";
  // Application id, also the D-Bus name of the single instance ("tamsi.messenger"); empty:
  // no single instance.
  std::string identifier;
  // The name the system's package manager knows the application by ("tamsi-messenger"); empty:
  // not packaged.
  std::string package_name = {};
};

// A picture as pages hand it over and get it back: 8-bit RGBA, rows top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgba;  // width * height * 4 bytes
};

// The folders a page may ask for, numbered as pages name them.
enum class BaseDirectory {
  Audio = 1,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Video,
  Resource,
  Temp,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Desktop,
  Executable,
  Font,
  Home,
  Runtime,
  Template,
};

// A tray icon a page made, beside the application's own tray.
struct PageTray {
  std::string id;
  std::optional<Image> icon;  // none: the application's icon
  std::string title;          // shown beside the icon where the panel shows labels
  std::string tooltip;
  Menu menu;
  bool visible = true;
  std::filesystem::path icon_folder;  // where its icon is written; empty: the shell's own
};

struct RunEvent {
  enum class Kind { Ready, ExitRequested, Exit, Reopen };
  Kind kind = Kind::Ready;
  // ExitRequested: the code asked for, or none when the last window went away.
  std::optional<int> exit_code;

  // ExitRequested: keeps the application running.
  void prevent_exit() const {
    if (prevented_) *prevented_ = true;
  }
  std::shared_ptr<bool> prevented_;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;  // "*.png"
};

struct FileDialogOptions {
  enum class Mode { OpenFile, OpenFiles, SaveFile, SelectFolder };
  Mode mode = Mode::OpenFile;
  std::string title;
  std::string default_path;  // folder, or file for SaveFile
  std::string default_name;  // SaveFile
  std::vector<FileFilter> filters;
  std::string parent;  // window label
};

struct MessageDialogOptions {
  enum class Buttons { Ok, OkCancel, YesNo };
  std::string title;
  std::string message;
  Buttons buttons = Buttons::Ok;
  bool warning = false;
  std::string parent;
};

struct TrayOptions {
  std::string id = "tray";
  std::string icon_path;  // a PNG; the badge is drawn over it
  std::string tooltip;
  Menu menu;
  // A PNG shown, and badged, instead while the connection is down; empty: `icon_path`.
  std::string disconnected_icon_path;
};

// The still image of one monitor, taken for a region screenshot.
inline constexpr std::string_view kCaptureDisplayFailure = "capture display: ";
inline constexpr std::string_view kEncodeCaptureFailure = "encode screen capture: ";

struct MonitorCapture {
  Monitor monitor;  // geometry in logical pixels, within its X screen
  int x_screen = 0;  // the X screen the monitor belongs to (0 away from X11)
  std::uint32_t width = 0;   // image size in device pixels
  std::uint32_t height = 0;
  Bytes png;  // 8-bit RGBA
};

using EventListener = std::function<void(std::string_view event, std::string_view payload_json)>;

class App {
 public:
  virtual ~App() = default;

  virtual const AppInfo& info() const = 0;
  virtual StateRegistry& states() = 0;
  template <class T>
  std::shared_ptr<T> state() {
    return states().get<T>();
  }
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return states().manage<T>(std::move(value));
  }
  virtual base::MainThread& main_thread() = 0;
  virtual Scheduler& scheduler() = 0;

  // Windows.
  virtual Result<std::shared_ptr<Window>> build_window(WindowOptions options) = 0;
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  // The labels of the open windows; may be asked from any thread.
  virtual std::vector<std::string> window_labels() = 0;

  // Events to every app page (and to back-end listeners), or to one window.
  virtual Result<void> emit(std::string_view event, std::string_view payload_json) = 0;
  virtual Result<void> emit_to(std::string_view label, std::string_view event,
                               std::string_view payload_json) = 0;
  // Back-end listeners of events emitted by pages or by `emit`.
  virtual std::uint64_t listen(std::string event, EventListener listener) = 0;
  virtual void unlisten(std::uint64_t id) = 0;

  // Life cycle: `exit` raises ExitRequested (which may be held back), then Exit, then ends
  // the loop with `code`; `restart` exits and starts the executable again.
  virtual void exit(int code) = 0;
  virtual void restart() = 0;
  // Writes the window-state file now with what the tracked windows show, as the exit does. A
  // shell without window-state persistence has nothing to write.
  virtual Result<void> save_window_state() { return {}; }

  // Display.
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual Result<Position> cursor_position() = 0;
  // Still images of every monitor; `done` runs on the main thread. A shell without a way to
  // read the screen fails. A monitor whose image could not be taken fails with a message that
  // begins with kCaptureDisplayFailure, one whose image could not be encoded with
  // kEncodeCaptureFailure; any other failure is one of listing the monitors.
  virtual void capture_monitors(std::function<void(Result<std::vector<MonitorCapture>>)> done) {
    done(fail("screen capture is not supported"));
  }

  // Desktop services.
  virtual Result<void> set_app_menu(Menu menu) = 0;
  virtual Result<void> create_tray(TrayOptions options) = 0;
  virtual Result<void> set_tray_menu(Menu menu) = 0;
  virtual Result<void> set_tray_tooltip(std::string tooltip) = 0;
  // Draws `count` (0: none) over the tray icon; `disconnected` greys the icon.
  virtual Result<void> set_tray_badge(std::uint32_t count, bool disconnected) = 0;
  // Whether a desktop panel shows the tray (a status-notifier host took the item, or a system tray
  // of the X display embeds its icon); false without a tray.
  virtual bool tray_shown_by_desktop() const = 0;
  // Calls `listener` on the main thread whenever `tray_shown_by_desktop` changes: a panel came or
  // went. For the application's life.
  virtual void on_tray_shown_changed(std::function<void(bool shown)> listener) = 0;
  // Calls `listener` on the main thread when the user clicks the tray icon with the left button,
  // as the button is released, where the desktop reports such clicks to the application (a
  // system tray of the X display). A right click opens the tray's menu instead. For the
  // application's life.
  virtual void on_tray_clicked(std::function<void()> listener) = 0;
  virtual Result<void> register_shortcut(std::string accelerator,
                                         std::function<void()> handler) = 0;
  virtual Result<void> unregister_shortcut(std::string_view accelerator) = 0;
  virtual Result<void> write_clipboard_text(std::string text) = 0;
  // Puts `image` on the clipboard as a picture (PNG and the other types the toolkit offers).
  virtual Result<void> write_clipboard_image(const Image& image) {
    (void)image;
    return fail("write clipboard image: not supported by this shell");
  }
  // Reads an encoded picture (PNG, JPEG, GIF, BMP, ICO, ...): its first frame.
  virtual Result<Image> decode_image(const Bytes& encoded) {
    (void)encoded;
    return std::unexpected(Error{"decode image: not supported by this shell"});
  }
  // The folder of `kind` for this user and application.
  virtual Result<std::filesystem::path> base_directory(BaseDirectory kind) {
    (void)kind;
    return std::unexpected(Error{"base directory: not supported by this shell"});
  }
  // Shows `menu` as a pop-up menu over the window `label`, at `at` (logical pixels inside the
  // window) or at the pointer. Main thread.
  virtual Result<void> popup_menu(std::string_view label, const Menu& menu,
                                  std::optional<Position> at) {
    (void)label, (void)menu, (void)at;
    return fail("popup menu: not supported by this shell");
  }
  // Shows a page's tray icon, or changes the one of that id.
  virtual Result<void> show_page_tray(const PageTray& tray) {
    (void)tray;
    return fail("tray: not supported by this shell");
  }
  virtual Result<void> remove_page_tray(std::string_view id) {
    (void)id;
    return fail("tray: not supported by this shell");
  }
  // The theme variant the toolkit draws in now: "dark" or "light".
  virtual std::string theme() { return "light"; }
  virtual void read_clipboard_text(std::function<void(std::optional<std::string>)> done) = 0;
  // The content types the clipboard offers now (a text, a picture, files: "UTF8_STRING",
  // "image/png", "text/uri-list", ...), empty when it holds nothing. Main thread; off it, empty.
  virtual void read_clipboard_types(std::function<void(std::vector<std::string>)> done) = 0;
  // Opens `url` with the desktop's handler for its scheme; never through a shell.
  virtual Result<void> open_url(std::string_view url) = 0;
  virtual Result<void> open_path(std::string_view path) = 0;
  virtual Result<void> reveal_in_folder(std::string_view path) = 0;
  // Paths picked, empty when cancelled.
  virtual void file_dialog(FileDialogOptions options,
                           std::function<void(Result<std::vector<std::string>>)> done) = 0;
  virtual void message_dialog(MessageDialogOptions options, std::function<void(bool)> done) = 0;
  // The desktop's About dialog of the application, titled `title`, naming `product_name` with the
  // application's version and icon, its close button reading `close_label`, over the active
  // window. Main thread.
  virtual void show_about_dialog(std::string title, std::string product_name,
                                 std::string close_label) = 0;
  // Deep links the process was started with.
  virtual std::vector<std::string> launch_urls() = 0;
  virtual OsInfo os_info() = 0;
  // Those of `families` that the system's fonts have, in the order asked; a name matches as the
  // system's font configuration matches family names (letter case and spaces aside). Generic
  // names ("sans-serif") name no installed family. May be called from any thread, and may read
  // the font configuration's files.
  virtual std::vector<std::string> installed_font_families(
      const std::vector<std::string>& families) = 0;
  // Whether the toolkit draws its own widgets (the menu bar and menus, the pop-up lists of
  // drop-downs in pages, dialogs) in the theme's dark variant, as the app's theme is dark or
  // light; none goes back to what the desktop prefers. Pages hear it as their preferred colour
  // scheme too. Main thread.
  virtual Result<void> set_dark_theme(std::optional<bool> dark) = 0;
};

}  // namespace shell

#pragma once
// The GTK implementation of App and Window. Private to shell_gtk.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shell/api/app.hpp"
#include "shell/api/builder.hpp"
#include "shell/api/window_state.hpp"
#include "shell/gtk/gtk_shell.hpp"

typedef struct _AppIndicator AppIndicator;

namespace shell::gtk {

class GtkApp;

// What GDK tells of a monitor, in the shell's terms.
Monitor describe_monitor(GdkMonitor* monitor);

// A tray indicator of a page's own, with the status-icon fallback of the application's tray.
AppIndicator* new_page_tray_indicator(const std::string& id, const std::string& icon_name);

// X11: the default screen of a connection of its own to screen `x_screen` of the display, kept
// open for the process's life; null when there is no such screen.
GdkScreen* other_x_screen(int x_screen);

// What other threads hand to pages (IPC answers, events), sent on the main thread in the order
// it was given, so that an event sent before an answer reaches the page before it. One drain on
// the main loop takes everything waiting: a burst of answers and events costs one wake of the
// main loop. While an answer waits, the drain runs ahead of the window system's events (a page
// is waiting on it); events alone take their turn with them. What the main thread sends itself
// first sends what is waiting (see `drain`).
class PageOutbox : public std::enable_shared_from_this<PageOutbox> {
 public:
  enum class Kind { Answer, Event };

  ~PageOutbox();

  // Any thread: queues `job`; with `wake`, makes sure a drain is on the main loop.
  void push(std::function<void()> job, Kind kind, bool wake = true);
  // Any thread: puts a drain for a waiting answer on the main loop (or moves the one there
  // ahead), unless nothing waits.
  void wake();
  // Main thread: sends everything waiting, in order. Nothing happens inside a job's own run.
  void drain();

 private:
  void post_drain(bool ahead);  // under `mutex_`
  void drained_from_loop();

  std::mutex mutex_;
  std::vector<std::function<void()>> jobs_;
  std::atomic<bool> waiting_{false};  // jobs_ is not empty
  GSource* source_ = nullptr;         // the drain on the main loop, while it has not started
  bool source_ahead_ = false;
  bool draining_ = false;  // main thread only
};

class GtkShellWindow : public Window, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  GtkShellWindow(GtkApp& app, WindowOptions options);
  ~GtkShellWindow() override;
  // Creates the GTK window and webview and loads the page.
  Result<void> create();

  const std::string& label() const override { return options_.label; }
  bool is_alive() const override { return window_ != nullptr; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> focus() override;
  Result<void> focus_webview() override;
  Result<void> close() override;
  Result<void> destroy() override;
  Result<void> set_fullscreen(bool on) override;
  Result<void> minimize() override;
  Result<void> unminimize() override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<void> set_title(std::string title) override;
  Result<void> set_always_on_top(bool on) override;
  Result<void> set_resizable(bool on) override;
  Result<void> set_inner_size(Size size) override;
  Result<void> set_min_inner_size(std::optional<Size> size) override;
  Result<void> set_position(Position position) override;
  Result<void> center() override;
  Result<void> start_dragging() override;
  Result<bool> is_visible() const override;
  Result<bool> is_always_on_top() const override;
  Result<bool> is_focused() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_minimized() const override;
  Result<bool> is_fullscreen() const override;
  Result<std::string> title() const override;
  Result<Size> inner_size() const override;
  Result<Position> outer_position() const override;
  Result<Position> page_position() const override;
  Result<Size> outer_size() const override;
  Result<double> scale_factor() const override;
  Result<std::optional<Monitor>> current_monitor() const override;
  Result<Position> inner_position() const override;
  Result<bool> is_decorated() const override;
  Result<bool> is_resizable() const override;
  Result<bool> is_enabled() const override;
  Result<bool> is_closable() const override;
  Result<bool> is_maximizable() const override;
  Result<bool> is_minimizable() const override;
  Result<Rect> webview_bounds() const override;
  Result<std::string> url() const override;
  Result<void> navigate(const WindowUrl& url) override;
  Result<void> reload() override;
  Result<void> evaluate_script(std::string script) override;
  void evaluate_script_with_result(std::string script,
                                   std::function<void(Result<std::string>)> done) override;
  Result<void> emit(std::string_view event, std::string_view payload_json) override;
  Result<void> edit(EditAction action) override;
  Result<void> open_devtools() override;
  Result<void> close_devtools() override;
  Result<bool> is_devtools_open() const override;
  void snapshot_png(std::function<void(Result<Bytes>)> done) override;
  Result<void> set_menu(const Menu& menu) override;
  void hold_keys(std::function<bool(const HeldKey&)> take) override { key_hold_ = std::move(take); }
  void take_keys_since_click(std::function<void(std::string)> done) override;
  std::uint64_t on_event(WindowListener listener) override;
  void remove_listener(std::uint64_t id) override;

  // Internal.
  WebKitWebView* webview() const { return webview_; }
  GtkWindow* gtk_window() const { return window_; }
  const WindowOptions& options() const { return options_; }
  bool shows_app_page() const;
  // Whether the permission table lets the page shown subscribe to events.
  bool may_listen() const;
  // The origin of the page shown now ("null" when opaque or none).
  const std::string& page_origin() const;
  void deliver_event_script(const std::string& script);
  void fire(const WindowEvent& event);
  // Copies the window's geometry into the window-state store (tracked, visible windows).
  void record_geometry();
  // A window without a menu bar still answers the menu's own shortcuts (Quit, Close
  // Window, ...), as a global menu would; the edit keys stay with the webview.
  void install_menu_shortcuts(const Menu& menu);
  // Gives the bar's items the labels and enabled flags of `menu`, which has the shape of the
  // menu the bar was built from; false when the window shows no bar.
  bool retitle_menu(const Menu& menu);

  // GTK signal entry points.
  gboolean on_delete();
  void on_destroy();
  void on_configure();
  void on_window_state(GdkWindowState state);
  void on_focus(bool in);
  void on_scale_changed();
  gboolean on_key(const GdkEventKey& key);
  gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  bool on_permission(const PermissionRequest& request) {
    return options_.on_permission && options_.on_permission(request);
  }
  void on_page_load(const PageLoad& load) {
    if (options_.on_page_load) options_.on_page_load(load);
  }
  std::optional<std::string> on_load_failed(const LoadFailure& failure) {
    return options_.on_load_failed ? options_.on_load_failed(failure) : std::nullopt;
  }
  // The address whose load last met a certificate that was refused; the failure that follows
  // it says so.
  std::string refused_certificate_url;
  void on_script_message(JSCValue* value, WebKitScriptMessageReply* reply);

 private:
  Result<void> ready() const;
  std::string resolve_url(const WindowUrl& url) const;

  GtkApp& app_;
  WindowOptions options_;
  GtkWindow* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menubar_ = nullptr;
  GtkAccelGroup* accel_group_ = nullptr;
  std::vector<GClosure*> menu_shortcuts_;  // connected to `accel_group_`, which owns them
  WebKitWebView* webview_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  // Whether the last answer given on another thread came soon after its call's dispatch: the
  // main thread then waits a little for the next one (see on_script_message).
  std::shared_ptr<std::atomic<bool>> quick_answers_ = std::make_shared<std::atomic<bool>>(false);
  // page_origin()'s last answer and the address it was computed from: every IPC call and every
  // event asks, and parsing the address each time costs more than the rest of a call's checks.
  mutable std::string origin_uri_;
  mutable std::string origin_ = "null";
  GdkWindowState state_ = static_cast<GdkWindowState>(0);
  Position last_position_;
  Size last_size_;
  bool focused_ = false;
  bool devtools_open_ = false;
  double last_scale_ = 1.0;
  std::map<std::uint64_t, WindowListener> listeners_;
  std::uint64_t next_listener_ = 1;
  std::function<bool(const HeldKey&)> key_hold_;
  // The keys a hold took that are still down: their releases are kept from the page too.
  std::set<guint16> held_down_;
  // The last presses the window saw (time and key), to know one the webview hands back.
  std::array<std::pair<guint32, guint16>, 8> seen_presses_{};
  std::size_t next_seen_ = 0;
};

class GtkApp : public App {
 public:
  GtkApp(AppConfig config, int argc, char** argv);
  ~GtkApp() override;
  int run();
  bool restart_requested() const { return restart_requested_; }

  const AppInfo& info() const override { return config_.info; }
  StateRegistry& states() override { return *config_.states; }
  base::MainThread& main_thread() override { return main_thread_; }
  GlibMainThread& glib_main_thread() { return main_thread_; }
  const std::shared_ptr<PageOutbox>& page_outbox() const { return page_outbox_; }
  Scheduler& scheduler() override { return scheduler_; }
  Result<std::shared_ptr<Window>> build_window(WindowOptions options) override;
  std::shared_ptr<Window> window(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  Result<void> emit(std::string_view event, std::string_view payload_json) override;
  Result<void> emit_to(std::string_view label, std::string_view event,
                       std::string_view payload_json) override;
  std::uint64_t listen(std::string event, EventListener listener) override;
  void unlisten(std::uint64_t id) override;
  void exit(int code) override;
  void restart() override;
  Result<void> save_window_state() override;
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  Result<Position> cursor_position() override;
  void capture_monitors(std::function<void(Result<std::vector<MonitorCapture>>)> done) override;
  Result<void> set_app_menu(Menu menu) override;
  Result<void> create_tray(TrayOptions options) override;
  Result<void> set_tray_menu(Menu menu) override;
  Result<void> set_tray_tooltip(std::string tooltip) override;
  Result<void> set_tray_badge(std::uint32_t count, bool disconnected) override;
  bool tray_shown_by_desktop() const override;
  void on_tray_shown_changed(std::function<void(bool shown)> listener) override;
  void on_tray_clicked(std::function<void()> listener) override;
  // The tray icon was clicked with the left button: the listeners hear it.
  void tray_clicked();
  Result<void> register_shortcut(std::string accelerator, std::function<void()> handler) override;
  Result<void> unregister_shortcut(std::string_view accelerator) override;
  Result<void> write_clipboard_text(std::string text) override;
  Result<void> write_clipboard_image(const Image& image) override;
  Result<Image> decode_image(const Bytes& encoded) override;
  Result<std::filesystem::path> base_directory(BaseDirectory kind) override;
  Result<void> popup_menu(std::string_view label, const Menu& menu,
                          std::optional<Position> at) override;
  Result<void> show_page_tray(const PageTray& tray) override;
  Result<void> remove_page_tray(std::string_view id) override;
  std::string theme() override;
  void read_clipboard_text(std::function<void(std::optional<std::string>)> done) override;
  void read_clipboard_types(std::function<void(std::vector<std::string>)> done) override;
  Result<void> open_url(std::string_view url) override;
  Result<void> open_path(std::string_view path) override;
  Result<void> reveal_in_folder(std::string_view path) override;
  void file_dialog(FileDialogOptions options,
                   std::function<void(Result<std::vector<std::string>>)> done) override;
  void message_dialog(MessageDialogOptions options, std::function<void(bool)> done) override;
  void show_about_dialog(std::string title, std::string product_name,
                         std::string close_label) override;
  std::vector<std::string> launch_urls() override { return launch_urls_; }
  OsInfo os_info() override { return read_os_info(); }
  std::vector<std::string> installed_font_families(
      const std::vector<std::string>& families) override {
    return system_font_families(families);
  }
  Result<void> set_dark_theme(std::optional<bool> dark) override;

  // Internal.
  AppConfig& config() { return config_; }
  WebKitWebContext* context() const { return context_; }
  WindowStateStore& window_state() { return window_state_; }
  const Menu& app_menu() const { return app_menu_; }
  bool is_app_origin(std::string_view origin) const { return origin == app_origin_; }
  std::string window_label_of(WebKitWebView* webview) const;
  void window_event(const WindowEvent& event);
  void window_destroyed(const std::string& label);
  void menu_activated(const std::string& id, MenuRole role);
  void dispatch(Invoke&& invoke) { dispatch_invoke(*this, config_, std::move(invoke)); }
  GtkWidget* build_menu_shell(const std::vector<MenuItem>& items, bool bar, GtkAccelGroup* group);
  std::map<std::string, std::string>& pending_downloads() { return pending_downloads_; }
  void shortcut_pressed(const std::string& accelerator);
  // Posts `fn` to the main thread; it is skipped when this application is gone by then.
  void post_self(std::function<void()> fn);
  std::filesystem::path data_dir() const;

  // The tray's own status icon came or went, or a panel took or left the tray: tells the
  // listeners when whether the desktop shows the tray changed.
  void tray_shown_maybe_changed();
  // The indicator told whether it is registered with the desktop's watcher.
  void tray_registration_changed(bool registered);

  // GApplication signal entry points.
  void on_startup();
  int on_command_line(GApplicationCommandLine* command_line);
  // SIGTERM: the normal quit once the application is set up.
  void on_terminate();

 private:
  void do_exit(std::optional<int> code);
  void deliver_backend(const std::string& event, const std::string& payload);
  Result<void> check_main(std::string_view what) const;
  std::vector<std::string> deep_links_in(const std::vector<std::string>& args) const;
  void schemes_registered();
  // The tray's indicator, made from `tray_` with the icon `icon_name` in `icon_folder`.
  void make_tray_indicator(const std::string& icon_name, const std::string& icon_folder);
  // Follows the desktop's watcher: while one is on the bus the item must register with it.
  void watch_tray_watcher();
  void tray_watcher_present(bool present);
  void expect_tray_registration();
  void tray_registration_overdue();
  void forget_own_tray_registration();

  AppConfig config_;
  int argc_;
  char** argv_;
  GlibMainThread main_thread_;
  std::shared_ptr<PageOutbox> page_outbox_ = std::make_shared<PageOutbox>();
  GlibScheduler scheduler_;
  GtkApplication* gapp_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::string app_origin_;
  // Changed on the main thread only, under the mutex, so that window_labels may be asked from
  // any thread.
  mutable std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<GtkShellWindow>, std::less<>> windows_;
  std::map<std::uint64_t, std::pair<std::string, EventListener>> listeners_;
  std::uint64_t next_listener_ = 1;
  std::atomic<std::uint64_t> next_event_id_{1};
  WindowStateStore window_state_;
  Menu app_menu_;
  bool ready_ = false;
  bool exiting_ = false;
  bool restart_requested_ = false;
  std::optional<int> exit_code_;
  std::vector<std::string> launch_urls_;
  AppIndicator* indicator_ = nullptr;
  bool tray_shown_ = false;  // what the listeners were last told
  std::vector<std::function<void(bool)>> tray_shown_listeners_;
  std::vector<std::function<void()>> tray_click_listeners_;
  TrayOptions tray_;
  std::string tray_icon_file_;
  std::uint64_t tray_seq_ = 0;
  guint tray_watcher_watch_ = 0;       // the watch of the desktop's StatusNotifierWatcher
  bool tray_watcher_on_bus_ = false;
  bool tray_registered_ = false;       // the indicator registered with that watcher
  guint tray_registration_check_ = 0;  // the timeout after which the application registers it
  int tray_registrations_ = 0;        // the application's own, since the watcher came
  // Trays that pages made, by id, and the pop-up menu shown last.
  struct PageIndicator {
    AppIndicator* indicator = nullptr;
    std::filesystem::path icon_file;
    std::uint64_t seq = 0;
  };
  void drop_page_indicator(PageIndicator& tray);
  std::map<std::string, std::unique_ptr<PageIndicator>, std::less<>> page_trays_;
  GtkWidget* popup_menu_ = nullptr;  // a reference of ours
  void drop_popup_menu();
  std::map<std::string, std::function<void()>, std::less<>> shortcuts_;
  bool keybinder_ready_ = false;
  bool held_ = false;
  guint sigterm_source_ = 0;  // the SIGTERM watch on the main loop while the application runs
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::map<std::string, std::string> pending_downloads_;
  // What the desktop preferred before the app first chose a variant of the theme.
  std::optional<bool> desktop_prefers_dark_;
};

}  // namespace shell::gtk

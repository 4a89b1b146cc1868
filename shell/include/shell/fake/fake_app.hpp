#pragma once
// An in-process shell for unit tests of the application: windows, events, dialogs and the tray
// are recorded in memory, pages are simulated by `invoke` (with the label and origin a real
// page would have), and time and the main thread are driven by the test.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/api/app.hpp"
#include "shell/api/builder.hpp"

namespace shell {

// A main thread that the test drains itself: `post` queues, `run_pending` runs on the caller.
class FakeMainThread : public base::MainThread {
 public:
  void post(std::function<void()> fn) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == owner_; }
  // Runs queued jobs (including jobs they queue) until the queue is empty; returns how many.
  std::size_t run_pending();
  // Waits up to `timeout` for a job to arrive, then runs what is queued.
  std::size_t wait_and_run(std::chrono::milliseconds timeout);
  // Drops the queued jobs without running them, as a main loop that has ended does; returns how
  // many.
  std::size_t drop_pending();

 private:
  std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

// A virtual clock for delayed jobs: nothing runs until the test advances time.
class ManualScheduler : public Scheduler {
 public:
  void schedule(std::chrono::milliseconds delay, std::function<void()> fn) override;
  void advance(std::chrono::milliseconds by);
  std::size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::chrono::milliseconds now_{0};
  std::uint64_t seq_ = 0;
  std::multimap<std::pair<std::chrono::milliseconds, std::uint64_t>, std::function<void()>> jobs_;
};

// The answer of one simulated call, filled in from whichever thread answers.
class FakeCall {
 public:
  bool answered() const;
  // Waits for the answer up to `timeout` (for commands answered from worker threads).
  bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  Answer answer() const;
  bool ok() const { return answered() && answer().kind != Answer::Kind::Error; }
  std::string json() const { return answer().json; }
  int answer_count() const;

  struct State {
    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    std::optional<Answer> answer;
    int count = 0;
  };
  explicit FakeCall(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

struct EmittedEvent {
  std::string event;
  std::string payload;
  std::string target;  // empty for a broadcast
};

class FakeApp;

class FakeWindow : public Window {
 public:
  FakeWindow(FakeApp& app, WindowOptions options);

  const std::string& label() const override { return options_.label; }
  bool is_alive() const override { return alive_; }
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
  Result<Position> page_position() const override { return outer_position(); }
  Result<Size> outer_size() const override;
  Result<double> scale_factor() const override;
  Result<std::optional<Monitor>> current_monitor() const override;
  Result<Position> inner_position() const override { return outer_position(); }
  Result<bool> is_decorated() const override { return options_.decorations; }
  Result<bool> is_resizable() const override { return options_.resizable; }
  Result<bool> is_enabled() const override { return true; }
  Result<bool> is_closable() const override { return true; }
  Result<bool> is_maximizable() const override { return options_.resizable; }
  Result<bool> is_minimizable() const override { return true; }
  Result<Rect> webview_bounds() const override { return Rect{{0, 0}, options_.inner_size}; }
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
  void take_keys_since_click(std::function<void(std::string)> done) override {
    done(std::exchange(keys_since_click_, {}));
  }
  std::uint64_t on_event(WindowListener listener) override;
  void remove_listener(std::uint64_t id) override;

  // Inspection and simulation.
  // A key typed into the window: true when a hold took it (the page never sees it).
  bool type_key(const HeldKey& key) { return key_hold_ && key_hold_(key); }
  bool holds_keys() const { return static_cast<bool>(key_hold_); }
  // Text typed into the page since its last click that nothing in it took.
  void type_since_click(std::string text) { keys_since_click_ += text; }
  const WindowOptions& options() const { return options_; }
  const std::vector<std::string>& scripts() const { return scripts_; }
  std::vector<EmittedEvent> events() const;
  const std::vector<EditAction>& edits() const { return edits_; }
  // The menu bar last set on the window.
  const Menu& menu() const { return menu_; }
  // How often the webview was given the keyboard focus.
  int webview_focus_count() const { return webview_focus_count_; }
  // The frame around the inner size that outer_size adds (none by default).
  void set_decorations(Size frame) { decorations_ = frame; }
  // outer_size answers an error while set (a window the window system no longer answers for).
  void set_fail_outer_size(bool fail) { fail_outer_size_ = fail; }
  // What the next evaluate_script_with_result answers (JSON text); "null" by default.
  void set_script_result(Result<std::string> result) { script_result_ = std::move(result); }
  // Simulates the user's close button; true when the window went away.
  bool user_close();
  // Simulates a navigation of the page and returns the window's decision.
  NavigationDecision simulate_navigation(const NavigationRequest& request);
  // Simulates a page of the webview beginning or finishing its load.
  void simulate_page_load(const PageLoad& load);
  // The top frame failed to load: the page the window shows in place of the webview's own error
  // page (none: the webview's own).
  std::optional<std::string> simulate_load_failure(const LoadFailure& failure);
  void set_fail_scripts(bool fail) { fail_scripts_ = fail; }
  void set_fail_navigation(bool fail) { fail_navigation_ = fail; }
  void fire(const WindowEvent& event);

 private:
  friend class FakeApp;
  // Also notes an `operation` made off the main thread.
  Result<void> alive(std::string_view operation) const;
  void destroyed();

  FakeApp& app_;
  WindowOptions options_;
  std::string current_url_;
  bool alive_ = true;
  bool visible_, focused_, maximized_ = false, minimized_ = false, fullscreen_ = false;
  bool devtools_open_ = false;
  bool fail_scripts_ = false;
  bool fail_navigation_ = false;
  Position position_{0, 0};
  std::vector<std::string> scripts_;
  mutable std::mutex events_mutex_;
  std::vector<EmittedEvent> events_;
  std::vector<EditAction> edits_;
  Menu menu_;
  int webview_focus_count_ = 0;
  Size decorations_{0, 0};
  bool fail_outer_size_ = false;
  Result<std::string> script_result_ = std::string("null");
  std::map<std::uint64_t, WindowListener> listeners_;
  std::uint64_t next_listener_ = 1;
  std::function<bool(const HeldKey&)> key_hold_;
  std::string keys_since_click_;
};

class FakeApp : public App {
 public:
  explicit FakeApp(AppConfig config);
  explicit FakeApp(AppBuilder builder) : FakeApp(builder.take()) {}

  // Runs the setup hook and the Ready event, as the real loop does once it is up.
  Result<void> start();

  // A call from the page in window `label` whose page is at `origin`.
  FakeCall invoke(std::string label, std::string origin, std::string command,
                  std::string args_json = "{}");
  FakeCall invoke_bytes(std::string label, std::string origin, std::string command, Bytes bytes);
  // The origin of the application's own pages.
  std::string app_page_origin() const;

  // App.
  const AppInfo& info() const override { return config_.info; }
  StateRegistry& states() override { return *config_.states; }
  base::MainThread& main_thread() override { return main_thread_; }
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
  std::vector<Monitor> monitors() override { return monitors_; }
  std::optional<Monitor> primary_monitor() override;
  Result<Position> cursor_position() override { return cursor_; }
  void capture_monitors(std::function<void(Result<std::vector<MonitorCapture>>)> done) override {
    ++capture_count_;
    done(captures_);
  }
  Result<void> set_app_menu(Menu menu) override;
  Result<void> create_tray(TrayOptions options) override;
  Result<void> set_tray_menu(Menu menu) override;
  Result<void> set_tray_tooltip(std::string tooltip) override;
  Result<void> set_tray_badge(std::uint32_t count, bool disconnected) override;
  bool tray_shown_by_desktop() const override { return tray_ && tray_shown_; }
  void on_tray_clicked(std::function<void()> listener) override {
    tray_click_listeners_.push_back(std::move(listener));
  }
  void on_tray_shown_changed(std::function<void(bool shown)> listener) override {
    tray_shown_listeners_.push_back(std::move(listener));
  }
  Result<void> register_shortcut(std::string accelerator, std::function<void()> handler) override;
  Result<void> unregister_shortcut(std::string_view accelerator) override;
  Result<void> write_clipboard_text(std::string text) override;
  Result<void> write_clipboard_image(const Image& image) override {
    clipboard_image_ = image;
    return {};
  }
  // The folders sit below a root of the test's choosing ("/fake-home" by default).
  Result<std::filesystem::path> base_directory(BaseDirectory kind) override {
    if (kind == BaseDirectory::Resource) return fail("resolve directory: no resource folder");
    return fake_home_ / ("dir-" + std::to_string(static_cast<int>(kind)));
  }
  Result<void> popup_menu(std::string_view label, const Menu& menu,
                          std::optional<Position> at) override {
    if (!window(label)) return fail("popup menu: window not found: " + std::string(label));
    popups_.push_back({std::string(label), menu, at});
    return {};
  }
  Result<void> show_page_tray(const PageTray& tray) override {
    page_trays_[tray.id] = tray;
    return {};
  }
  Result<void> remove_page_tray(std::string_view id) override {
    if (!page_trays_.erase(std::string(id))) return fail("tray: no tray " + std::string(id));
    return {};
  }
  void read_clipboard_text(std::function<void(std::optional<std::string>)> done) override;
  void read_clipboard_types(std::function<void(std::vector<std::string>)> done) override;
  Result<void> open_url(std::string_view url) override;
  Result<void> open_path(std::string_view path) override;
  Result<void> reveal_in_folder(std::string_view path) override;
  void file_dialog(FileDialogOptions options,
                   std::function<void(Result<std::vector<std::string>>)> done) override;
  void message_dialog(MessageDialogOptions options, std::function<void(bool)> done) override;
  void show_about_dialog(std::string title, std::string product_name,
                         std::string close_label) override {
    about_dialogs_.push_back({std::move(title), std::move(product_name), std::move(close_label)});
  }
  std::vector<std::string> launch_urls() override { return launch_urls_; }
  OsInfo os_info() override { return os_info_; }
  std::vector<std::string> installed_font_families(
      const std::vector<std::string>& families) override;
  Result<void> set_dark_theme(std::optional<bool> dark) override;

  // Inspection.
  FakeMainThread& fake_main_thread() { return main_thread_; }
  ManualScheduler& manual_scheduler() { return scheduler_; }
  std::shared_ptr<FakeWindow> fake_window(std::string_view label);
  std::vector<EmittedEvent> emitted() const;
  std::optional<int> exit_code() const { return exit_code_; }
  bool restart_requested() const { return restart_requested_; }
  int exit_requests() const { return exit_requests_; }
  // How often the window-state file was written now (save_window_state); while the failure is
  // set, every such write fails instead.
  int window_state_saves() const { return window_state_saves_; }
  void set_fail_window_state_save(bool fail) { fail_window_state_save_ = fail; }
  // While set, every emit to a named event fails (as when the event loop is gone); nothing is
  // recorded or delivered then.
  void set_fail_emit(std::string event) { fail_emit_ = std::move(event); }
  const std::vector<std::string>& opened_urls() const { return opened_urls_; }
  const std::vector<std::string>& opened_paths() const { return opened_paths_; }
  const std::vector<std::string>& revealed_paths() const { return revealed_paths_; }
  const std::string& clipboard() const { return clipboard_; }
  const std::optional<Image>& clipboard_image() const { return clipboard_image_; }
  struct Popup {
    std::string label;
    Menu menu;
    std::optional<Position> at;
  };
  const std::vector<Popup>& popups() const { return popups_; }
  const std::map<std::string, PageTray>& page_trays() const { return page_trays_; }
  const std::optional<TrayOptions>& tray() const { return tray_; }
  std::pair<std::uint32_t, bool> tray_badge() const { return tray_badge_; }
  // Simulates a desktop whose panel shows the tray, or one without such a panel.
  void set_tray_shown_by_desktop(bool shown);
  // Simulates a left click on the tray icon (nothing without a tray).
  void click_tray();
  const Menu& app_menu() const { return app_menu_; }
  std::vector<std::string> shortcuts() const;
  const std::vector<FileDialogOptions>& file_dialogs() const { return file_dialogs_; }
  const std::vector<MessageDialogOptions>& message_dialogs() const { return message_dialogs_; }
  // The About dialogs shown, as (title, product name).
  struct AboutDialog {
    std::string title;
    std::string product_name;
    std::string close_label;
    bool operator==(const AboutDialog&) const = default;
  };
  const std::vector<AboutDialog>& about_dialogs() const {
    return about_dialogs_;
  }
  // Window and tray operations made off the main thread, as "label: operation" in their order
  // (the tray's as "tray: ..."). The real shell refuses them ("window operation off the main
  // thread"); the fake carries them out and notes them, so that a test can tell that a window or
  // the tray was reached from the wrong thread.
  std::vector<std::string> off_main_thread_window_operations() const;
  // The theme variant asked for last: none when nothing was asked yet, else the request (a dark
  // or light variant, or none for the desktop's).
  std::optional<std::optional<bool>> dark_theme() const { return dark_theme_; }

  // Simulation.
  void set_monitors(std::vector<Monitor> monitors) { monitors_ = std::move(monitors); }
  void set_cursor_position(Position p) { cursor_ = p; }
  void set_monitor_captures(Result<std::vector<MonitorCapture>> captures) {
    captures_ = std::move(captures);
  }
  int capture_count() const { return capture_count_; }
  void set_launch_urls(std::vector<std::string> urls) { launch_urls_ = std::move(urls); }
  void set_os_info(OsInfo info) { os_info_ = std::move(info); }
  // The font families the simulated system has (at first "DejaVu Sans").
  void set_font_families(std::vector<std::string> families);
  // A copied text: the clipboard offers it as text.
  void set_clipboard(std::string text);
  // Something copied that is no text (a picture, files): the clipboard offers only `types`.
  void set_clipboard_content(std::vector<std::string> types);
  // What the next file dialogs answer, in order; a dialog with nothing queued is cancelled.
  void queue_file_dialog_answer(std::vector<std::string> paths);
  void queue_message_dialog_answer(bool accepted);
  void set_fail_open_url(bool fail) { fail_open_url_ = fail; }
  // Makes reveal_in_folder fail, as a desktop without a file manager does.
  void set_fail_reveal(bool fail) { fail_reveal_ = fail; }
  void activate_menu_item(const std::string& id);
  bool press_shortcut(std::string_view accelerator);
  void second_instance(std::vector<std::string> args, std::string cwd);
  void reopen();

 private:
  friend class FakeWindow;
  bool is_app_origin(std::string_view origin) const;
  FakeCall call(std::string label, std::string origin, std::string command, Payload payload);
  void run_event(RunEvent& event);
  void window_event(const WindowEvent& event);
  void window_destroyed(const std::string& label);
  void deliver_backend(std::string_view event, std::string_view payload);
  void note_window_operation(std::string_view label, std::string_view operation);

  AppConfig config_;
  FakeMainThread main_thread_;
  ManualScheduler scheduler_;
  // Changed under the mutex, so that window_labels may be asked from any thread.
  mutable std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
  mutable std::mutex emitted_mutex_;
  std::vector<EmittedEvent> emitted_;
  std::map<std::uint64_t, std::pair<std::string, EventListener>> listeners_;
  std::uint64_t next_listener_ = 1;
  std::optional<int> exit_code_;
  bool restart_requested_ = false;
  int exit_requests_ = 0;
  int window_state_saves_ = 0;
  bool fail_window_state_save_ = false;
  std::string fail_emit_;
  bool started_ = false;
  std::vector<Monitor> monitors_;
  Position cursor_;
  Result<std::vector<MonitorCapture>> captures_ = fail("no monitor capture set");
  int capture_count_ = 0;
  std::vector<std::string> launch_urls_;
  OsInfo os_info_;
  mutable std::mutex font_families_mutex_;
  std::vector<std::string> font_families_{"DejaVu Sans"};
  std::string clipboard_;
  std::optional<Image> clipboard_image_;
  std::vector<Popup> popups_;
  std::map<std::string, PageTray> page_trays_;
  std::filesystem::path fake_home_ = "/fake-home";
  std::vector<AboutDialog> about_dialogs_;
  std::vector<std::string> clipboard_types_;
  std::optional<TrayOptions> tray_;
  std::pair<std::uint32_t, bool> tray_badge_{0, false};
  bool tray_shown_ = true;
  std::vector<std::function<void(bool)>> tray_shown_listeners_;
  std::vector<std::function<void()>> tray_click_listeners_;
  Menu app_menu_;
  std::map<std::string, std::function<void()>, std::less<>> shortcuts_;
  std::vector<std::string> opened_urls_, opened_paths_, revealed_paths_;
  bool fail_open_url_ = false;
  bool fail_reveal_ = false;
  std::vector<FileDialogOptions> file_dialogs_;
  std::deque<std::vector<std::string>> file_answers_;
  std::vector<MessageDialogOptions> message_dialogs_;
  std::deque<bool> message_answers_;
  mutable std::mutex off_main_mutex_;
  std::vector<std::string> off_main_operations_;
  std::optional<std::optional<bool>> dark_theme_;
};

}  // namespace shell

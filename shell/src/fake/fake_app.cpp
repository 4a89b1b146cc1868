/*
 * Stands in for the desktop shell in tests, without a display. FakeApp and FakeWindow keep their
 * state in plain fields, record what was asked of them and answer callbacks before returning,
 * mostly with values the test has set. Window events go to the window's own listeners and then to
 * the application's; closing the last window can lead on to the exit sequence. Page calls enter
 * through call() and run through dispatch_invoke with the app's configuration. FakeMainThread and
 * ManualScheduler let a test decide when posted and delayed work runs.
 */
#include "shell/fake/fake_app.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "shell/api/page_resources.hpp"
#include "shell/api/url_util.hpp"

namespace shell {

// --- FakeMainThread, ManualScheduler, FakeCall ---

void FakeMainThread::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

// Runs queued work on the calling thread until the queue is empty and returns how many tasks ran.
// Tasks posted by a running task are run and counted in the same call.
std::size_t FakeMainThread::run_pending() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // Called without the lock, so that the task may post more work.
    fn();
    ++ran;
  }
}

std::size_t FakeMainThread::drop_pending() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    // Swapping the queue out means that the closures are destroyed after the lock is released.
    // Their destructors may then post again without deadlock.
    dropped.swap(queue_);
  }
  return dropped.size();
}

std::size_t FakeMainThread::wait_and_run(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    // The predicate covers work posted before the wait began and spurious wake-ups. On a timeout
    // run_pending finds nothing and returns 0.
    cv_.wait_for(lock, timeout, [&] { return !queue_.empty(); });
  }
  return run_pending();
}

void ManualScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  // The sequence number keeps jobs with the same due time in the order they were scheduled.
  jobs_.emplace(std::make_pair(now_ + delay, seq_++), std::move(fn));
}

// Moves the clock forward and runs the jobs that fall due, in order of time. A 30 ms job that
// schedules itself again runs at 30, 60 and 90 during advance(100), and the clock ends at 100.
void ManualScheduler::advance(std::chrono::milliseconds by) {
  std::chrono::milliseconds target;
  {
    std::lock_guard lock(mutex_);
    target = now_ + by;
  }
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty() || jobs_.begin()->first.first > target) {
        now_ = target;
        return;
      }
      // The clock stands at the job's own due time while it runs, so delays it schedules count
      // from there and not from the target.
      now_ = jobs_.begin()->first.first;
      fn = std::move(jobs_.begin()->second);
      jobs_.erase(jobs_.begin());
    }
    fn();
  }
}

std::size_t ManualScheduler::pending() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

bool FakeCall::answered() const {
  std::lock_guard lock(state_->mutex);
  return state_->answer.has_value();
}
bool FakeCall::wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->answer.has_value(); });
}
Answer FakeCall::answer() const {
  std::lock_guard lock(state_->mutex);
  // Before an answer arrives this gives a placeholder error, so a test that must tell the two
  // apart asks answered() first.
  return state_->answer.value_or(Answer{Answer::Kind::Error, "\"no answer yet\"", {}});
}
// Counts each answer that reached the call, including those after the first, so a test can check
// that a command answered once.
int FakeCall::answer_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->count;
}

// --- FakeWindow ---

FakeWindow::FakeWindow(FakeApp& app, WindowOptions options)
    : app_(app),
      options_(std::move(options)),
      visible_(options_.visible),
      focused_(options_.visible && options_.focused),
      maximized_(options_.maximized),
      fullscreen_(options_.fullscreen) {
  current_url_ = options_.url.kind == WindowUrl::Kind::App
                     ? app_page_url(app_.config_.app_scheme, options_.url.value)
                     : options_.url.value;
  if (options_.position) position_ = *options_.position;
  // Init scripts come first in the same list that evaluate_script appends to, so the list shows
  // the order of both.
  for (auto& s : options_.init_scripts) scripts_.push_back(s);
}

Result<void> FakeWindow::alive(std::string_view operation) const {
  // Recorded before the check, so a call from the wrong thread is noted even if the window is
  // already destroyed.
  app_.note_window_operation(options_.label, operation);
  if (!alive_) return fail("window " + options_.label + " is destroyed");
  return {};
}

void FakeWindow::fire(const WindowEvent& event) {
  // Iterates over a copy, so a listener may add or remove listeners. One removed during the event
  // still hears this event.
  auto listeners = listeners_;
  for (auto& [id, l] : listeners) l(event);
  app_.window_event(event);
}

// Guards an operation that returns a Result: it notes the call under the method's own name, then
// returns early if the window is destroyed. It must stand directly in the method, since __func__
// supplies the name.
#define FAKE_ALIVE()                   \
  if (auto a = alive(__func__); !a) {  \
    return std::unexpected(a.error()); \
  }

Result<void> FakeWindow::show() {
  FAKE_ALIVE();
  visible_ = true;
  minimized_ = false;
  return {};
}
Result<void> FakeWindow::hide() {
  FAKE_ALIVE();
  visible_ = false;
  focused_ = false;
  return {};
}
Result<void> FakeWindow::focus() {
  FAKE_ALIVE();
  // The other windows lose focus silently; an event is sent just for the window that gains it.
  for (auto& [l, w] : app_.windows_) w->focused_ = false;
  focused_ = true;
  WindowEvent e{WindowEventKind::Focused, options_.label, {}, {}, true, 1.0, nullptr};
  fire(e);
  return {};
}
Result<void> FakeWindow::focus_webview() {
  FAKE_ALIVE();
  ++webview_focus_count_;
  return {};
}
Result<void> FakeWindow::close() {
  FAKE_ALIVE();
  // A listener's veto is not an error here: close() still reports success and the window stays.
  user_close();
  return {};
}
// Acts as if the user had pressed the close button. Returns true if the window went away, false if
// it was already gone or a listener refused.
bool FakeWindow::user_close() {
  if (!alive_) return false;
  WindowEvent e;
  e.kind = WindowEventKind::CloseRequested;
  e.label = options_.label;
  // Listeners get the event as const; the shared flag is how their refusal comes back here.
  e.prevented_ = std::make_shared<bool>(false);
  fire(e);
  if (*e.prevented_) return false;
  destroyed();
  return true;
}
Result<void> FakeWindow::destroy() {
  FAKE_ALIVE();
  // Unlike close(), this asks nobody: no CloseRequested event is sent.
  destroyed();
  return {};
}
void FakeWindow::destroyed() {
  if (!alive_) return;
  // Cleared before the event, so operations that listeners try on this window fail and a nested
  // call does nothing.
  alive_ = false;
  visible_ = false;
  WindowEvent e;
  e.kind = WindowEventKind::Destroyed;
  e.label = options_.label;
  auto self = app_.fake_window(options_.label);  // keeps this alive through the listeners
  fire(e);
  // Comes after the listeners, so they can still find the window by its label while they run.
  app_.window_destroyed(options_.label);
}
Result<void> FakeWindow::set_fullscreen(bool on) {
  FAKE_ALIVE();
  fullscreen_ = on;
  return {};
}
Result<void> FakeWindow::minimize() {
  FAKE_ALIVE();
  minimized_ = true;
  return {};
}
Result<void> FakeWindow::unminimize() {
  FAKE_ALIVE();
  minimized_ = false;
  return {};
}
Result<void> FakeWindow::maximize() {
  FAKE_ALIVE();
  maximized_ = true;
  return {};
}
Result<void> FakeWindow::unmaximize() {
  FAKE_ALIVE();
  maximized_ = false;
  return {};
}
Result<void> FakeWindow::set_title(std::string title) {
  FAKE_ALIVE();
  options_.title = std::move(title);
  return {};
}
Result<void> FakeWindow::set_always_on_top(bool on) {
  FAKE_ALIVE();
  options_.always_on_top = on;
  return {};
}
Result<void> FakeWindow::set_resizable(bool on) {
  FAKE_ALIVE();
  options_.resizable = on;
  return {};
}
Result<void> FakeWindow::set_inner_size(Size size) {
  FAKE_ALIVE();
  options_.inner_size = size;
  // The event is sent before this returns, even if the size is the same as before.
  fire(WindowEvent{WindowEventKind::Resized, options_.label, position_, size, focused_, 1.0, {}});
  return {};
}
Result<void> FakeWindow::set_min_inner_size(std::optional<Size> size) {
  FAKE_ALIVE();
  options_.min_inner_size = size;
  return {};
}
Result<void> FakeWindow::set_position(Position position) {
  FAKE_ALIVE();
  position_ = position;
  fire(WindowEvent{
      WindowEventKind::Moved, options_.label, position, options_.inner_size, focused_, 1.0, {}});
  return {};
}
Result<void> FakeWindow::center() {
  FAKE_ALIVE();
  return {};
}
Result<void> FakeWindow::start_dragging() {
  FAKE_ALIVE();
  return {};
}
Result<bool> FakeWindow::is_visible() const {
  FAKE_ALIVE();
  return visible_;
}
Result<bool> FakeWindow::is_always_on_top() const {
  FAKE_ALIVE();
  return options_.always_on_top;
}
Result<bool> FakeWindow::is_focused() const {
  FAKE_ALIVE();
  return focused_;
}
Result<bool> FakeWindow::is_maximized() const {
  FAKE_ALIVE();
  return maximized_;
}
Result<bool> FakeWindow::is_minimized() const {
  FAKE_ALIVE();
  return minimized_;
}
Result<bool> FakeWindow::is_fullscreen() const {
  FAKE_ALIVE();
  return fullscreen_;
}
Result<std::string> FakeWindow::title() const {
  FAKE_ALIVE();
  return options_.title;
}
Result<Size> FakeWindow::inner_size() const {
  FAKE_ALIVE();
  return options_.inner_size;
}
Result<Position> FakeWindow::outer_position() const {
  FAKE_ALIVE();
  return position_;
}
Result<Size> FakeWindow::outer_size() const {
  FAKE_ALIVE();
  if (fail_outer_size_) return std::unexpected(Error{"outer size unavailable"});
  // Adds the decoration size set for the fake: 800x600 with decorations of 0x37 gives 800x637.
  return Size{options_.inner_size.width + decorations_.width,
              options_.inner_size.height + decorations_.height};
}
Result<double> FakeWindow::scale_factor() const {
  FAKE_ALIVE();
  return 1.0;
}
Result<std::optional<Monitor>> FakeWindow::current_monitor() const {
  FAKE_ALIVE();
  // Positions are not compared with monitors; the window counts as being on the primary one.
  return app_.primary_monitor();
}
Result<std::string> FakeWindow::url() const {
  FAKE_ALIVE();
  return current_url_;
}
// Changes the address directly. The on_navigation handler is not asked; simulate_navigation is the
// way to test that.
Result<void> FakeWindow::navigate(const WindowUrl& url) {
  FAKE_ALIVE();
  if (fail_navigation_) return fail("navigate: the webview refused");
  current_url_ = url.kind == WindowUrl::Kind::App ? app_page_url(app_.config_.app_scheme, url.value)
                                                  : url.value;
  return {};
}
Result<void> FakeWindow::reload() {
  FAKE_ALIVE();
  return {};
}
// The script is recorded, not run.
Result<void> FakeWindow::evaluate_script(std::string script) {
  FAKE_ALIVE();
  if (fail_scripts_) return fail("evaluate script: the page refused");
  scripts_.push_back(std::move(script));
  return {};
}
// Calls done before returning, with the error from evaluate_script or with the result the test has
// set.
void FakeWindow::evaluate_script_with_result(std::string script,
                                             std::function<void(Result<std::string>)> done) {
  if (auto r = evaluate_script(std::move(script)); !r) return done(std::unexpected(r.error()));
  done(script_result_);
}
// The name and the payload are checked before the window, so bad input is reported even for a
// destroyed window. Success does not prove delivery, as a window showing an outside page also
// returns success.
Result<void> FakeWindow::emit(std::string_view event, std::string_view payload_json) {
  if (!is_valid_event_name(event)) return fail("emit: invalid event name " + std::string(event));
  if (!base::json::parse(payload_json)) return fail("emit: payload is not valid JSON");
  FAKE_ALIVE();
  if (!app_.is_app_origin(normalise_origin(current_url_))) return {};  // outside pages hear nothing
  std::lock_guard lock(events_mutex_);
  events_.push_back({std::string(event), std::string(payload_json), options_.label});
  return {};
}
std::vector<EmittedEvent> FakeWindow::events() const {
  std::lock_guard lock(events_mutex_);
  return events_;
}
Result<void> FakeWindow::edit(EditAction action) {
  FAKE_ALIVE();
  edits_.push_back(action);
  return {};
}
Result<void> FakeWindow::open_devtools() {
  FAKE_ALIVE();
  devtools_open_ = true;
  return {};
}
Result<void> FakeWindow::close_devtools() {
  FAKE_ALIVE();
  devtools_open_ = false;
  return {};
}
Result<bool> FakeWindow::is_devtools_open() const {
  FAKE_ALIVE();
  return devtools_open_;
}
// The answer goes through done, so the guard macro, which returns a Result, cannot be used here.
void FakeWindow::snapshot_png(std::function<void(Result<Bytes>)> done) {
  if (auto a = alive(__func__); !a) return done(std::unexpected(a.error()));
  static const std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  done(Bytes(std::begin(kPngSignature), std::end(kPngSignature)));
}
Result<void> FakeWindow::set_menu(const Menu& menu) {
  FAKE_ALIVE();
  menu_ = menu;
  return {};
}
std::uint64_t FakeWindow::on_event(WindowListener listener) {
  auto id = next_listener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}
void FakeWindow::remove_listener(std::uint64_t id) {
  listeners_.erase(id);
}

// Plays a navigation started by the page. Without a handler it is allowed; Allow changes the
// current address, and OpenExternal hands the URL to the application and leaves the page where it
// is.
NavigationDecision FakeWindow::simulate_navigation(const NavigationRequest& request) {
  NavigationDecision d =
      options_.on_navigation ? options_.on_navigation(request) : NavigationDecision::Allow;
  if (d == NavigationDecision::Allow) current_url_ = request.url;
  if (d == NavigationDecision::OpenExternal) (void)app_.open_url(request.url);
  return d;
}

void FakeWindow::simulate_page_load(const PageLoad& load) {
  if (options_.on_page_load) options_.on_page_load(load);
}

std::optional<std::string> FakeWindow::simulate_load_failure(const LoadFailure& failure) {
  return options_.on_load_failed ? options_.on_load_failed(failure) : std::nullopt;
}

#undef FAKE_ALIVE

// --- FakeApp ---

FakeApp::FakeApp(AppConfig config) : config_(std::move(config)) {
  Monitor m;
  m.name = "fake-1";
  m.geometry = {{0, 0}, {1920, 1080}};
  // The work area is 40 pixels shorter than the monitor, so a test can tell which of the two was
  // used.
  m.work_area = {{0, 0}, {1920, 1040}};
  m.primary = true;
  monitors_.push_back(m);
  // Fixed facts keep tests independent of the machine they run on.
  os_info_.name = "Debian GNU/Linux";
  os_info_.version = "12";
  os_info_.arch = "x86_64";
  os_info_.hostname = "fake-host";
  os_info_.locale = "en-US";
}

namespace {

// Family names as a font configuration compares them: letter case and spaces aside.
std::string family_key(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == ' ') continue;
    key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return key;
}

}  // namespace

// Returns the wanted families that are installed, in the caller's order and spelling. Asking for
// "dejavusans" when "DejaVu Sans" is installed gives back "dejavusans".
std::vector<std::string> FakeApp::installed_font_families(
    const std::vector<std::string>& families) {
  std::lock_guard lock(font_families_mutex_);
  std::vector<std::string> installed;
  for (const auto& family : families) {
    const std::string key = family_key(family);
    // A name that is empty or all spaces would otherwise match any other blank name.
    if (key.empty()) continue;
    if (std::any_of(font_families_.begin(), font_families_.end(),
                    [&](const std::string& have) { return family_key(have) == key; })) {
      installed.push_back(family);
    }
  }
  return installed;
}

void FakeApp::set_font_families(std::vector<std::string> families) {
  std::lock_guard lock(font_families_mutex_);
  font_families_ = std::move(families);
}

Result<void> FakeApp::start() {
  if (started_) return fail("start: already started");
  // Set before setup runs, so a start whose setup failed cannot be repeated on the same object.
  started_ = true;
  if (config_.setup) {
    auto r = config_.setup(*this);
    if (!r) return fail("Failed to setup app: " + r.error().message);
  }
  RunEvent ready;
  // Run listeners hear this after setup has succeeded, so what setup prepared is already in place.
  run_event(ready);
  return {};
}

std::string FakeApp::app_page_origin() const {
  return app_origin(config_.app_scheme);
}

bool FakeApp::is_app_origin(std::string_view origin) const {
  return origin == app_page_origin();
}

// Sends one command as if a page at this origin in the labelled window had called it. The label
// serves as both webview and window label, and no window is looked up here.
FakeCall FakeApp::call(std::string label, std::string origin, std::string command,
                       Payload payload) {
  auto state = std::make_shared<FakeCall::State>();
  // The callback shares ownership of the state, so an answer that comes after the FakeCall is gone
  // still has a place to go.
  Invoke inv{InvokeRequest{}, Responder::create(command, [state](Answer a) {
               std::lock_guard lock(state->mutex);
               ++state->count;
               // The first answer is kept; later ones just raise the count.
               if (!state->answer) state->answer = std::move(a);
               state->cv.notify_all();
             })};
  // The responder above reads command, so it may be moved from here and not earlier.
  inv.request.command = std::move(command);
  inv.request.payload = std::move(payload);
  inv.request.webview_label = label;
  inv.request.window_label = label;
  inv.request.origin = normalise_origin(origin);
  // Compared after normalising, so differences in spelling do not decide whether the caller is an
  // app page.
  inv.request.is_app_page = is_app_origin(inv.request.origin);
  dispatch_invoke(*this, config_, std::move(inv));
  return FakeCall(state);
}

FakeCall FakeApp::invoke(std::string label, std::string origin, std::string command,
                         std::string args_json) {
  return call(std::move(label), std::move(origin), std::move(command),
              Payload::from_json(std::move(args_json)));
}

FakeCall FakeApp::invoke_bytes(std::string label, std::string origin, std::string command,
                               Bytes bytes) {
  return call(std::move(label), std::move(origin), std::move(command),
              Payload::from_bytes(std::move(bytes)));
}

void FakeApp::note_window_operation(std::string_view label, std::string_view operation) {
  // Work on the main thread is expected and leaves no record; the list holds just the calls made
  // elsewhere.
  if (main_thread_.is_main_thread()) return;
  std::lock_guard lock(off_main_mutex_);
  off_main_operations_.push_back(std::string(label) + ": " + std::string(operation));
}

std::vector<std::string> FakeApp::off_main_thread_window_operations() const {
  std::lock_guard lock(off_main_mutex_);
  return off_main_operations_;
}

// Checks the label, its uniqueness and the URL before creating anything, so a refused window
// leaves no trace but the thread note. No window event is sent for a new window.
Result<std::shared_ptr<Window>> FakeApp::build_window(WindowOptions options) {
  note_window_operation(options.label, "build_window");
  if (!is_valid_window_label(options.label)) {
    return fail("build window: invalid label `" + options.label + "`");
  }
  if (windows_.contains(options.label)) {
    return fail("build window: a window with the label `" + options.label + "` already exists");
  }
  if (options.url.kind == WindowUrl::Kind::External && !url_scheme(options.url.value)) {
    return fail("build window: not an absolute URL: " + options.url.value);
  }
  auto w = std::make_shared<FakeWindow>(*this, std::move(options));
  {
    std::lock_guard lock(windows_mutex_);
    // options has been moved into the window, so the label is read back from there.
    windows_.emplace(w->label(), w);
  }
  return std::static_pointer_cast<Window>(w);
}

std::shared_ptr<Window> FakeApp::window(std::string_view label) {
  return fake_window(label);
}

std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> FakeApp::window_labels() {
  // Pairs with the locks in build_window and window_destroyed, which change the map.
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> out;
  for (auto& [l, w] : windows_) out.push_back(l);
  return out;
}

void FakeApp::deliver_backend(std::string_view event, std::string_view payload) {
  // Collected first and called afterwards, so a listener may listen or unlisten while the event is
  // delivered.
  std::vector<EventListener> matching;
  for (auto& [id, entry] : listeners_) {
    if (entry.first == event) matching.push_back(entry.second);
  }
  for (auto& l : matching) l(event, payload);
}

// Broadcasts to the windows and then to the backend listeners. The event is recorded in emitted_
// at once, even when delivery has to wait for the main thread; refused events are not recorded.
Result<void> FakeApp::emit(std::string_view event, std::string_view payload_json) {
  if (!is_valid_event_name(event)) return fail("emit: invalid event name " + std::string(event));
  if (!base::json::parse(payload_json)) return fail("emit: payload is not valid JSON");
  // An empty fail_emit_ means that no failure is set up.
  if (!fail_emit_.empty() && event == fail_emit_) return fail("emit: the event loop is gone");
  {
    std::lock_guard lock(emitted_mutex_);
    emitted_.push_back({std::string(event), std::string(payload_json), {}});
  }
  // Like the real shell, a broadcast reaches only windows that show an app page, and is
  // delivered on the main thread.
  auto deliver = [this, e = std::string(event), p = std::string(payload_json)] {
    for (auto& [label, w] : windows_) {
      if (!is_app_origin(normalise_origin(w->current_url_))) continue;
      std::lock_guard lock(w->events_mutex_);
      w->events_.push_back({e, p, {}});
    }
    deliver_backend(e, p);
  };
  if (main_thread_.is_main_thread()) {
    deliver();
  } else {
    main_thread_.post(std::move(deliver));
  }
  return {};
}

// Like emit, but for one window and without the backend listeners. The attempt is recorded before
// the window is looked up, so emitted() also lists events sent to unknown labels.
Result<void> FakeApp::emit_to(std::string_view label, std::string_view event,
                              std::string_view payload_json) {
  if (!is_valid_event_name(event)) return fail("emit: invalid event name " + std::string(event));
  if (!base::json::parse(payload_json)) return fail("emit: payload is not valid JSON");
  {
    std::lock_guard lock(emitted_mutex_);
    emitted_.push_back({std::string(event), std::string(payload_json), std::string(label)});
  }
  // Off the main thread the lookup is put off, so a missing window goes unreported and the call
  // returns success. On the main thread the same case is an error.
  if (!main_thread_.is_main_thread()) {
    main_thread_.post(
        [this, l = std::string(label), e = std::string(event), p = std::string(payload_json)] {
          if (auto w = fake_window(l)) (void)w->emit(e, p);
        });
    return {};
  }
  auto w = fake_window(label);
  if (!w) return fail("emit: window not found: " + std::string(label));
  return w->emit(event, payload_json);
}

std::vector<EmittedEvent> FakeApp::emitted() const {
  std::lock_guard lock(emitted_mutex_);
  return emitted_;
}

std::uint64_t FakeApp::listen(std::string event, EventListener listener) {
  auto id = next_listener_++;
  listeners_.emplace(id, std::make_pair(std::move(event), std::move(listener)));
  return id;
}
void FakeApp::unlisten(std::uint64_t id) {
  listeners_.erase(id);
}

void FakeApp::run_event(RunEvent& event) {
  for (auto& l : config_.run_listeners) l(*this, event);
}

// Asks first and then exits: ExitRequested can be refused through the shared flag, and Exit
// follows if nobody did.
void FakeApp::exit(int code) {
  // Counts refused requests too.
  ++exit_requests_;
  RunEvent requested;
  requested.kind = RunEvent::Kind::ExitRequested;
  requested.exit_code = code;
  requested.prevented_ = std::make_shared<bool>(false);
  run_event(requested);
  if (*requested.prevented_) return;
  RunEvent done;
  done.kind = RunEvent::Kind::Exit;
  run_event(done);
  // Set last, so while listeners handle Exit the code is not recorded yet.
  exit_code_ = code;
}

Result<void> FakeApp::save_window_state() {
  if (fail_window_state_save_) return fail("save window state: No space left on device");
  // Nothing is written; the count shows how many saves succeeded.
  ++window_state_saves_;
  return {};
}

void FakeApp::restart() {
  // The exit that follows can be refused like any other, and the request stays recorded.
  restart_requested_ = true;
  exit(0);
}

void FakeApp::window_event(const WindowEvent& event) {
  for (auto& l : config_.window_listeners) l(*this, event);
}

void FakeApp::window_destroyed(const std::string& label) {
  {
    std::lock_guard lock(windows_mutex_);
    // label refers to a string inside the window being erased. It stays valid because
    // FakeWindow::destroyed holds its own reference during this call.
    windows_.erase(label);
  }
  // Closing the last window asks to exit like exit() does. The exit_code_ check prevents a second
  // round when the application has already exited and its windows are then closed.
  if (windows_.empty() && config_.exit_on_last_window_closed && !exit_code_) {
    RunEvent requested;
    requested.kind = RunEvent::Kind::ExitRequested;
    requested.prevented_ = std::make_shared<bool>(false);
    ++exit_requests_;
    run_event(requested);
    if (*requested.prevented_) return;
    RunEvent done;
    done.kind = RunEvent::Kind::Exit;
    run_event(done);
    exit_code_ = 0;
  }
}

// Without a monitor marked primary the first one stands in; the result is empty when there are no
// monitors.
std::optional<Monitor> FakeApp::primary_monitor() {
  for (auto& m : monitors_) {
    if (m.primary) return m;
  }
  if (!monitors_.empty()) return monitors_.front();
  return std::nullopt;
}

Result<void> FakeApp::set_dark_theme(std::optional<bool> dark) {
  // No single window is involved, so the thread note uses the name "toolkit".
  note_window_operation("toolkit", "set dark theme");
  dark_theme_ = dark;
  return {};
}

Result<void> FakeApp::set_app_menu(Menu menu) {
  app_menu_ = std::move(menu);
  return {};
}
Result<void> FakeApp::create_tray(TrayOptions options) {
  // There is room for one tray; the other tray setters fail until it has been created.
  if (tray_) return fail("create tray: a tray already exists");
  tray_ = std::move(options);
  return {};
}
Result<void> FakeApp::set_tray_menu(Menu menu) {
  note_window_operation("tray", "set_tray_menu");
  if (!tray_) return fail("set tray menu: no tray");
  tray_->menu = std::move(menu);
  return {};
}
Result<void> FakeApp::set_tray_tooltip(std::string tooltip) {
  if (!tray_) return fail("set tray tooltip: no tray");
  tray_->tooltip = std::move(tooltip);
  return {};
}
Result<void> FakeApp::set_tray_badge(std::uint32_t count, bool disconnected) {
  if (!tray_) return fail("set tray badge: no tray");
  tray_badge_ = {count, disconnected};
  return {};
}
Result<void> FakeApp::register_shortcut(std::string accelerator, std::function<void()> handler) {
  // The GTK form is used just to check that the text can be read. The map key is the text as the
  // caller wrote it.
  if (!to_gtk_accelerator(accelerator)) {
    return fail("register shortcut: cannot read " + accelerator);
  }
  if (shortcuts_.contains(accelerator)) {
    return fail("register shortcut: " + accelerator + " is already registered");
  }
  shortcuts_.emplace(std::move(accelerator), std::move(handler));
  return {};
}
Result<void> FakeApp::unregister_shortcut(std::string_view accelerator) {
  auto it = shortcuts_.find(accelerator);
  if (it == shortcuts_.end()) {
    return fail("unregister shortcut: " + std::string(accelerator) + " is not registered");
  }
  shortcuts_.erase(it);
  return {};
}
std::vector<std::string> FakeApp::shortcuts() const {
  std::vector<std::string> out;
  for (auto& [k, v] : shortcuts_) out.push_back(k);
  return out;
}
// Runs the handler before returning; false means that nothing is registered under that text.
bool FakeApp::press_shortcut(std::string_view accelerator) {
  auto it = shortcuts_.find(accelerator);
  if (it == shortcuts_.end()) return false;
  it->second();
  return true;
}
Result<void> FakeApp::write_clipboard_text(std::string text) {
  set_clipboard(std::move(text));
  return {};
}
void FakeApp::read_clipboard_text(std::function<void(std::optional<std::string>)> done) {
  // Empty text and no text look the same to the reader: both give nullopt.
  done(clipboard_.empty() ? std::nullopt : std::optional<std::string>(clipboard_));
}
void FakeApp::read_clipboard_types(std::function<void(std::vector<std::string>)> done) {
  done(clipboard_types_);
}
void FakeApp::set_tray_shown_by_desktop(bool shown) {
  const bool before = tray_shown_by_desktop();
  tray_shown_ = shown;
  // Compares what tray_shown_by_desktop() reports before and after, so listeners hear changes and
  // not repeated calls.
  if (tray_shown_by_desktop() == before) return;
  auto listeners = tray_shown_listeners_;
  for (auto& l : listeners) l(tray_shown_by_desktop());
}
void FakeApp::click_tray() {
  if (!tray_) return;
  auto listeners = tray_click_listeners_;
  for (auto& l : listeners) l();
}
void FakeApp::set_clipboard(std::string text) {
  clipboard_ = std::move(text);
  // Text brings its types along, so readers of text and of types see a matching clipboard.
  clipboard_types_ = {"UTF8_STRING", "text/plain;charset=utf-8"};
}
void FakeApp::set_clipboard_content(std::vector<std::string> types) {
  // Describes content other than text: the types are set, and reading text then gives nullopt.
  clipboard_.clear();
  clipboard_types_ = std::move(types);
}
Result<void> FakeApp::open_url(std::string_view url) {
  // Refused URLs do not reach opened_urls_, so that list holds successful calls.
  if (!url_scheme(url)) return fail("open url: not an absolute URL: " + std::string(url));
  if (fail_open_url_) return fail("open url: no handler for " + std::string(url));
  opened_urls_.emplace_back(url);
  return {};
}
Result<void> FakeApp::open_path(std::string_view path) {
  opened_paths_.emplace_back(path);
  return {};
}
Result<void> FakeApp::reveal_in_folder(std::string_view path) {
  // The real shell refuses this off the GTK loop; the fake records it for the tests to see.
  note_window_operation("app", "reveal_in_folder");
  if (fail_reveal_) return fail("reveal in folder: no file manager for " + std::string(path));
  revealed_paths_.emplace_back(path);
  return {};
}
// Records the options and takes the oldest queued answer. With none queued, done receives an empty
// list as a success, not an error.
void FakeApp::file_dialog(FileDialogOptions options,
                          std::function<void(Result<std::vector<std::string>>)> done) {
  file_dialogs_.push_back(std::move(options));
  std::vector<std::string> answer;
  if (!file_answers_.empty()) {
    answer = std::move(file_answers_.front());
    file_answers_.pop_front();
  }
  done(std::move(answer));
}
void FakeApp::message_dialog(MessageDialogOptions options, std::function<void(bool)> done) {
  message_dialogs_.push_back(std::move(options));
  // With no answer queued, the dialog counts as declined.
  bool answer = false;
  if (!message_answers_.empty()) {
    answer = message_answers_.front();
    message_answers_.pop_front();
  }
  done(answer);
}
void FakeApp::queue_file_dialog_answer(std::vector<std::string> paths) {
  file_answers_.push_back(std::move(paths));
}
void FakeApp::queue_message_dialog_answer(bool accepted) {
  message_answers_.push_back(accepted);
}

void FakeApp::activate_menu_item(const std::string& id) {
  // Menus made by pages get the first look; an item they handle does not reach the application's
  // menu listeners.
  if (page_menu_activated(*this, id)) return;
  for (auto& l : config_.menu_listeners) l(*this, id);
}

void FakeApp::second_instance(std::vector<std::string> args, std::string cwd) {
  std::vector<std::string> links;
  for (auto& a : args) {
    auto scheme = url_scheme(a);
    if (scheme && std::find(config_.deep_link_schemes.begin(), config_.deep_link_schemes.end(),
                            *scheme) != config_.deep_link_schemes.end()) {
      links.push_back(a);
    }
  }
  // This handler gets the full argument list, links included, and runs before the deep-link
  // handler.
  if (config_.on_second_instance) config_.on_second_instance(*this, args, cwd);
  if (!links.empty() && config_.on_deep_link) config_.on_deep_link(*this, links);
}

void FakeApp::reopen() {
  RunEvent e;
  e.kind = RunEvent::Kind::Reopen;
  run_event(e);
}

}  // namespace shell

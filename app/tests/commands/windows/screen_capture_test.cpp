// The capture overlays' ready calls against the fake shell: the call that completes the
// session's count shows every overlay and focuses the chosen one; others change nothing.

#include <gtest/gtest.h>

#include "app/commands/core/app_state.hpp"
#include "app/commands/core/screen_capture_state.hpp"
#include "app/commands/windows/screen_capture_commands.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/runtime.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::commands {
namespace {

// Drives capture sessions from both ends: by direct calls on the session state, and by commands
// invoked under a window's label as its page would send them. Commands may run as tasks and reach
// windows through main-thread jobs, so the helpers keep running those jobs until an answer is
// there. The first fixture builds its overlays by hand and looks at the ready count; the second
// lets the open command build them from fake monitor images, on a clock the test moves. Both work
// on the one session held by AppState, and a call with another session's id leaves it as it was.
constexpr const char* kPage = "tovra://localhost/index.html";

// The fake shell with the capture commands as its only ones.
std::unique_ptr<shell::FakeApp> capture_app() {
  // Shared because the handler below keeps its own copy of the pointer, which holds the table
  // alive after this function returns.
  auto table = std::make_shared<ipc::CommandTable>();
  register_screen_capture_commands(*table);
  shell::AppBuilder builder;
  builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
    return table->dispatch(app, std::move(invoke));
  });
  return std::make_unique<shell::FakeApp>(std::move(builder));
}

class ScreenCaptureReady : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = capture_app();
    app_->manage(runtime_);
    state_ = std::make_shared<AppState>(*app_, nullptr, false);
    app_->manage(state_);
    // The overlays start hidden, since shown() counts visible ones. One label is the beginning of
    // another (1 and 10), so counting by anything less than the whole label would give wrong
    // totals.
    for (const char* label : {"main", "screen-capture-1", "screen-capture-10", "screen-capture-2"}) {
      shell::WindowOptions o;
      o.label = label;
      o.visible = false;
      EXPECT_TRUE(app_->build_window(o));
    }
  }
  // The app goes first, while the fixture's own pointer still holds the runtime for the shutdown.
  void TearDown() override {
    app_.reset();
    runtime_->shutdown();
  }
  // The call runs as a task and touches the windows on the main thread, whose jobs run here.
  std::string ready(const std::string& label, const std::string& session) {
    // The id is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
    auto c = app_->invoke(label, kPage, "screen_capture_ready",
                          R"({"sessionId":")" + session + R"("})");
    // Bounded, so a call that is never answered fails the test after about 2.5 seconds of waiting
    // (500 rounds of 5 ms) and does not hang it.
    for (int i = 0; i < 500 && !c.answered(); ++i) {
      app_->fake_main_thread().wait_and_run(std::chrono::milliseconds(5));
    }
    // EXPECT and not ASSERT, as a fatal assertion needs a function that returns void.
    EXPECT_TRUE(c.answered());
    return (c.ok() ? "ok: " : "error: ") + c.json();
  }
  // Counts visible overlays, leaving out main. All three windows must still exist, as the pointers
  // are not checked; a failed visibility query counts as hidden.
  int shown() {
    int n = 0;
    for (const char* label : {"screen-capture-1", "screen-capture-10", "screen-capture-2"}) {
      n += app_->fake_window(label)->is_visible().value_or(false) ? 1 : 0;
    }
    return n;
  }

  std::shared_ptr<base::Runtime> runtime_ = std::make_shared<base::Runtime>();
  std::unique_ptr<shell::FakeApp> app_;
  std::shared_ptr<AppState> state_;
};

TEST_F(ScreenCaptureReady, TheLastOverlayOfTheSessionShowsThemAll) {
  // No capture runs: ignored.
  EXPECT_EQ(ready("screen-capture-1", "none"), "ok: null");
  auto begun = state_->screen_capture->begin();
  ASSERT_TRUE(begun);
  // The refused second begin leaves the first session in place: its id is still accepted below.
  EXPECT_EQ(state_->screen_capture->begin().error().display(),
            "a screen capture is already in progress");
  const std::string id = begun->session_id;
  EXPECT_EQ(id.size(), 36u);
  // A wrong id is refused without harm to the running session, which takes its configuration in
  // the next step.
  EXPECT_EQ(state_->screen_capture->configure_windows("stale", 3, "screen-capture-2")
                .error()
                .display(),
            "screen capture session is unavailable");
  // Three distinct overlays have to report, and the named one gets the focus once they have.
  ASSERT_TRUE(state_->screen_capture->configure_windows(id, 3, "screen-capture-2"));

  EXPECT_EQ(ready("main", id),
            R"(error: {"arg":"only screen capture windows can become ready",)"
            R"("code":"InvalidArgument","message":"invalid argument: only screen capture )"
            R"(windows can become ready"})");
  // The same overlay twice counts once; a stale session counts nothing.
  EXPECT_EQ(ready("screen-capture-1", id), "ok: null");
  EXPECT_EQ(ready("screen-capture-1", id), "ok: null");
  EXPECT_EQ(ready("screen-capture-10", "stale"), "ok: null");
  EXPECT_EQ(ready("screen-capture-10", id), "ok: null");
  // The count stands at two of three: screen-capture-1 once despite two calls, and
  // screen-capture-10 once, for its call with the right id. Nothing may be visible before the
  // third.
  EXPECT_EQ(shown(), 0);
  EXPECT_EQ(ready("screen-capture-2", id), "ok: null");
  EXPECT_EQ(shown(), 3);
  EXPECT_TRUE(app_->fake_window("screen-capture-2")->is_focused().value_or(false));
  // The overlay's page has the keyboard too, so Escape cancels at once.
  EXPECT_EQ(app_->fake_window("screen-capture-2")->webview_focus_count(), 1);
  // Only the overlay named in configure_windows takes the keyboard; the others are merely shown.
  EXPECT_EQ(app_->fake_window("screen-capture-1")->webview_focus_count(), 0);

  // Once shown, later calls do nothing and the ready timeout no longer ends the session.
  ASSERT_TRUE(app_->fake_window("screen-capture-1")->hide());
  EXPECT_EQ(ready("screen-capture-1", id), "ok: null");
  // Two and not three: the overlay hidden just above stays hidden, so the show step ran a single
  // time.
  EXPECT_EQ(shown(), 2);
  // False means the call ended nothing, and the session can still be finished with a real result
  // below.
  EXPECT_FALSE(state_->screen_capture->finish_if_windows_not_shown(
      id, std::unexpected(matrix_core::CoreError::other("late"))));

  // The outcome reaches whoever started the capture; after it ends its id is ignored.
  ipc::ScreenCapturePayload result;
  result.session_id = id;
  result.data_url = "data:image/png;base64,AQID";
  result.width = 3;
  // The return value tells whether this call ended the session, so the wrong id gives false and
  // the right one true.
  EXPECT_FALSE(state_->screen_capture->finish("stale", result));
  EXPECT_TRUE(state_->screen_capture->finish(id, result));
  // Tested at two levels: the outer value says that something has arrived, the inner one that it
  // is a result and not an error.
  auto outcome = begun->outcome.try_recv();
  ASSERT_TRUE(outcome && *outcome);
  // Compared as JSON, so the fields left at their defaults are checked along with those set above.
  EXPECT_EQ(base::json::to_json(**outcome), base::json::to_json(result));
  EXPECT_FALSE(state_->screen_capture->session_id());
  ASSERT_TRUE(app_->fake_window("screen-capture-1")->hide());
  EXPECT_EQ(ready("screen-capture-1", id), "ok: null");
  EXPECT_EQ(shown(), 2);
}

TEST_F(ScreenCaptureReady, ClosingKeepsTheNamedOverlayAndTouchesNoOtherWindow) {
  shell::WindowOptions o;
  // One letter short of the overlays' common prefix, so it must survive a close that goes by
  // label.
  o.label = "screen-captur";
  o.visible = false;
  ASSERT_TRUE(app_->build_window(o));
  // The second argument is the label to keep. Its neighbour screen-capture-1 is a prefix of it and
  // still has to close, so the exception must match the whole label.
  close_screen_capture_windows(*app_, "screen-capture-10");
  EXPECT_TRUE(app_->window("main"));
  EXPECT_TRUE(app_->window("screen-captur"));
  EXPECT_TRUE(app_->window("screen-capture-10"));
  EXPECT_FALSE(app_->window("screen-capture-1"));
  EXPECT_FALSE(app_->window("screen-capture-2"));
}

// Without configure_windows there is no expected count to reach, so even three distinct ready
// calls complete nothing.
TEST_F(ScreenCaptureReady, AnUnconfiguredSessionShowsNothing) {
  auto begun = state_->screen_capture->begin();
  ASSERT_TRUE(begun);
  for (const char* label : {"screen-capture-1", "screen-capture-10", "screen-capture-2"}) {
    EXPECT_EQ(ready(label, begun->session_id), "ok: null");
  }
  EXPECT_EQ(shown(), 0);
  // Unlike after a show, the timeout's call does end the session here, and returns true.
  EXPECT_TRUE(state_->screen_capture->finish_if_windows_not_shown(
      begun->session_id,
      std::unexpected(
          matrix_core::CoreError::other("screen capture windows did not become ready in time"))));
  EXPECT_FALSE(state_->screen_capture->session_id());
}

}  // namespace
}  // namespace app::commands

namespace app::commands {
namespace {

// Whole sessions: the open command against the fake shell's monitor images, with the capture
// pages' calls made by the test and time on a virtual clock.
class ScreenCaptureSession : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = capture_app();
    app_->manage(runtime_);
    state_ = std::make_shared<AppState>(*app_, nullptr, false);
    // Set before any session starts, so the delays and the ready timeout follow the test's clock.
    // The state holds only the address; clock_ is declared before app_ and state_ and is therefore
    // destroyed after them.
    state_->screen_capture->clock = &clock_;
    app_->manage(state_);
    shell::WindowOptions o;
    o.label = "main";
    EXPECT_TRUE(app_->build_window(o));
    // The shell lists the side monitor first; the primary one is captured first all the same.
    app_->set_monitors({monitor(-1280, 0, 1280, 1024, 1.0, false), monitor(0, 0, 1440, 900, 2.0, true),
                        monitor(1440, 0, 800, 600, 1.0, false)});
    // Each image has a different length and content, so the data URL in a payload shows which
    // monitor it came from: 1, 2, 3 becomes AQID, 4, 5 becomes BAU= and 6 becomes Bg==.
    app_->set_monitor_captures(std::vector<shell::MonitorCapture>{
        capture(-1280, 0, 1280, 1024, 1.0, false, {1, 2, 3}),
        capture(0, 0, 1440, 900, 2.0, true, {4, 5}),
        capture(1440, 0, 800, 600, 1.0, false, {6})});
  }
  void TearDown() override {
    app_.reset();
    runtime_->shutdown();
  }
  static shell::Monitor monitor(int x, int y, unsigned w, unsigned h, double scale, bool primary) {
    shell::Monitor m;
    m.geometry = {{x, y}, {w, h}};
    m.work_area = m.geometry;
    m.scale_factor = scale;
    m.primary = primary;
    return m;
  }
  // Bounds are in window units and the image in pixels: 1440 by 900 at scale 2.0 gives an image of
  // 2880 by 1800. The cast drops any fraction.
  static shell::MonitorCapture capture(int x, int y, unsigned w, unsigned h, double scale,
                                       bool primary, shell::Bytes png) {
    shell::MonitorCapture c;
    c.monitor = monitor(x, y, w, h, scale, primary);
    c.width = static_cast<std::uint32_t>(w * scale);
    c.height = static_cast<std::uint32_t>(h * scale);
    c.png = std::move(png);
    return c;
  }
  // Runs the main thread's jobs until `done` holds.
  template <class F>
  bool pump_until(F done) {
    // The condition is tested before each wait, so one that already holds costs no time.
    for (int i = 0; i < 500; ++i) {
      if (done()) return true;
      app_->fake_main_thread().wait_and_run(std::chrono::milliseconds(5));
    }
    // Asked once more, so that work done in the last round still counts.
    return done();
  }
  // Returns on an answer, as when the capture fails, or once screen-capture-2 exists, the last
  // label when three monitors are captured. In the second case the command is still waiting and
  // the caller has to end the session to get its answer.
  shell::FakeCall open(const std::string& args = "{}") {
    auto c = app_->invoke("main", kPage, "screen_capture_open", args);
    EXPECT_TRUE(pump_until([&] {
      return c.answered() || app_->fake_window("screen-capture-2") != nullptr;
    }));
    return c;
  }
  std::string call(const std::string& label, const std::string& command, const std::string& args) {
    auto c = app_->invoke(label, kPage, command, args);
    EXPECT_TRUE(pump_until([&] { return c.answered(); }));
    // Jobs still queued when the answer arrives are run too, so checks that follow see their
    // effect on the windows.
    app_->fake_main_thread().run_pending();
    return (c.ok() ? "ok: " : "error: ") + c.json();
  }
  std::string answer(const shell::FakeCall& c) {
    EXPECT_TRUE(pump_until([&] { return c.answered(); }));
    app_->fake_main_thread().run_pending();
    // The open command must be answered exactly once, however its session came to an end.
    EXPECT_EQ(c.answer_count(), 1);
    return (c.ok() ? "ok: " : "error: ") + c.json();
  }
  // Keeps the order in which the shell lists its labels; the comparison with a fixed list relies
  // on it.
  std::vector<std::string> capture_windows() {
    std::vector<std::string> out;
    for (auto& label : app_->window_labels()) {
      if (label.starts_with("screen-capture")) out.push_back(label);
    }
    return out;
  }
  // An empty string stands for no running session.
  std::string session() { return state_->screen_capture->session_id().value_or(""); }

  std::shared_ptr<base::Runtime> runtime_ = std::make_shared<base::Runtime>();
  base::VirtualClock clock_;
  std::unique_ptr<shell::FakeApp> app_;
  std::shared_ptr<AppState> state_;
};

TEST_F(ScreenCaptureSession, OneWindowPerDisplayShownWhenAllAreReadyAndTheResultReturned) {
  app_->set_cursor_position({100, 100});  // on the primary monitor
  // A monitor of a second X screen, where the pointer's monitor is never looked for.
  auto other = capture(0, 0, 1440, 900, 2.0, false, {7});
  // Its bounds equal the primary's, so the pointer at {100, 100} falls inside both, and only the
  // screen number tells them apart. Its magnifier has to stay off.
  other.x_screen = 1;
  // Replaces the fixture's images, while the monitor list set there still has three entries. Four
  // windows follow, so their number comes from the images.
  app_->set_monitor_captures(std::vector<shell::MonitorCapture>{
      capture(-1280, 0, 1280, 1024, 1.0, false, {1, 2, 3}), capture(0, 0, 1440, 900, 2.0, true, {4, 5}),
      capture(1440, 0, 800, 600, 1.0, false, {6}), other});
  auto opened = open();
  // An answer at this point would mean the open had failed; its text is printed in that case.
  ASSERT_FALSE(opened.answered()) << opened.json();
  const std::string id = session();
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(capture_windows(), (std::vector<std::string>{"screen-capture-0", "screen-capture-1",
                                                         "screen-capture-2", "screen-capture-3"}));
  EXPECT_EQ(app_->fake_window("screen-capture-3")->options().x_screen, 1);
  EXPECT_EQ(app_->fake_window("screen-capture-0")->options().x_screen, 0);
  // The primary display first, then the others in the shell's order.
  struct Expect {
    const char* label;
    shell::Rect bounds;
    std::string payload;
  };
  // The primary image is second in the list but gets index 0; the side monitor listed before it
  // moves to 1, and the rest keep their places. Window bounds are unscaled while the payload
  // carries the pixel size, so the first window is 1440 wide and its image 2880.
  const Expect expected[] = {
      {"screen-capture-0", {{0, 0}, {1440, 900}},
       R"({"sessionId":")" + id + R"(","dataUrl":"data:image/png;base64,BAU=","width":2880,)"
       R"("height":1800,"scaleFactor":2.0,"showMagnifier":true})"},
      {"screen-capture-1", {{-1280, 0}, {1280, 1024}},
       R"({"sessionId":")" + id + R"(","dataUrl":"data:image/png;base64,AQID","width":1280,)"
       R"("height":1024,"scaleFactor":1.0,"showMagnifier":false})"},
      {"screen-capture-2", {{1440, 0}, {800, 600}},
       R"({"sessionId":")" + id + R"(","dataUrl":"data:image/png;base64,Bg==","width":800,)"
       R"("height":600,"scaleFactor":1.0,"showMagnifier":false})"},
      {"screen-capture-3", {{0, 0}, {1440, 900}},
       R"({"sessionId":")" + id + R"(","dataUrl":"data:image/png;base64,Bw==","width":2880,)"
       R"("height":1800,"scaleFactor":2.0,"showMagnifier":false})"},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.label);
    auto w = app_->fake_window(e.label);
    ASSERT_TRUE(w);
    const auto& o = w->options();
    EXPECT_EQ(o.url.value, "pages/screen-capture.html");
    EXPECT_EQ(o.title, "Screen Capture");
    EXPECT_EQ(o.position, e.bounds.position);
    EXPECT_EQ(o.inner_size, e.bounds.size);
    EXPECT_FALSE(o.decorations);
    EXPECT_FALSE(o.resizable);
    EXPECT_TRUE(w->is_always_on_top().value_or(false));
    // Created hidden: nothing may show until every overlay has reported ready.
    EXPECT_FALSE(w->is_visible().value_or(true));
    ASSERT_EQ(o.init_scripts.size(), 1u);
    EXPECT_EQ(o.init_scripts[0],
              "window.__MessengerScreenCapture_initialPayload__ = " + e.payload + ";");
    shell::NavigationRequest away;
    away.url = "https://evil.example/";
    // Calls the handler stored in the window's options directly, without loading anything.
    EXPECT_EQ(o.on_navigation(away), shell::NavigationDecision::Deny);
  }
  // The refusal does not disturb the running session, whose id the ready calls below still use.
  EXPECT_EQ(call("main", "screen_capture_open", "{}"),
            R"(error: {"arg":"a screen capture is already in progress","code":"Other",)"
            R"("message":"a screen capture is already in progress"})");

  // In reverse order of creation, as the count does not depend on which page loads first.
  for (const char* label : {"screen-capture-3", "screen-capture-2", "screen-capture-1", "screen-capture-0"}) {
    EXPECT_EQ(call(label, "screen_capture_ready", R"({"sessionId":")" + id + R"("})"), "ok: null");
  }
  for (const auto& label : capture_windows()) {
    EXPECT_TRUE(app_->fake_window(label)->is_visible().value_or(false)) << label;
  }
  // The primary overlay gets the focus because the pointer is on its monitor.
  EXPECT_TRUE(app_->fake_window("screen-capture-0")->is_focused().value_or(false));
  // Shown in time: the watchdog leaves the session alone.
  clock_.advance(std::chrono::seconds(11));
  EXPECT_EQ(session(), id);

  // Only a PNG is taken; a stale completion changes nothing.
  const std::string jpeg =
      R"({"payload":{"sessionId":")" + id + R"(","dataUrl":"data:image/jpeg;base64,AA==",)"
      R"("width":2,"height":1,"scaleFactor":2}})";
  // The id is right, so the refusal rests on the data URL alone. The session goes on, and a valid
  // completion is accepted further down.
  EXPECT_EQ(call("screen-capture-0", "screen_capture_complete", jpeg),
            R"(error: {"arg":"screen capture must be a PNG data URL","code":"InvalidArgument",)"
            R"("message":"invalid argument: screen capture must be a PNG data URL"})");
  // Here the image type passes and only the id is wrong: the page gets a plain ok, not an error.
  EXPECT_EQ(call("screen-capture-0", "screen_capture_complete",
                 R"({"payload":{"sessionId":"old","dataUrl":"data:image/png;base64,AA==","width":1,)"
                 R"("height":1,"scaleFactor":1}})"),
            "ok: null");
  EXPECT_EQ(session(), id);
  // Hidden first, so that finding it visible at the end shows that the completion brought it back.
  ASSERT_TRUE(app_->fake_window("main")->hide());
  const std::string result = R"({"sessionId":")" + id +
                             R"(","dataUrl":"data:image/png;base64,iVBO","width":2,"height":1,)"
                             R"("scaleFactor":2})";
  EXPECT_EQ(call("screen-capture-0", "screen_capture_complete", R"({"payload":)" + result + "}"),
            "ok: null");
  // Handed on as the capture record.
  EXPECT_EQ(answer(opened), "ok: " + result.substr(0, result.size() - 1) + R"(.0,"showMagnifier":false})");
  EXPECT_TRUE(capture_windows().empty());
  EXPECT_TRUE(app_->fake_window("main")->is_visible().value_or(false));
  EXPECT_FALSE(state_->screen_capture->session_id());
}

TEST_F(ScreenCaptureSession, CancellingOrClosingAWindowEndsTheSessionWithAnEmptyPayload) {
  // Pointer on no monitor: every display shows the magnifier, the last one has the focus.
  app_->set_cursor_position({5000, 5000});
  enum class End { Cancel, CloseControl, Destroyed };
  // All three endings run in one app, so each round also proves that the one before left no
  // session behind: a leftover would make the next open fail.
  for (End end : {End::Cancel, End::CloseControl, End::Destroyed}) {
    SCOPED_TRACE(end == End::Cancel ? "cancel" : end == End::CloseControl ? "close control" : "destroyed");
    auto opened = open();
    const std::string id = session();
    ASSERT_FALSE(id.empty());
    for (const auto& label : capture_windows()) {
      const auto& script = app_->fake_window(label)->options().init_scripts.at(0);
      EXPECT_NE(script.find(R"("showMagnifier":true)"), std::string::npos) << label;
    }
    // A cancel from an earlier session is answered ok and ends nothing.
    EXPECT_EQ(call("screen-capture-1", "screen_capture_cancel", R"({"sessionId":"old"})"),
              "ok: null");
    EXPECT_EQ(session(), id);
    for (const auto& label : capture_windows()) {
      EXPECT_EQ(call(label, "screen_capture_ready", R"({"sessionId":")" + id + R"("})"), "ok: null");
    }
    EXPECT_TRUE(app_->fake_window("screen-capture-2")->is_focused().value_or(false));
    if (end == End::CloseControl) {
      // Closing one overlay, and not the focused one, is enough to end the session for all
      // displays.
      ASSERT_TRUE(app_->fake_window("screen-capture-1")->user_close());
    } else if (end == End::Destroyed) {
      // Gone without a close request (the window system took it away).
      ASSERT_TRUE(app_->fake_window("screen-capture-1")->destroy());
    } else {
      EXPECT_EQ(call("screen-capture-1", "screen_capture_cancel", R"({"sessionId":")" + id + R"("})"),
                "ok: null");
    }
    // A cancelled capture is a success, not an error. The caller recognises it by the empty data
    // URL and zero size, under the session's own id.
    EXPECT_EQ(answer(opened), "ok: " + std::string(R"({"sessionId":")") + id +
                                  R"(","dataUrl":"","width":0,"height":0,"scaleFactor":1.0,)"
                                  R"("showMagnifier":false})");
    EXPECT_TRUE(capture_windows().empty());
  }
}

TEST_F(ScreenCaptureSession, WindowsThatNeverBecomeReadyEndTheSessionAfterTenSeconds) {
  // Invoked directly, because open() waits for the overlays, and those cannot appear while the
  // clock stands still.
  auto opened = app_->invoke("main", kPage, "screen_capture_open", R"({"hideMainWindow":true})");
  ASSERT_TRUE(pump_until([&] { return !app_->fake_window("main")->is_visible().value_or(true); }));
  // The main window is hidden, and the capture waits 120 ms before it starts.
  EXPECT_TRUE(capture_windows().empty());
  EXPECT_FALSE(app_->fake_window("main")->is_visible().value_or(true));
  // The task must be asleep before the clock moves. If it started its delay after the advance, it
  // would count from the later time and not wake when expected.
  ASSERT_TRUE(pump_until([&] { return clock_.sleepers() == 1; }));
  EXPECT_EQ(app_->capture_count(), 0);
  // One millisecond short of 120, so no image may be taken yet; the next step of 1 ms completes
  // the delay.
  clock_.advance(std::chrono::milliseconds(119));
  app_->fake_main_thread().run_pending();
  EXPECT_EQ(app_->capture_count(), 0);
  clock_.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(pump_until([&] { return capture_windows().size() == 3; }));
  EXPECT_EQ(app_->capture_count(), 1);
  const std::string id = session();
  // One overlay of three reports, which is too few to show them, so the ready timeout stays in
  // force.
  EXPECT_EQ(call("screen-capture-0", "screen_capture_ready", R"({"sessionId":")" + id + R"("})"),
            "ok: null");
  // The short delay is over, so the one sleeper is now the ready timeout.
  ASSERT_TRUE(pump_until([&] { return clock_.sleepers() == 1; }));
  // 9999 ms leaves the call open, and the last 1 ms makes the full ten seconds.
  clock_.advance(std::chrono::milliseconds(9999));
  app_->fake_main_thread().run_pending();
  EXPECT_FALSE(opened.answered());
  clock_.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(answer(opened),
            R"(error: {"arg":"screen capture windows did not become ready in time","code":"Other",)"
            R"("message":"screen capture windows did not become ready in time"})");
  EXPECT_TRUE(capture_windows().empty());
  EXPECT_TRUE(app_->fake_window("main")->is_visible().value_or(false));
  // A new capture may begin.
  EXPECT_TRUE(state_->screen_capture->begin());
}

TEST_F(ScreenCaptureSession, AFailedCaptureEndsTheSessionAndBringsTheMainWindowBack) {
  app_->set_monitor_captures(
      shell::fail("capture display: monitor 0: the window server gave no image"));
  // Hidden by the test and not by the command, whose arguments do not ask for it; the failure
  // shows it all the same.
  ASSERT_TRUE(app_->fake_window("main")->hide());
  // Here open() returns because the call is answered, not because a window appeared.
  EXPECT_EQ(answer(open()),
            R"(error: {"arg":"capture display: monitor 0: the window server gave no image",)"
            R"("code":"Other","message":"capture display: monitor 0: )"
            R"(the window server gave no image"})");
  EXPECT_TRUE(app_->fake_window("main")->is_visible().value_or(false));
  EXPECT_FALSE(state_->screen_capture->session_id());
  // Each failure with its own text: the image, its encoding, the list of monitors.
  struct Case {
    std::string shell_error;
    std::string answered;
  };
  // An encoding error is passed on unchanged, like the capture error above, while other text from
  // the shell gets the prefix about listing monitors.
  const Case cases[] = {
      {"encode screen capture: out of memory", "encode screen capture: out of memory"},
      {"no X screen", "list monitors for screen capture: no X screen"},
  };
  // Each round needs a new session, so the failure before it must have ended its own.
  for (const auto& c : cases) {
    app_->set_monitor_captures(shell::fail(c.shell_error));
    EXPECT_EQ(answer(open()), R"(error: {"arg":")" + c.answered +
                                  R"(","code":"Other","message":")" + c.answered + R"("})");
  }
  // An empty list is no failure of the shell, yet it ends in an error too, as there would be no
  // window to show.
  app_->set_monitor_captures(std::vector<shell::MonitorCapture>{});
  EXPECT_EQ(answer(open()),
            R"(error: {"arg":"no display is available for screen capture","code":"Other",)"
            R"("message":"no display is available for screen capture"})");
}

// The page's ready call runs as a task on the runtime, not on the main thread that serves it.
TEST(ScreenCaptureCommandKinds, TheReadyCallRunsAsATask) {
  ipc::CommandTable table;
  register_screen_capture_commands(table);
  const ipc::CommandEntry* entry = table.find("screen_capture_ready");
  // Fatal, so that a missing entry stops the test before the pointer is used.
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, ipc::CommandKind::Async);
}

}  // namespace
}  // namespace app::commands

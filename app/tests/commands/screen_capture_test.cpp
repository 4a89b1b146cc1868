// The capture overlays' ready calls against the fake shell: the call that completes the
// session's count shows every overlay and focuses the chosen one; others change nothing.

#include <gtest/gtest.h>

#include "app/commands/app_state.hpp"
#include "app/commands/screen_capture_commands.hpp"
#include "app/commands/screen_capture_state.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::commands {
namespace {

// Drives the ready command through a dispatcher on a fake app and checks which overlay windows it
// makes visible. The tests open, configure and finish the capture session directly on the shared
// state, while the overlays' calls arrive through the app as they would from a page. A session has
// to be begun and then given its window count and focus label before ready calls can show
// anything. Showing the windows and ending the session are separate steps, so both are checked.
constexpr const char* kPage = "tovra://localhost/index.html";

class ScreenCaptureReady : public ::testing::Test {
 protected:
  void SetUp() override {
    auto table = std::make_shared<ipc::CommandTable>();
    register_screen_capture_commands(*table);
    shell::AppBuilder builder;
    builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
      return table->dispatch(app, std::move(invoke));
    });
    app_ = std::make_unique<shell::FakeApp>(std::move(builder));
    state_ = std::make_shared<AppState>(*app_, nullptr, false);
    app_->manage(state_);
    // The windows start hidden, so shown() counts from zero. One overlay label is a prefix of
    // another, so labels have to be compared whole for the count to be right.
    for (const char* label : {"main", "screen-capture-1", "screen-capture-10", "screen-capture-2"}) {
      shell::WindowOptions o;
      o.label = label;
      o.visible = false;
      EXPECT_TRUE(app_->build_window(o));
    }
  }
  // Both arguments go into the call unescaped, so a session id must not contain quotes or
  // backslashes. The prefix lets one string comparison cover success and answer together.
  std::string ready(const std::string& label, const std::string& session) {
    auto c = app_->invoke(label, kPage, "screen_capture_ready",
                          R"({"sessionId":")" + session + R"("})");
    EXPECT_TRUE(c.answered());
    return (c.ok() ? "ok: " : "error: ") + c.json();
  }
  // Leaves "main" out of the count, and counts a window whose visibility cannot be read as hidden.
  int shown() {
    int n = 0;
    for (const char* label : {"screen-capture-1", "screen-capture-10", "screen-capture-2"}) {
      n += app_->fake_window(label)->is_visible().value_or(false) ? 1 : 0;
    }
    return n;
  }

  std::unique_ptr<shell::FakeApp> app_;
  std::shared_ptr<AppState> state_;
};

TEST_F(ScreenCaptureReady, TheLastOverlayOfTheSessionShowsThemAll) {
  // No capture runs: ignored.
  EXPECT_EQ(ready("screen-capture-1", "none"), "ok: null");
  auto begun = state_->screen_capture->begin();
  ASSERT_TRUE(begun);
  EXPECT_EQ(state_->screen_capture->begin().error().display(),
            "a screen capture is already in progress");
  const std::string id = begun->session_id;
  EXPECT_EQ(id.size(), 36u);
  // Three different overlays must report; the last argument names the one that gets the focus,
  // whichever reports last.
  state_->screen_capture->configure_windows(id, 3, "screen-capture-2");

  EXPECT_EQ(ready("main", id),
            R"(error: {"arg":"only screen capture windows can become ready",)"
            R"("code":"InvalidArgument","message":"invalid argument: only screen capture )"
            R"(windows can become ready"})");
  // The same overlay twice counts once; a stale session counts nothing.
  EXPECT_EQ(ready("screen-capture-1", id), "ok: null");
  EXPECT_EQ(ready("screen-capture-1", id), "ok: null");
  EXPECT_EQ(ready("screen-capture-10", "stale"), "ok: null");
  EXPECT_EQ(ready("screen-capture-10", id), "ok: null");
  // Two of three overlays are counted here. Had the repeated call counted, the third call with the
  // right id would already have shown them.
  EXPECT_EQ(shown(), 0);
  EXPECT_EQ(ready("screen-capture-2", id), "ok: null");
  EXPECT_EQ(shown(), 3);
  EXPECT_TRUE(app_->fake_window("screen-capture-2")->is_focused().value_or(false));

  // Once shown, later calls do nothing and the ready timeout no longer ends the session.
  ASSERT_TRUE(app_->fake_window("screen-capture-1")->hide());
  // One overlay was hidden by hand first, so a second showing would raise the count from 2 back to
  // 3.
  EXPECT_EQ(ready("screen-capture-1", id), "ok: null");
  EXPECT_EQ(shown(), 2);
  EXPECT_FALSE(state_->screen_capture->finish_if_windows_not_shown(
      id, std::unexpected(matrix_core::CoreError::other("late"))));

  // The outcome reaches whoever started the capture; after it ends its id is ignored.
  EXPECT_FALSE(state_->screen_capture->finish("stale", std::string("{}")));
  EXPECT_TRUE(state_->screen_capture->finish(id, std::string(R"({"path":"/tmp/a.png"})")));
  // The outer value says whether an outcome has arrived, the inner one whether it is a result or
  // an error.
  auto outcome = begun->outcome.try_recv();
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ(**outcome, R"({"path":"/tmp/a.png"})");
  EXPECT_FALSE(state_->screen_capture->session_id());
  ASSERT_TRUE(app_->fake_window("screen-capture-1")->hide());
  EXPECT_EQ(ready("screen-capture-1", id), "ok: null");
  EXPECT_EQ(shown(), 2);
}

TEST_F(ScreenCaptureReady, AnUnconfiguredSessionShowsNothing) {
  auto begun = state_->screen_capture->begin();
  ASSERT_TRUE(begun);
  for (const char* label : {"screen-capture-1", "screen-capture-10", "screen-capture-2"}) {
    EXPECT_EQ(ready(label, begun->session_id), "ok: null");
  }
  EXPECT_EQ(shown(), 0);
  // The same call returned false for a session already shown; here no window was shown, so it ends
  // the session.
  EXPECT_TRUE(state_->screen_capture->finish_if_windows_not_shown(
      begun->session_id,
      std::unexpected(
          matrix_core::CoreError::other("screen capture windows did not become ready in time"))));
  EXPECT_FALSE(state_->screen_capture->session_id());
}

}  // namespace
}  // namespace app::commands

// The contract test of the auxiliary windows' and the screen capture's commands: each run on the
// fake shell from the window it belongs to, its answer held to the TypeScript type the front
// end's contract module gives it. Every command of the two families has a case.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/commands/core/screen_capture_state.hpp"
#include "app/commands/windows/auxiliary_windows.hpp"
#include "app/commands/windows/screen_capture_commands.hpp"
#include "app/commands/windows/screen_capture_contract.hpp"
#include "app/commands/windows/window_contract.hpp"
#include "app/commands/windows/window_open_commands.hpp"
#include "app/commands/windows/window_pin_commands.hpp"
#include "app/commands/windows/workspace_windows.hpp"
#include "app/ipc/ts_shape.hpp"
#include "app/settings/settings.hpp"
#include "base/runtime/clock.hpp"
#include "commands/window_command_fixture.hpp"
#include "testkit/temp_dir.hpp"

namespace app::commands {
namespace {

using base::json::Value;

// Every call in this file names this address as the calling page, whichever window label it is
// sent from.
constexpr const char* kPage = "tovra://localhost/index.html";

// The fixture takes one registration function, so the families are joined here. A command that the
// contract lists but none of these calls registers could not give the answer its case expects.
void register_all(ipc::CommandTable& table) {
  register_window_open_commands(table);
  register_workspace_window_commands(table);
  register_window_pin_commands(table);
  register_auxiliary_window_commands(table);
  register_screen_capture_commands(table);
}

// Works with two records: shapes_ holds what the contract lists, covered_ what a case has really
// checked. The test ends by comparing them, so a command added to the contract without a case
// makes it fail.
class WindowContract : public testing::WindowCommandFixture {
 protected:
  WindowContract() : WindowCommandFixture(register_all) {}
  void SetUp() override {
    WindowCommandFixture::SetUp();
    app_->manage(std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{dir_.path()}));
    // The capture state is given the address of the fixture's clock, and nothing in this file
    // moves that clock forward.
    app_->state<AppState>()->screen_capture->clock = &clock_;
    give_one_display();
    // The cursor case further down needs this point to lie within the one display, since its
    // answer must have "inside" set to true.
    app_->set_cursor_position({100, 100});
    // Called once per contract entry. The entry's Result type selects the instance of
    // ts_shape_check at compile time, and its address is stored under the command's run-time name,
    // so check() can look it up by text.
    auto record = [&](auto command) {
      shapes_.emplace(std::string(command.name),
                      &ipc::ts_shape_check<typename decltype(command)::Result>);
    };
    window_contract::for_each_command(record);
    screen_capture_contract::for_each_command(record);
  }

  // Runs the main thread's jobs until `done` holds.
  template <class F>
  bool pump_until(F done) {
    // The limit keeps a condition that never comes true from hanging the test: 1000 rounds of 5 ms
    // are about five seconds of waiting.
    for (int i = 0; i < 1000 && !done(); ++i) {
      app_->fake_main_thread().wait_and_run(std::chrono::milliseconds(5));
    }
    // Asked once more after the loop, so a condition met by the last round's jobs still counts.
    return done();
  }
  // Holds a call's answer to its command's type; it must have succeeded.
  Value check(const shell::FakeCall& c, const std::string& command) {
    EXPECT_TRUE(pump_until([&] { return c.answered(); })) << command;
    // Jobs still queued when the answer arrived run now, so the next command does not start ahead
    // of them.
    app_->fake_main_thread().run_pending();
    EXPECT_TRUE(c.ok()) << command << ": " << c.json();
    auto value = base::json::read<Value>(c.json());
    EXPECT_TRUE(value) << c.json();
    auto shape = shapes_.find(command);
    EXPECT_NE(shape, shapes_.end()) << command << " is not a command of the families";
    // The EXPECT lines above report but do not stop, and ASSERT cannot be used in a function that
    // returns a value. Without this return, a missing value or an unknown command would be
    // dereferenced below.
    if (!c.ok() || !value || shape == shapes_.end()) return Value();
    auto mismatch = shape->second(*value);
    // The streamed text is evaluated only when the expectation fails, so *mismatch is read only if
    // there is one.
    EXPECT_FALSE(mismatch) << command << " answered " << c.json() << ": " << *mismatch;
    // Reached after a mismatch too: that failure is already reported, and the command does have a
    // case.
    covered_.insert(command);
    return *value;
  }
  // Runs the command from the window `label`.
  Value run(const std::string& label, const std::string& command, std::string args = "{}") {
    return check(app_->invoke(label, kPage, command, std::move(args)), command);
  }

  testkit::TempDir dir_{"window-contract"};
  base::VirtualClock clock_;
  std::map<std::string, ipc::TsShapeCheck> shapes_;
  std::set<std::string> covered_;
};

TEST_F(WindowContract, EveryWindowAndScreenCaptureCommandAnswersItsContractType) {
  // The members without their braces, so that each call can add its own fields before closing the
  // object.
  const std::string workspace =
      R"("workspaceId":"w1","workspaceName":"Team","bridgeProvider":"bridge/one")";
  // The order of the calls matters: the code view and media preview opened in this block are the
  // windows that later calls are sent from.
  EXPECT_TRUE(run("main", "open_code_view_window", R"({"payload":{"title":"diff"}})").is_null());
  run("main", "open_event_source_window", R"({"request":{"roomId":"!r:s","eventId":"$e"}})");
  run("main", "open_schedule_window", R"({"request":{"roomId":"!r:s","roomName":"Team"}})");
  run("main", "open_minutes_window", R"({"request":{"workspaceId":"w1"}})");
  run("main", "open_settings_window", R"({"section":"about"})");
  run("main", "open_task_board_window", "{\"request\":{" + workspace + "}}");
  run("main", "open_bridge_explorer_window", "{\"request\":{" + workspace + "}}");
  run("main", "open_wexel_task_list_window",
      "{\"request\":{" + workspace + R"(,"initialPhase":"review"}})");
  run("main", "open_wexel_task_detail_window", "{\"request\":{" + workspace + "}}");
  run("main", "open_media_preview_window",
      R"({"payload":{"viewerType":"text","title":"notes.txt","src":"","content":"Agenda"}})");
  const std::string detail =
      R"({"sessionId":"s1","revision":REV,"name":"read_file","status":"running",)"
      R"("input":{"path":"/a"},"output":null,"error":null})";
  // Fills the REV mark in a fresh copy, so the template can be used again: revision(2) gives
  // "revision":2.
  auto revision = [&](int n) {
    std::string text = detail;
    text.replace(text.find("REV"), 3, std::to_string(n));
    return text;
  };
  run("main", "open_tool_call_detail_window", "{\"payload\":" + revision(1) + "}");
  // Revision 2 follows the 1 the window was opened with and is taken. The same 2 sent again below
  // is refused, so an equal revision already counts as stale.
  EXPECT_EQ(run("main", "update_tool_call_detail_window", "{\"payload\":" + revision(2) + "}"),
            Value(true));
  // A stale revision is refused, and says so.
  EXPECT_EQ(run("main", "update_tool_call_detail_window", "{\"payload\":" + revision(2) + "}"),
            Value(false));
  run("main", "focus_main_window");

  // The arguments name no window: the pin belongs to the window that calls. Setting it answers the
  // new state, which the query must then repeat.
  EXPECT_EQ(run("code-view", "set_window_pin", R"({"pinned":true})"), Value(true));
  EXPECT_EQ(run("code-view", "window_pin_state"), Value(true));
  EXPECT_EQ(run("code-view", "set_window_pin", R"({"pinned":false})"), Value(false));
  EXPECT_EQ(run("code-view", "window_pin_state"), Value(false));
  run("media-preview", "complete_media_preview_close");
  EXPECT_FALSE(app_->fake_window("media-preview"));

  // A whole capture: the overlay's calls, then the region it completed reaches the opener.
  auto opened = app_->invoke("main", kPage, "screen_capture_open", R"({"hideMainWindow":false})");
  // The opening call stays unanswered until the capture ends, so run() would wait in vain here. An
  // early answer also ends the wait, and the next line then fails with its text.
  ASSERT_TRUE(pump_until([&] { return opened.answered() || app_->fake_window("screen-capture-0"); }))
      << opened.json();
  ASSERT_FALSE(opened.answered()) << opened.json();
  const std::string session = app_->state<AppState>()->screen_capture->session_id().value_or("");
  const std::string session_args = R"({"sessionId":")" + session + R"("})";
  run("screen-capture-0", "screen_capture_ready", session_args);
  auto position = run("screen-capture-0", "screen_capture_cursor_position");
  ASSERT_TRUE(position.find("inside"));
  EXPECT_EQ(*position.find("inside"), Value(true));
  run("screen-capture-0", "screen_capture_complete",
      R"({"payload":{"sessionId":")" + session +
          R"(","dataUrl":"data:image/png;base64,AQID","width":3,"height":1,"scaleFactor":1.0}})");
  auto captured = check(opened, "screen_capture_open");
  ASSERT_TRUE(captured.find("dataUrl"));
  EXPECT_EQ(captured.find("dataUrl")->as_string()->str(), "data:image/png;base64,AQID");

  // A cancelled capture answers the same type without an image.
  auto again = app_->invoke("main", kPage, "screen_capture_open", "{}");
  // Both captures use the same overlay label, so the window alone could be one left from the
  // first. The wait therefore asks for a session id as well.
  ASSERT_TRUE(pump_until([&] {
    return again.answered() ||
           (app_->state<AppState>()->screen_capture->session_id() && app_->fake_window("screen-capture-0"));
  }));
  ASSERT_FALSE(again.answered()) << again.json();
  const std::string second = app_->state<AppState>()->screen_capture->session_id().value_or("");
  run("screen-capture-0", "screen_capture_cancel", R"({"sessionId":")" + second + R"("})");
  EXPECT_EQ(check(again, "screen_capture_open").find("dataUrl")->as_string()->str(), "");

  // Goes through the contract's names, not the calls made above, which is what makes a forgotten
  // command visible.
  for (const auto& [name, shape] : shapes_) EXPECT_TRUE(covered_.count(name)) << name << " has no case";
}

}  // namespace
}  // namespace app::commands

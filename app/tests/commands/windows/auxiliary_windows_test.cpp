// The media preview close and the capture overlay's cursor position against the fake shell.

#include "app/commands/windows/auxiliary_windows.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "base/runtime/runtime.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::commands {
namespace {

constexpr const char* kPage = "tovra://localhost/index.html";

class AuxiliaryWindowCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto table = std::make_shared<ipc::CommandTable>();
    register_auxiliary_window_commands(*table);
    shell::AppBuilder builder;
    builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
      return table->dispatch(app, std::move(invoke));
    });
    app_ = std::make_unique<shell::FakeApp>(std::move(builder));
    app_->manage(runtime_);
  }
  void TearDown() override {
    app_.reset();
    runtime_->shutdown();
  }
  std::shared_ptr<shell::FakeWindow> window(std::string label, shell::Position at = {},
                                            shell::Size size = {100, 50}) {
    shell::WindowOptions o;
    o.label = std::move(label);
    o.inner_size = size;
    o.position = at;
    EXPECT_TRUE(app_->build_window(o));
    return app_->fake_window(o.label);
  }
  std::string call(const std::string& label, const std::string& command) {
    auto c = app_->invoke(label, kPage, command);
    // An asynchronous command reaches the windows through the main thread, whose jobs run here.
    for (int i = 0; i < 500 && !c.answered(); ++i) {
      app_->fake_main_thread().wait_and_run(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(c.answered());
    return (c.ok() ? "ok: " : "error: ") + c.json();
  }
  std::unique_ptr<shell::FakeApp> app_;
  std::shared_ptr<base::Runtime> runtime_ = std::make_shared<base::Runtime>();
};

TEST_F(AuxiliaryWindowCommands, MediaPreviewClosesOnlyItself) {
  auto main = window("main");
  auto preview = window("media-preview");
  ASSERT_TRUE(preview->open_devtools());
  EXPECT_EQ(call("main", "complete_media_preview_close"),
            R"(error: {"arg":"media preview close can only be completed by its window",)"
            R"("code":"InvalidArgument","message":"invalid argument: media preview close can )"
            R"(only be completed by its window"})");
  EXPECT_TRUE(main->is_alive());
  EXPECT_TRUE(preview->is_alive());
  EXPECT_EQ(call("media-preview", "complete_media_preview_close"), "ok: null");
  EXPECT_FALSE(preview->is_alive());
  // A page without a window of its own label (the window is gone) is refused.
  EXPECT_EQ(call("media-preview", "complete_media_preview_close"),
            R"(error: "current webview is not a WebviewWindow")");
}

TEST_F(AuxiliaryWindowCommands, CursorPositionRelativeToTheOverlay) {
  auto overlay = window("screen-capture-1", {100, 200}, {300, 150});
  auto other = window("screen-captur", {0, 0});
  ASSERT_TRUE(overlay->hide());
  struct Case {
    shell::Position cursor;
    std::string answer;
  };
  for (const Case& c : std::vector<Case>{
           {{250, 260}, R"(ok: {"x":150.0,"y":60.0,"inside":true})"},
           {{100, 200}, R"(ok: {"x":0.0,"y":0.0,"inside":true})"},
           // The far edges are outside.
           {{400, 260}, R"(ok: {"x":300.0,"y":60.0,"inside":false})"},
           {{250, 350}, R"(ok: {"x":150.0,"y":150.0,"inside":false})"},
           {{90, 190}, R"(ok: {"x":-10.0,"y":-10.0,"inside":false})"},
       }) {
    app_->set_cursor_position(c.cursor);
    EXPECT_EQ(call("screen-capture-1", "screen_capture_cursor_position"), c.answer);
  }
  // A hidden overlay is not focused; a visible one under the cursor is.
  EXPECT_FALSE(overlay->is_focused().value_or(true));
  ASSERT_TRUE(overlay->show());
  ASSERT_TRUE(other->focus());
  app_->set_cursor_position({150, 210});
  EXPECT_EQ(call("screen-capture-1", "screen_capture_cursor_position"),
            R"(ok: {"x":50.0,"y":10.0,"inside":true})");
  EXPECT_TRUE(overlay->is_focused().value_or(false));
  // The window is focused, and its webview with it.
  EXPECT_EQ(overlay->webview_focus_count(), 1);
  EXPECT_EQ(call("screen-captur", "screen_capture_cursor_position"),
            R"(error: {"arg":"cursor position is only available to screen capture windows",)"
            R"("code":"InvalidArgument","message":"invalid argument: cursor position is only )"
            R"(available to screen capture windows"})");
}

// The pointer read runs as a task on the runtime, not on the main thread that serves the call.
TEST(AuxiliaryWindowCommandKinds, TheCursorPositionRunsAsATask) {
  ipc::CommandTable table;
  register_auxiliary_window_commands(table);
  const ipc::CommandEntry* entry = table.find("screen_capture_cursor_position");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, ipc::CommandKind::Async);
}

}  // namespace
}  // namespace app::commands

// The built application captures an X server of its own with two screens: the front end starts a
// capture, one capture window per screen shows that screen's image, a region is dragged with real
// mouse input and taken with Enter, and the PNG handed back holds exactly the region's pixels.
// A second capture, cancelled with Escape, hands back the empty result and leaves no file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "../support/gui_entry.hpp"
#include "base/crypto/base64.hpp"
#include "base/json/value.hpp"
#include "gtk/gtk_test_support.hpp"
#include "support/gui_steps.hpp"
#include "x11_input.hpp"
// Last: Xlib's macros clash with names in the shell's headers.
#include "capture/two_screen_x.hpp"

namespace {

using shell::testing::X11Input;

constexpr const char* kStart = R"((() => {
  const root = document.getElementById('root');
  if (!root || root.childElementCount === 0 || !window.__TOVRA__) return null;
  window.__capture = undefined;
  window.__TOVRA__.invoke('screen_capture_open', { hideMainWindow: true }).then(
      (r) => { window.__capture = JSON.stringify(r); },
      (e) => { window.__capture = 'error: ' + JSON.stringify(e); });
  return 'started';
})())";
constexpr const char* kResult = "window.__capture === undefined ? null : window.__capture";

// One capture: started from the main page, `act` once both capture windows are shown, and the
// command's answer (JSON text, or "error: ..." / "timeout") to `done`.
void capture_once(shell::App& app, std::function<void()> act,
                  std::function<void(std::string)> done) {
  auto main = app.window("main");
  shell::testing::poll_global(
      app, main, kStart,
      [&app, main, act, done](std::string) {
        auto wait_shown = std::make_shared<std::function<void(int)>>();
        *wait_shown = [&app, main, act, done, wait_shown](int tries) {
          auto a = app.window("screen-capture-0");
          auto b = app.window("screen-capture-1");
          const bool shown =
              a && b && a->is_visible().value_or(false) && b->is_visible().value_or(false);
          if (!shown && tries > 0) {
            app.scheduler().schedule(std::chrono::milliseconds(100),
                                     [wait_shown, tries] { (*wait_shown)(tries - 1); });
            return;
          }
          // A moment for the pages to take the input, then the user's part. The answer is
          // waited for from then on, so its bound covers the whole drag and the Enter too.
          app.scheduler().schedule(std::chrono::milliseconds(300),
                                   [&app, main, act, done, wait_shown] {
                                     act();
                                     shell::testing::poll_global(
                                         app, main, kResult,
                                         [done, wait_shown](std::string r) {
                                           *wait_shown = nullptr;
                                           done(r);
                                         },
                                         /*tries=*/1200);
                                   });
        };
        (*wait_shown)(150);
      },
      /*tries=*/300);
}

// Escape once the first screen's window has the keyboard (without a window manager nothing
// else hands it over).
void cancel_when_focused(shell::App& app, X11Input& input) {
  auto w = app.window("screen-capture-0");
  if (!w) return;
  (void)w->focus();
  shell::testing::poll_global(
      app, w, "document.hasFocus() ? true : null",
      [&input](std::string) {
        input.key("Escape");
        input.sync();
      },
      600);
}

// The answer's JSON: the command's result is itself JSON text inside a JSON string.
base::json::Value unwrap(const std::string& answer) {
  auto outer = base::json::parse(answer);
  if (!outer || !outer->as_string()) return base::json::Value();
  auto inner = base::json::parse(*outer->as_string());
  return inner ? *inner : base::json::Value(*outer->as_string());
}

TEST(CaptureWindow, ARegionDraggedOnTheFirstScreenComesBackPixelForPixel) {
  shell::testing::TwoScreenServer server;
  ASSERT_TRUE(server.start()) << "no Xvfb with two screens could be started";
  ASSERT_TRUE(shell::testing::paint_patterns(server.display()));
  setenv("DISPLAY", server.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  auto input = X11Input::open();
  ASSERT_TRUE(input);
  // The pointer starts over the first screen, whose window gets the focus.
  input->move(400, 300);
  input->sync();

  auto root =
      std::filesystem::temp_directory_path() / ("tovra-capture-gui-" + std::to_string(getpid()));
  std::string taken, cancelled, labels, failure;
  int code = app::testing::run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        capture_once(
            app,
            [&] {
              for (const auto& l : app.window_labels()) labels += l + " ";
              // The window with its selection, for the documentation, then the Enter.
              app::testing::take_capture_region(
                  app, *input, "screen-capture-0", {100, 80, 300, 230},
                  [&failure](std::string f) { failure = f; },
                  [&app](std::function<void()> enter) {
                    auto w = app.window("screen-capture-0");
                    if (!w) return enter();
                    w->snapshot_png([enter](shell::Result<shell::Bytes> png) {
                      if (png) {
                        std::ofstream("screen_capture_window_snapshot.png", std::ios::binary)
                            .write(reinterpret_cast<const char*>(png->data()),
                                   static_cast<std::streamsize>(png->size()));
                      }
                      enter();
                    });
                  });
            },
            [&](std::string r) {
              taken = r;
              capture_once(
                  app, [&] { cancel_when_focused(app, *input); },
                  [&](std::string c) {
                    cancelled = c;
                    app.exit(0);
                  });
            });
        return {};
      },
      /*signed_in=*/false, std::chrono::seconds(150));
  ASSERT_EQ(code, 0) << taken << " / " << cancelled << " / " << failure;
  EXPECT_EQ(failure, "");
  EXPECT_NE(labels.find("screen-capture-0 "), std::string::npos) << labels;
  EXPECT_NE(labels.find("screen-capture-1 "), std::string::npos) << labels;

  base::json::Value result = unwrap(taken);
  ASSERT_TRUE(result.as_object()) << taken;
  const base::json::Value* data_url = result.find("dataUrl");
  ASSERT_TRUE(data_url && data_url->as_string()) << taken;
  const std::string prefix = "data:image/png;base64,";
  ASSERT_TRUE(data_url->as_string()->starts_with(prefix)) << taken.substr(0, 200);
  auto png = base::crypto::base64_decode(data_url->as_string()->substr(prefix.size()));
  ASSERT_TRUE(png);
  shell::testing::Decoded image = shell::testing::decode_png(*png);
  ASSERT_EQ(image.error, "");
  ASSERT_EQ(image.width, 200);
  ASSERT_EQ(image.height, 150);
  EXPECT_EQ(result.find("width")->to_string(), "200");
  EXPECT_EQ(result.find("height")->to_string(), "150");
  EXPECT_EQ(shell::testing::pattern_mismatch(image, 0, 100, 80), "");

  base::json::Value empty = unwrap(cancelled);
  ASSERT_TRUE(empty.as_object()) << cancelled;
  EXPECT_EQ(empty.find("dataUrl")->to_string(), R"("")");
  EXPECT_EQ(empty.find("width")->to_string(), "0");
  // Nothing of either capture was written anywhere in the application's folders.
  // (The tray's icon is the application's own picture.)
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().parent_path().filename() == "tray") continue;
    EXPECT_NE(entry.path().extension(), ".png") << entry.path();
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace

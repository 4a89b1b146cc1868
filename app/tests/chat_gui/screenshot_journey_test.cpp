// A screenshot sent as a person takes one: in the room with Bob, Alice clicks the composer's
// "Screenshot" button, drags a region on the capture window that covers her screen, takes it
// with Enter, sees it attached in the composer, sends it, and Bob's client receives the picture.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "client_api.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/room_client.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// The centre of the first visible element matching `selector`, or null.
std::string centre_of(std::string_view selector) {
  // Builds page script that yields "x,y" in viewport pixels: a box at x 100, y 20, 40 wide and 30
  // high gives "120,35". Null means not clickable yet, so a disabled or zero-sized element counts
  // as absent. Only the first match is examined. js_string quotes the selector, whose own quotes
  // would otherwise end the script's string.
  return "(() => { const el = document.querySelector(" + js_string(selector) +
         "); if (!el) return null; const r = el.getBoundingClientRect();"
         " if (r.width === 0 || r.height === 0 || el.disabled) return null;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); })()";
}

// Whether Bob's client holds a picture message named as a screenshot.
bool bob_has_the_screenshot(const testkit::Homeserver& hs, const std::string& token,
                            const std::string& room_id) {
  for (const Value& content : message_contents_seen_by(hs, token, room_id)) {
    const Value* type = content.find("msgtype");
    const Value* body = content.find("body");
    // Either field may be missing or not a string, so each pointer is tested before it is read.
    // Only the start of the name is compared; whatever follows "screenshot-" may vary.
    if (type && type->as_string() && *type->as_string() == "m.image" && body && body->as_string() &&
        std::string_view(*body->as_string()).starts_with("screenshot-")) {
      return true;
    }
  }
  return false;
}

// The order matters: the room must exist and Alice's sign-in must be stored under the root before
// the application starts on that same root.
TEST(ScreenshotJourney, TheComposersButtonCapturesARegionThatBobReceivesAsAPicture) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room();
  ASSERT_TRUE(planning) << planning.error();
  auto root =
      std::filesystem::temp_directory_path() / ("tovra-screenshot-gui-" + std::to_string(getpid()));
  // Process ids get reused, so a folder left by an earlier run could carry this name and bring its
  // old account data along.
  std::filesystem::remove_all(root);
  auto signed_in =
      sign_in_account(root / "data" / "tamsi.messenger", planning->hs->base_url(), "alice", "pw-a",
                      std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  // Declared outside the lambda because it is handed to the steps and read again after the run has
  // ended.
  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps& steps = Steps::kept_by(app, failure);
        WindowSteps w{&app, &steps, &*input};
        steps.add("open the room", w.click("main", centre_of_text("body", "Planning")));
        steps.add("click Screenshot",
                  w.click("main", centre_of("button[aria-label=\"Screenshot\"]")));
        steps.add("the capture window opens", w.until_window("screen-capture-0"));
        // The window can exist before its picture has loaded, so the drag waits for the image as
        // well.
        steps.add("the capture window shows the screen",
                  w.wait_in("screen-capture-0",
                            "document.querySelector('img') && document.querySelector('img')"
                            ".complete ? true : null"));
        steps.add("select a region and take it with Enter",
                  w.take_region("screen-capture-0", {120, 100, 360, 260}));
        // The capture window covers the screen, and real pointer input would land on it instead of
        // the main window.
        steps.add("the capture windows close", w.until_gone("screen-capture-0"));
        steps.add(
            "the screenshot is attached in the composer",
            w.wait_in("main",
                      "document.querySelector('[data-attachment-id] img[alt^=\"screenshot-\"]')"
                      " ? true : null"));
        steps.add("composer with the screenshot", w.picture("main", "screenshot_attached.png"));
        steps.add("send it", w.click("main", centre_of("button.composer-send")));
        // The send click returns before the message has reached the server, so Bob's view is read
        // repeatedly through his own token.
        steps.add("bob receives the picture",
                  [&app, &steps, &planning](std::function<void()> next) {
                    poll_until(
                        app,
                        [&planning] {
                          return bob_has_the_screenshot(*planning->hs, planning->bob.access_token,
                                                        planning->room_id);
                        },
                        [&steps, next](bool received) {
                          // Without a call to next the later steps do not start, so a picture that
                          // fails to arrive ends the journey here with this message.
                          if (!received)
                            return steps.fail("Bob has no picture named as a screenshot");
                          next();
                        });
                  });
        steps.run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));
  EXPECT_EQ(code, 0) << failure;
  // Checked apart from the exit code, so a recorded failure still fails the test when the
  // application exits with 0.
  EXPECT_EQ(failure, "");
  std::error_code ec;
  // The error_code overload reports a failed removal through ec instead of throwing, so leftover
  // files do not change the result.
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

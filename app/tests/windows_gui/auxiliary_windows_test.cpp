// The built application on a real display: from its main window the page opens the settings,
// event source and media preview windows through the back end's commands; each opens with the
// payload it was asked for and shows it, and each closes again (the media preview through its
// page). An HTML preview window with one document of the preview store shows it in its frame and
// hands the page's actions to the back end. With TOVRA_SCREENSHOT_DIR set, the windows' pictures are written there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/window_entry/window_entry.hpp"
#include "gtk/gtk_test_support.hpp"
#include "support/gui_entry.hpp"
#include "app_window_steps.hpp"
#include "support/gui_steps.hpp"

namespace app::testing {
namespace {

// What a page draws of a window title bar of its own (its title, or "none"): on Linux the window
// manager's title bar is the only one.
constexpr const char* kOwnTitleBar =
    "[...document.querySelectorAll('.titlebar, .titlebar-mac, .crash-titlebar')]"
    ".map((b) => b.textContent.trim() || b.className).join(' | ') || 'none'";

// The windows are opened, read and closed one after another in a single run of the application.
// The steps only collect what the pages answer; the comparisons come after the run, so one wrong
// value does not hide the others.
TEST(AuxiliaryWindows, OpenFromTheMainWindowWithTheirPayloadAndCloseAgain) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto root =
      std::filesystem::temp_directory_path() / ("tovra-windows-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  std::string failure;
  // The steps keep pointers to values of this map while later lines add more keys. That works
  // because inserting into a `std::map` leaves the addresses of its existing values unchanged.
  std::map<std::string, std::string> seen;
  // Filled by the preview window's navigation handler through a reference, so it is declared
  // outside the run and outlives the window.
  std::vector<window_entry::HtmlPreviewAction> actions;

  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto main = app.window("main");
        if (!main) return shell::fail("no main window");
        Steps* steps = &Steps::kept_by(app, failure);
        // The inner braces fill the `WindowSteps` base. No X11 input is passed, so this test
        // drives the windows through commands and scripts instead of pointer clicks.
        const AppWindowSteps w{{&app, steps}};
        steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null", nullptr));
        steps->add("open settings", w.call("open_settings_window", R"({"section":"about"})"));
        // Null until the page has drawn a section, which keeps the wait going; the first section
        // found is recorded.
        steps->add("settings page",
                   w.wait_in("settings",
                           "document.querySelector('[data-section]')?.dataset.section ?? null",
                           &seen["settings section"]));
        // The address shows how the section travels: the command's `section` argument comes back
        // as the query `?section=about`.
        steps->add("settings address", w.wait_in("settings", "location.pathname + location.search",
                                                &seen["settings address"]));
        steps->add("settings version",
                   w.wait_in("settings", "document.body.innerText.includes('Version') ? true : null",
                           nullptr));
        // Asked only after the page has shown its content, because the expression also answers
        // 'none' for a page that has drawn nothing yet, and the wait takes the first answer that
        // isn't null.
        steps->add("settings title bar",
                   w.wait_in("settings", kOwnTitleBar, &seen["settings title bar"]));
        steps->add("close settings", w.close("settings"));
        // Waiting for the window to go is a step of its own, so the next window is opened only
        // after this one has closed.
        steps->add("settings gone", w.until_gone("settings"));

        // The quotes inside the event id check the escaping on the whole way from the command's
        // JSON through the window's request to the text on the page.
        steps->add("open event source",
                   w.call("open_event_source_window",
                        R"({"request":{"roomId":"!room:localhost","eventId":"$event \"1\""}})"));
        // The request is an object, so the page turns it into a string, which is then encoded as
        // JSON once more like the other answers. Hence the doubled escapes in the expected value.
        steps->add("event source request",
                   w.wait_in("event-source",
                           "window.__MessengerEventSource_initialRequest__ ? "
                           "JSON.stringify(window.__MessengerEventSource_initialRequest__) : null",
                           &seen["event source request"]));
        steps->add("event source page",
                   w.wait_in("event-source",
                           "document.querySelector('.event-source__event-id')?.textContent ?? null",
                           &seen["event source shown"]));
        steps->add("event source title bar",
                   w.wait_in("event-source", kOwnTitleBar, &seen["event source title bar"]));
        steps->add("close event source", w.close("event-source"));
        steps->add("event source gone", w.until_gone("event-source"));

        // Inside the raw string `\n` stays two characters, which the page's script reads as a line
        // break, so the viewer gets four lines of text.
        steps->add("open media preview",
                   w.call("open_media_preview_window",
                        R"({"payload":{"viewerType":"text","title":"notes.txt","src":"",)"
                        R"("content":"Agenda\n1. Window state\n2. Tray badge\n3. Previews"}})"));
        steps->add("media preview text",
                   w.wait_in("media-preview", "document.querySelector('pre')?.textContent ?? null",
                           &seen["media preview text"]));
        steps->add("media preview picture", w.picture("media-preview", "media-preview.png"));
        // The first close goes to the page, which finishes it.
        steps->add("close media preview", w.close("media-preview"));
        steps->add("media preview gone", w.until_gone("media-preview"));

        // The HTML preview window as its opening command builds it, with one stored document.
        steps->add(
            "store HTML preview document",
            w.store_html_preview_document(
                1,
                "<meta name=\"referrer\" content=\"no-referrer\"><!doctype html><html><body "
                "style=\"font:15px sans-serif;margin:32px\"><h1>Release checklist</h1><ul>"
                "<li>Window state restored</li><li>Tray badge shows the unread count</li>"
                "<li>Previews open in their own windows</li></ul></body></html>"));
        // The window is built here and not by a command, so the test supplies what the page and
        // the back end need: the token, the payload and the navigation handler. The document was
        // stored as id 1 beforehand, because the frame's address, ending in `/document/1`, asks
        // for it.
        steps->add("open HTML preview", [&app, steps, &actions](std::function<void()> next) {
          shell::WindowOptions options;
          options.label = "html-preview";
          options.url = shell::WindowUrl::app("pages/html-preview.html");
          options.title = "HTML Preview";
          options.inner_size = {960, 640};
          // Both globals are set by a script that runs ahead of the page's own, so the page finds
          // its token and its tabs when it starts.
          options.init_scripts = {
              "window.__MessengerHtmlPreview_actionToken__ = \"t0k\"; "
              "window.__MessengerHtmlPreview_initialPayload__ = {\"tabs\":[{\"tabId\":1,"
              "\"label\":\"checklist.html\",\"path\":\"/workspace/checklist.html\","
              "\"notice\":\"Scripts of this file run in the preview.\","
              "\"src\":\"html-preview://localhost/document/1\"}],\"activeTabId\":1,"
              "\"pinnable\":true,\"pinned\":false,\"pinLabel\":\"Keep on Top\","
              "\"unpinLabel\":\"Unpin Window\"};"};
          // The page's actions arrive as navigations. The token given here is the same `t0k` the
          // page was handed, and an accepted action is passed to the callback, which records it.
          options.on_navigation = window_entry::allow_html_preview_navigation(
              "html-preview", [] { return std::optional<std::string>("t0k"); },
              [&actions](const window_entry::HtmlPreviewAction& a) { actions.push_back(a); });
          if (!app.build_window(std::move(options))) return steps->fail("window not built");
          next();
        });
        steps->add("HTML preview frame",
                   w.wait_in("html-preview",
                           "document.querySelector('iframe')?.getAttribute('src') ?? null",
                           &seen["HTML preview frame"]));
        // Clicking the only tab, whose `tabId` is 1, should reach the handler as `Activate{1}`.
        // The click returns at once, so the step polls until the list has an entry.
        steps->add("HTML preview action", [&app, steps, &actions](std::function<void()> next) {
          (void)app.window("html-preview")->evaluate_script(
              "document.querySelector('[role=tab]').click();");
          poll_until(
              app, [&actions] { return !actions.empty(); },
              [steps, next](bool taken) {
                if (!taken) return steps->fail("the action never reached the back end");
                next();
              },
              100);
        });
        // The document in the frame has had its time to draw.
        steps->add("HTML preview drawn", [&app](std::function<void()> next) {
          // A fixed delay, as the step has no sign from the framed document to wait for. The
          // scheduler calls `next`, so the application goes on drawing meanwhile.
          app.scheduler().schedule(std::chrono::milliseconds(600), next);
        });
        steps->add("HTML preview picture", w.picture("html-preview", "html-preview.png"));
        steps->add("close HTML preview", w.close("html-preview"));
        steps->add("HTML preview gone", w.until_gone("html-preview"));
        steps->run();
        return {};
      },
      /*signed_in=*/false, std::chrono::seconds(60));

  // Checked first, with the message of the step that failed; after an early failure the values
  // below may simply be empty.
  EXPECT_EQ(code, 0) << failure;
  // The answers are JSON text, so a string keeps its quotes: the section about is compared as
  // `"about"`, quotes included.
  EXPECT_EQ(seen["settings section"], R"("about")");
  EXPECT_EQ(seen["settings title bar"], R"("none")");
  EXPECT_EQ(seen["event source title bar"], R"("none")");
  EXPECT_EQ(seen["settings address"], R"("/pages/settings.html?section=about")");
  // `mergedEventIds` was not in the request the command got; the window's request carries it as an
  // empty list.
  EXPECT_EQ(seen["event source request"],
            R"("{\"roomId\":\"!room:localhost\",\"eventId\":\"$event \\\"1\\\"\",\"mergedEventIds\":[]}")");
  EXPECT_EQ(seen["event source shown"], R"("$event \"1\"")");
  EXPECT_EQ(seen["HTML preview frame"], R"("html-preview://localhost/document/1")");
  // Compares the whole list, so a second action from the one click, or one for another tab, fails
  // too.
  EXPECT_EQ(actions, std::vector<window_entry::HtmlPreviewAction>{window_entry::Activate{1}});
  EXPECT_EQ(seen["media preview text"], R"("Agenda\n1. Window state\n2. Tray badge\n3. Previews")");
  std::error_code ec;
  // The overload with an error code does not throw when the folder can't be removed, so cleaning
  // up does not change the test's result.
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

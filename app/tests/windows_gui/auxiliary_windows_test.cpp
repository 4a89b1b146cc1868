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
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/app_state.hpp"
#include "app/window_entry/window_entry.hpp"
#include "gtk/gtk_test_support.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "client/testing/recording_sink.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/minutes_service.hpp"

namespace app::testing {
namespace {

// Calls a command from the page of `window` as the front end does; the answer lands in
// `window.__probeAnswer` as "ok" or the error's text.
std::string invoke_script(std::string_view command, std::string_view args) {
  return "window.__probeAnswer = null; window.__TOVRA__.invoke(" + js_string(command) + ", " +
         std::string(args) +
         ").then(() => { window.__probeAnswer = 'ok'; }, (e) => { window.__probeAnswer = "
         "String(e && (e.message || e)); });";
}

// The shared window steps, and the commands these tests run from the main window's page.
struct AppWindowSteps : WindowSteps {
  // Runs a command from the main window's page; it must answer without an error.
  Steps::Step call(std::string command, std::string args) const {
    return [app = app, steps = steps, command, args](std::function<void()> next) {
      auto main = app->window("main");
      if (!main) return steps->fail("no main window");
      (void)main->evaluate_script(invoke_script(command, args));
      shell::testing::poll_global(*app, main, "window.__probeAnswer", [steps, next](std::string r) {
        if (r != "\"ok\"") return steps->fail("the command answered " + r);
        next();
      });
    };
  }
  // Waits until the account the start restores in the background is signed in.
  Steps::Step signed_in() const {
    return wait_in("main",
                   "(window.__TOVRA__.invoke('matrix_get_login_state', {}).then((s) => "
                   "{ window.__signedIn = !!(s && s.hasSession); }), "
                   "window.__signedIn ? true : null)",
                   nullptr);
  }
};

TEST(AuxiliaryWindows, OpenFromTheMainWindowWithTheirPayloadAndCloseAgain) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto root =
      std::filesystem::temp_directory_path() / ("tovra-windows-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  std::string failure;
  std::map<std::string, std::string> seen;
  std::vector<window_entry::HtmlPreviewAction> actions;

  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto main = app.window("main");
        if (!main) return shell::fail("no main window");
        Steps* steps = &Steps::kept_by(app, failure);
        const AppWindowSteps w{{&app, steps}};
        steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null", nullptr));
        steps->add("open settings", w.call("open_settings_window", R"({"section":"about"})"));
        steps->add("settings page",
                   w.wait_in("settings",
                           "document.querySelector('[data-section]')?.dataset.section ?? null",
                           &seen["settings section"]));
        steps->add("settings address", w.wait_in("settings", "location.pathname + location.search",
                                                &seen["settings address"]));
        steps->add("settings version",
                   w.wait_in("settings", "document.body.innerText.includes('Version') ? true : null",
                           nullptr));
        steps->add("close settings", w.close("settings"));
        steps->add("settings gone", w.until_gone("settings"));

        steps->add("open event source",
                   w.call("open_event_source_window",
                        R"({"request":{"roomId":"!room:localhost","eventId":"$event \"1\""}})"));
        steps->add("event source request",
                   w.wait_in("event-source",
                           "window.__MessengerEventSource_initialRequest__ ? "
                           "JSON.stringify(window.__MessengerEventSource_initialRequest__) : null",
                           &seen["event source request"]));
        steps->add("event source page",
                   w.wait_in("event-source",
                           "document.querySelector('.event-source__event-id')?.textContent ?? null",
                           &seen["event source shown"]));
        steps->add("close event source", w.close("event-source"));
        steps->add("event source gone", w.until_gone("event-source"));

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
        steps->add("open HTML preview", [&app, steps, &actions](std::function<void()> next) {
          auto state = app.state<commands::AppState>();
          if (!state || !state->html_preview_documents) return steps->fail("no preview store");
          state->html_preview_documents->insert(
              1,
              "<meta name=\"referrer\" content=\"no-referrer\"><!doctype html><html><body "
              "style=\"font:15px sans-serif;margin:32px\"><h1>Release checklist</h1><ul>"
              "<li>Window state restored</li><li>Tray badge shows the unread count</li>"
              "<li>Previews open in their own windows</li></ul></body></html>");
          shell::WindowOptions options;
          options.label = "html-preview";
          options.url = shell::WindowUrl::app("pages/html-preview.html");
          options.title = "HTML Preview";
          options.inner_size = {960, 640};
          options.init_scripts = {
              "window.__MessengerHtmlPreview_actionToken__ = \"t0k\"; "
              "window.__MessengerHtmlPreview_initialPayload__ = {\"tabs\":[{\"tabId\":1,"
              "\"label\":\"checklist.html\",\"path\":\"/workspace/checklist.html\","
              "\"notice\":\"Scripts of this file run in the preview.\","
              "\"src\":\"html-preview://localhost/document/1\"}],\"activeTabId\":1,"
              "\"pinnable\":true,\"pinned\":false,\"pinLabel\":\"Keep on Top\","
              "\"unpinLabel\":\"Unpin Window\"};"};
          options.on_navigation = window_entry::html_preview_navigation_guard(
              "html-preview", [] { return std::optional<std::string>("t0k"); },
              [&actions](const window_entry::HtmlPreviewAction& a) { actions.push_back(a); });
          if (!app.build_window(std::move(options))) return steps->fail("window not built");
          next();
        });
        steps->add("HTML preview frame",
                   w.wait_in("html-preview",
                           "document.querySelector('iframe')?.getAttribute('src') ?? null",
                           &seen["HTML preview frame"]));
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
          app.scheduler().schedule(std::chrono::milliseconds(600), next);
        });
        steps->add("HTML preview picture", w.picture("html-preview", "html-preview.png"));
        steps->add("close HTML preview", w.close("html-preview"));
        steps->add("HTML preview gone", w.until_gone("html-preview"));
        steps->run();
        return {};
      },
      /*signed_in=*/false, std::chrono::seconds(60));

  EXPECT_EQ(code, 0) << failure;
  EXPECT_EQ(seen["settings section"], R"("about")");
  EXPECT_EQ(seen["settings address"], R"("/pages/settings.html?section=about")");
  EXPECT_EQ(seen["event source request"],
            R"("{\"roomId\":\"!room:localhost\",\"eventId\":\"$event \\\"1\\\"\",\"mergedEventIds\":[]}")");
  EXPECT_EQ(seen["event source shown"], R"("$event \"1\"")");
  EXPECT_EQ(seen["HTML preview frame"], R"("html-preview://localhost/document/1")");
  EXPECT_EQ(actions, std::vector<window_entry::HtmlPreviewAction>{window_entry::Activate{1}});
  EXPECT_EQ(seen["media preview text"], R"("Agenda\n1. Window state\n2. Tray badge\n3. Previews")");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// Draws a 96-pixel picture on a canvas of the main page and sets it as the account's avatar
// with `matrix_set_avatar`, once; gives true when the command answered, else its error.
constexpr const char* kUploadAvatar =
    "(window.__avatar = window.__avatar || (async () => {"
    " const c = document.createElement('canvas'); c.width = c.height = 96;"
    " const g = c.getContext('2d'); const fill = g.createLinearGradient(0, 0, 96, 96);"
    " fill.addColorStop(0, '#0a66cc'); fill.addColorStop(1, '#7c3aed');"
    " g.fillStyle = fill; g.fillRect(0, 0, 96, 96);"
    " g.fillStyle = '#fff'; g.beginPath(); g.arc(48, 38, 17, 0, 2 * Math.PI); g.fill();"
    " g.beginPath(); g.arc(48, 96, 34, Math.PI, 2 * Math.PI); g.fill();"
    " const blob = await new Promise((done) => c.toBlob(done, 'image/png'));"
    " const bytes = [...new Uint8Array(await blob.arrayBuffer())];"
    " await window.__TOVRA__.invoke('matrix_set_avatar',"
    " { avatar: { bytes, mimeType: 'image/png', filename: 'alice.png' } });"
    " return true; })().then((v) => { window.__avatarDone = v; },"
    " (e) => { window.__avatarDone = String(e && (e.message || e)); }),"
    " window.__avatarDone === undefined ? null : window.__avatarDone)";

// Signed in against the test homeserver, the settings window's account section shows the
// account with its picture, its organisation and its login devices as the homeserver knows
// them, with the application's own device marked as the current one.
TEST(SettingsWindow, ShowsTheSignedInAccountWithItsOrganisationAndLoginDevices) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto hs = testkit::Homeserver::start();
  ASSERT_TRUE(hs) << hs.error();
  // Registering signs one device in; the phone is a second one.
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));
  auto phone = (*hs)->login("@alice:localhost", "Alice's iPhone");
  ASSERT_TRUE(phone) << phone.error();
  auto root = std::filesystem::temp_directory_path() /
              ("tovra-settings-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", (*hs)->base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();
  std::string failure;
  std::map<std::string, std::string> seen;

  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const AppWindowSteps w{{&app, steps}};
        steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null", nullptr));
        // The start restores the account in the background; the window opens once it has.
        steps->add("signed in", w.signed_in());
        // A picture of her own, drawn by the page and uploaded as the front end does.
        steps->add("avatar", w.wait_in("main", kUploadAvatar, &seen["avatar upload"]));
        steps->add("open settings", w.call("open_settings_window", "{}"));
        steps->add("devices",
                   w.wait_in("settings",
                             "document.querySelectorAll('[data-device]').length === 3 ? "
                             "JSON.stringify([...document.querySelectorAll('[data-device]')].map("
                             "(d) => d.dataset.device + ' ' + d.querySelector('[data-icon]')"
                             ".dataset.icon + (d.textContent.includes('Current device') ? "
                             "' current' : ''))) : null",
                             &seen["devices"]));
        steps->add("organisation",
                   w.wait_in("settings",
                             "(() => { const s = document.querySelector('select[aria-label=\"Switch "
                             "organization\"]'); const t = s && s.options[s.selectedIndex]?.text; "
                             "return t && t !== 'Loading…' ? t : null; })()",
                             &seen["organisation"]));
        steps->add("account", w.wait_in("settings",
                                        "document.querySelector('[data-account]')?.textContent ?? null",
                                        &seen["account"]));
        // The profile card shows the picture the media store holds, not the initial.
        steps->add("profile picture",
                   w.wait_in("settings",
                             "(() => { const img = document.querySelector('button[aria-label="
                             "\"Change avatar\"] img'); return img && img.complete && "
                             "img.naturalWidth > 0 && img.closest('[data-avatar=\"image\"]') ? "
                             "img.naturalWidth : null; })()",
                             &seen["profile picture"]));
        steps->add("settings picture", w.picture("settings", "settings-window.png"));
        steps->add("close settings", w.close("settings"));
        steps->add("settings gone", w.until_gone("settings"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(60));

  EXPECT_EQ(code, 0) << failure;
  // The other device by its name; the application's own as the current one.
  EXPECT_NE(seen["devices"].find(phone->device_id + " phone"), std::string::npos) << seen["devices"];
  EXPECT_NE(seen["devices"].find(" monitor current"), std::string::npos) << seen["devices"];
  EXPECT_EQ(seen["avatar upload"], "true");
  EXPECT_EQ(seen["profile picture"], "96");
  EXPECT_EQ(seen["organisation"], R"("Main Organisation")");
  EXPECT_NE(seen["account"].find("Alice"), std::string::npos) << seen["account"];
  EXPECT_NE(seen["account"].find("Current"), std::string::npos) << seen["account"];
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// A meeting's minutes detail window for Alice, signed in at the minutes service stand-in that her
// homeserver's configuration names: it opens on its page with the meeting and her minutes
// identity, and the next meeting replaces its content in place.
TEST(MinutesDetailWindow, OpensSignedInOnTheMeetingAndTakesTheNextOneInPlace) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto service = testkit::MinutesService::start();
  ASSERT_TRUE(service) << service.error();
  testkit::HomeserverOptions options;
  options.minutes_ticket = [s = service->get()](std::string_view user, std::string_view body) {
    return s->issue_ticket(user, body);
  };
  options.app_config = R"({"wexel":{"minutes":{"base_url":")" + (*service)->base_url() + R"("}}})";
  auto hs = testkit::Homeserver::start(std::move(options));
  ASSERT_TRUE(hs) << hs.error();
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));
  (*service)->set_web_profile("@alice:localhost", "alice@example.org", "Alice");
  auto root = std::filesystem::temp_directory_path() /
              ("tovra-minutes-detail-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", (*hs)->base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();
  std::string failure;
  std::map<std::string, std::string> seen;
  const std::string shown =
      "(() => { const c = document.querySelector('[data-meeting]'); const s = "
      "document.querySelector('[role=status]'); return c && s ? c.dataset.meeting + ' | ' + "
      "s.textContent : null; })()";

  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const AppWindowSteps w{{&app, steps}};
        steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null", nullptr));
        steps->add("signed in", w.signed_in());
        steps->add("minutes session",
                   w.call("minutes_create_native_session",
                          R"({"workspaceId":"ws-1","workspacePlatform":"wexel"})"));
        steps->add("open detail",
                   w.call("open_minutes_detail_window", R"({"request":{"meetingId":"m-1"}})"));
        steps->add("detail shown", w.wait_in("minutes-detail", shown, &seen["first"]));
        steps->add("detail address", w.wait_in("minutes-detail", "location.pathname", &seen["address"]));
        steps->add("detail picture", w.picture("minutes-detail", "minutes-detail-window.png"));
        steps->add("mark page", w.wait_in("minutes-detail", "(window.__sameLoad = true)", nullptr));
        steps->add("next meeting",
                   w.call("open_minutes_detail_window", R"({"request":{"meetingId":"m-2"}})"));
        steps->add("next shown",
                   w.wait_in("minutes-detail",
                             "document.querySelector('[data-meeting=\"m-2\"]') ? "
                             "String(window.__sameLoad === true) : null",
                             &seen["same load"]));
        steps->add("close detail", w.close("minutes-detail"));
        steps->add("detail gone", w.until_gone("minutes-detail"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(60));

  EXPECT_EQ(code, 0) << failure;
  EXPECT_EQ(seen["first"], R"("m-1 | Read-only session ready")");
  EXPECT_EQ(seen["address"], R"("/pages/minutes-detail.html")");
  EXPECT_EQ(seen["same load"], R"("true")");
  EXPECT_EQ((*service)->web_sessions_redeemed(), 2u);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

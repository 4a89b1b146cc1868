// The built application on a real display, signed in against the test homeserver: the settings
// window's account section.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "support/gui_entry.hpp"
#include "app_window_steps.hpp"
#include "support/gui_steps.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::testing {
namespace {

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
  auto signed_in_root = root_with_alice_signed_in("tovra-settings-gui", (*hs)->base_url());
  ASSERT_TRUE(signed_in_root) << signed_in_root.error();
  const std::filesystem::path root = *signed_in_root;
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

}  // namespace
}  // namespace app::testing

// The built application on a real display, importing a recording pen's files as a new user
// would, with real clicks: BlueZ and NetworkManager mocked on one private system bus (the pen and
// its simulator behind the pen's UART service; a Wi-Fi device on the home network with the pen's
// hotspot in range), the pen's file server on loopback, and the minutes service stand-in. Alice
// opens the Minutes window from the rail, opens the pen sync dialog, finds the pen, which lists
// its files at once, selects the new ones and syncs them: the dialog shows the transfer's progress
// while the pen holds the first file half sent, the files come down, are converted and the
// computer is back on its home network; she creates the listening notes, which appear in the
// window's list. With TOVRA_SCREENSHOT_DIR set, the dialog's pictures are written there.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/minutes/recorder_sync/wifi.hpp"
#include "app/settings/settings.hpp"
#include "client/testing/recording_sink.hpp"
#include "gtk/gtk_test_support.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/bluez_mock.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/minutes_service.hpp"
#include "testkit/network_manager.hpp"
#include "testkit/pen_hotspot.hpp"
#include "testkit/pen_simulator.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using base::json::Value;

constexpr const char* kPenAddress = "AA:BB:CC:DD:EE:01";
constexpr const char* kLongFile = "0:/REC/20261228-0930.opus";
constexpr const char* kShortFile = "0:/REC/20261228-1415.opus";
constexpr const char* kDialog = "[role=\"dialog\"]";

// The centre of the first enabled, visible button under `scope` whose text holds `text`.
std::string button(std::string_view scope, std::string_view text) {
  return "(() => { for (const b of document.querySelectorAll(" + js_string(std::string(scope) + " button") +
         ")) { if (b.disabled || !b.textContent.includes(" + js_string(text) +
         ")) continue; const r = b.getBoundingClientRect(); if (r.width > 0 && r.height > 0)"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); } return null; })()";
}

// The dialog's text, once it holds `text`.
std::string dialog_text_with(std::string_view text) {
  return "(() => { const d = document.querySelector('[role=\"dialog\"]'); return d && d.textContent.includes(" +
         js_string(text) + ") ? d.textContent : null; })()";
}

// What the test does to the windows, one step each, on the application `app`.
struct PageSteps {
  shell::App* app;
  Steps* steps;
  shell::testing::X11Input* input;

  // Waits until `script`, evaluated in the window `label`, gives a value.
  Steps::Step wait(std::string label, std::string script, std::string* out = nullptr) const {
    return [app = app, steps = steps, label, script, out](std::function<void()> next) {
      poll_until(
          *app, [app, label] { return app->window(label) != nullptr; },
          [app, steps, label, script, out, next](bool there) {
            if (!there) return steps->fail("no window " + label);
            shell::testing::poll_global(
                *app, app->window(label), script,
                [app, steps, label, out, next](std::string r) {
                  if (r == "timeout") {
                    // What the window showed when the wait gave up, for whoever reads the failure.
                    auto window = app->window(label);
                    if (!window) return steps->fail("timed out");
                    return window->snapshot_png([steps](shell::Result<shell::Bytes> png) {
                      if (png) write_screenshot("pen-sync-failure.png", *png);
                      steps->fail("timed out");
                    });
                  }
                  if (out) *out = r;
                  next();
                },
                900);
          });
    };
  }
  // Waits for the point `script` gives in the window `label` and clicks there.
  Steps::Step click(std::string label, std::string script) const {
    return [this_ = *this, label, script](std::function<void()> next) {
      std::shared_ptr<std::string> point = std::make_shared<std::string>();
      this_.wait(label, script, point.get())([this_, label, point, next] {
        auto window = this_.app->window(label);
        if (!window) return this_.steps->fail("no window " + label);
        (void)window->focus();
        click_at(*window, *this_.input, *point);
        next();
      });
    };
  }
  Steps::Step picture(std::string label, const char* file) const {
    return [app = app, steps = steps, label, file](std::function<void()> next) {
      auto window = app->window(label);
      if (!window) return steps->fail("no window " + label);
      window->snapshot_png([next, file](shell::Result<shell::Bytes> png) {
        if (png) write_screenshot(file, *png);
        next();
      });
    };
  }
};

bool can_run(const char* command) {
  return std::system((std::string(command) + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(PenSyncDialog, ANewUserImportsThePensRecordingsIntoListeningNotesWithClicks) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  if (!can_run("command -v dbus-daemon")) GTEST_SKIP() << "needs dbus-daemon for the private system bus";
  if (!can_run("/usr/bin/python3 -c 'import dbusmock'")) GTEST_SKIP() << "needs python3-dbusmock";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";

  // The pen, its stored files and its hotspot's file server; the first file stops half sent
  // until the dialog has shown its progress.
  auto bluez = testkit::BluezMock::start();
  ASSERT_TRUE(bluez) << bluez.error();
  (*bluez)->use_as_system_bus();
  ASSERT_TRUE((*bluez)->add_pen({kPenAddress, "Vemra P1 20260001", true, {}, {}, true, true}));
  auto pen = testkit::PenSimulator::start(**bluez, kPenAddress);
  ASSERT_TRUE(pen) << pen.error();
  testkit::PenHotspotServer files;
  const auto long_file = testkit::encode_pen_opus(testkit::pen_test_signal(150.0), 64'000);
  ASSERT_GT(long_file.size(), 1'100'000u) << "the transfer reports its progress every 512 KiB";
  files.add_file(kLongFile, long_file, 150'000);
  files.add_file(kShortFile, testkit::encode_pen_opus(testkit::pen_test_signal(4.0)), 4'000);
  files.set_fault(kLongFile, testkit::HotspotFault::pause(600'000));
  (*pen)->serve_files(&files);

  // The computer's Wi-Fi: on its home network, with the pen's hotspot in range.
  auto nm = testkit::NetworkManagerMock::start_on((*bluez)->bus_address());
  ASSERT_TRUE(nm) << nm.error();
  const auto device = (*nm)->add_wifi_device("wlan0");
  const auto home = (*nm)->add_access_point(device, "home_ap", "Home Net");
  (*nm)->add_access_point(device, "pen_ap", "AP_20260001");
  (*nm)->connect(device, (*nm)->add_saved_network(device, "home", "Home Net"), home);

  testkit::MinutesService::Options minutes_options;
  minutes_options.feature_flags = R"({"liveSummary":true,"recording-pen-sync":true})";
  auto service = testkit::MinutesService::start(minutes_options);
  ASSERT_TRUE(service) << service.error();
  (*service)->set_analysis(1);
  testkit::HomeserverOptions options;
  options.minutes_ticket = [s = service->get()](std::string_view user, std::string_view body) {
    return s->issue_ticket(user, body);
  };
  options.app_config = R"({"tovra":{"allowed_organization_ids":["org-main"],"minutes":{"base_url":")" +
                       (*service)->base_url() +
                       R"("}},"workspaces":{"tovra_provider":{"id":"tovra-bridge","name":"Tovra"}}})";
  auto hs = testkit::Homeserver::start(std::move(options));
  ASSERT_TRUE(hs) << hs.error();
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));
  (*hs)->bridge_service().set_provider("tovra-bridge");
  (*hs)->bridge_service().add_listed_workspace(Value::object({{"id", "ws-1"}, {"name", "Product"}}));

  auto root = std::filesystem::temp_directory_path() / ("tovra-pen-sync-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", (*hs)->base_url(), "alice", "pw-a",
                                   std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  std::string failure, listed, transferring, downloaded, created, rows, progress;
  const std::string minutes = "minutes";
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        // Where this computer reaches the pen's file server.
        auto store = settings::open_store(app);
        if (!store) return shell::fail("no settings store");
        std::string endpoint;
        base::json::write_string(endpoint, files.endpoint());
        if (auto set = (*store)->set("penTcpEndpoint", endpoint); !set) return std::unexpected(set.error());

        auto owned = std::make_shared<Steps>(app, failure);
        app.manage(owned);
        Steps* steps = owned.get();
        const PageSteps s{&app, steps, input.get()};
        steps->add("main page", s.wait("main", centre_of_text("nav", "Listening note")));
        steps->add("open the minutes window", s.click("main", centre_of_text("nav", "Listening note")));
        steps->add("pen sync entry", s.click(minutes, button("body", "Sync recorder pen")));
        // The page's record of the transfer's progress events, as the dialog receives them.
        steps->add("progress listener",
                   s.wait(minutes,
                          "(window.__penProgress || (window.__penProgress = [], window.__TOVRA__.listen("
                          "'minutes-recorder-sync-progress', (e) => window.__penProgress.push(e.payload))), true)"));
        steps->add("find the pen", s.click(minutes, button(kDialog, "Find recorder pens")));
        steps->add("file list", s.wait(minutes, dialog_text_with("20261228-1415"), &listed));
        steps->add("select the new files", s.click(minutes, button(kDialog, "Select all new")));
        steps->add("two chosen", s.wait(minutes, button(kDialog, "Sync 2")));
        steps->add("file list picture", s.picture(minutes, "minutes-recorder-sync-files.png"));
        steps->add("sync", s.click(minutes, button(kDialog, "Sync 2")));
        // Once the bar has drawn what it says: its width follows in a transition.
        steps->add("transferring",
                   s.wait(minutes,
                          "(() => { const d = document.querySelector('[role=\"dialog\"]'); const t = d && "
                          "d.textContent; const bar = d && d.querySelector('[role=progressbar]'); const done = bar && "
                          "Number(bar.getAttribute('aria-valuenow')); const fill = bar && bar.firstElementChild; "
                          "return t && t.includes('Transferring') && done > 0 && fill && "
                          "Math.abs(fill.offsetWidth - bar.clientWidth * done / 100) <= 2 ? t : null; })()",
                          &transferring));
        steps->add("transfer picture", s.picture(minutes, "minutes-recorder-sync.png"));
        steps->add("the pen sends the rest", [&files](std::function<void()> next) {
          files.resume_transfers();
          next();
        });
        steps->add("downloaded", s.wait(minutes, dialog_text_with("The recordings are on this computer"), &downloaded));
        steps->add("progress seen", s.wait(minutes, "JSON.stringify(window.__penProgress)", &progress));
        steps->add("create the notes", s.click(minutes, button(kDialog, "Create listening notes")));
        // The stand-in analyses a file over a read of its draft: the dialog may ask again.
        steps->add("created", [s, &created](std::function<void()> next) {
          const std::string look = "(() => { const done = " + dialog_text_with("Created 2 note(s)") +
                                   "; if (done) return 'created:' + done; const again = " +
                                   button(kDialog, "Check transcription progress") +
                                   "; return again ? 'again:' + again : null; })()";
          auto ask = std::make_shared<std::function<void(int)>>();
          *ask = [s, &created, next, ask, look](int left) {
            auto window = s.app->window("minutes");
            if (!window || left == 0) return s.steps->fail("the notes were not created");
            shell::testing::poll_global(
                *s.app, window, look,
                [s, &created, next, ask, window, left](std::string r) {
                  auto v = base::json::parse(r);
                  const std::string text = v && v->as_string() ? *v->as_string() : r;
                  if (text.starts_with("created:")) {
                    created = text;
                    return next();
                  }
                  if (text.starts_with("again:")) click_at(*window, *s.input, js_string(text.substr(6)));
                  s.app->scheduler().schedule(std::chrono::milliseconds(300), [ask, left] { (*ask)(left - 1); });
                },
                600);
          };
          (*ask)(100);
        });
        steps->add("close", s.click(minutes, button(kDialog, "Close")));
        steps->add("listed",
                   s.wait(minutes,
                          "(() => { const t = [...document.querySelectorAll('.minutes-row__title')]"
                          ".map((b) => b.textContent); return t.length >= 2 ? JSON.stringify(t) : null; })()",
                          &rows));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(180));

  EXPECT_EQ(code, 0) << failure;
  EXPECT_NE(listed.find("20261228-0930"), std::string::npos) << listed;
  EXPECT_NE(listed.find("SN 20260001"), std::string::npos) << listed;
  EXPECT_NE(transferring.find("20261228-0930"), std::string::npos) << transferring;
  EXPECT_NE(downloaded.find("WAV ready (2:30)"), std::string::npos) << downloaded;
  EXPECT_NE(downloaded.find("WAV ready (0:04)"), std::string::npos) << downloaded;
  // The transfer's progress reached the page: part of the long file, then all of it.
  const auto text = base::json::parse(progress);
  const auto events = text && text->as_string() ? base::json::parse(*text->as_string()) : text;
  std::vector<std::uint64_t> long_file_progress;
  if (events && events->as_array()) {
    for (const auto& e : *events->as_array()) {
      const auto* path = e.find("devicePath");
      const auto* bytes = e.find("downloadedBytes");
      if (path && path->as_string() && *path->as_string() == kLongFile && bytes && bytes->as_u64()) {
        long_file_progress.push_back(*bytes->as_u64());
      }
    }
  }
  ASSERT_GE(long_file_progress.size(), 2u) << progress;
  EXPECT_LT(long_file_progress.front(), long_file.size());
  EXPECT_EQ(long_file_progress.back(), long_file.size());
  EXPECT_NE(rows.find("20261228-0930"), std::string::npos) << rows;
  EXPECT_NE(rows.find("20261228-1415"), std::string::npos) << rows;
  ASSERT_EQ((*service)->drafts().size(), 1u);
  EXPECT_EQ((*service)->drafts()[0].files.size(), 2u);
  // Back on the home network.
  auto wifi = minutes::recorder_sync::network_manager_wifi((*bluez)->bus_address());
  auto wlan = wifi->wifi_device();
  ASSERT_TRUE(wlan) << wlan.error().message;
  EXPECT_EQ(wifi->current_network(*wlan).ssid, "Home Net");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

// The built application on a real display, importing a recording pen's files as a new user
// would, with real clicks: BlueZ and NetworkManager mocked on one private system bus (the pen and
// its simulator behind the pen's UART service; a Wi-Fi device on the home network with the pen's
// hotspot in range), the pen's file server on loopback, and the minutes service stand-in. Alice
// opens the Minutes window from the rail, opens the pen sync dialog, finds the pen, which lists
// its files at once, selects the new ones and syncs them: the dialog shows the transfer's progress
// while the pen holds the first file half sent, the files come down, are converted and the
// computer is back on its home network; she creates the listening notes, which appear in the
// window's list. A sync she cancels while the file is half sent says so and is taken up from there
// by the next one. With TOVRA_SCREENSHOT_DIR set, the dialog's pictures are written there.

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

#include "minutes/recorder_sync/wifi.hpp"
#include "app/settings/settings.hpp"
#include "client/testing/recording_sink.hpp"
// The window tests' shared steps bring the GTK suppressions into this executable.
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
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
constexpr const char* kMinutes = "minutes";
// Tries of a wait that outlasts a network restore (up to 15 s on its own) and a conversion: 90 s.
constexpr int kLongWait = 1800;

// The centre of the first enabled, visible button under `scope` whose text holds `text`.
std::string button(std::string_view scope, std::string_view text) {
  return "(() => { for (const b of document.querySelectorAll(" +
         js_string(std::string(scope) + " button") +
         ")) { if (b.disabled || !b.textContent.includes(" + js_string(text) +
         ")) continue; const r = b.getBoundingClientRect(); if (r.width > 0 && r.height > 0)"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); } return "
         "null; })()";
}

// True once `point` (a button's centre) gives nothing: the button is gone or disabled.
std::string gone(const std::string& point) {
  return "((" + point + ") === null ? true : null)";
}

// The dialog's text, once it holds `text`.
std::string dialog_text_with(std::string_view text) {
  return "(() => { const d = document.querySelector('[role=\"dialog\"]'); return d && "
         "d.textContent.includes(" +
         js_string(text) + ") ? d.textContent : null; })()";
}

// Marks the errors the dialog shows before a click, so that only a new one counts after it.
const std::string kMarkShownErrors =
    "(document.querySelectorAll('[role=\"dialog\"] [role=alert]').forEach((a) => "
    "{ a.dataset.before = '1'; }), true)";

// After a click on "Sync 2": true once the sync runs, or the dialog's text once it shows a new
// error (the file list and its button come back with it).
const std::string kSyncStartedOrRefused =
    "(() => { const d = document.querySelector('[role=\"dialog\"]'); const alert = d && "
    "d.querySelector('[role=alert]:not([data-before])'); if (alert) return 'refused: ' + "
    "d.textContent; return (" +
    button(kDialog, "Sync 2") + ") === null ? true : null; })()";

bool can_run(const char* command) {
  return std::system((std::string(command) + " >/dev/null 2>&1").c_str()) == 0;
}

// The pen, its files and the machine around it, up before the application starts; the first file
// stops half sent until the test lets the pen go on.
class PenSyncTest : public ::testing::Test {
 protected:
  // One system bus for the whole suite: the application's GLib keeps its system bus connection
  // for the life of the process, and ends the process when that bus goes away.
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) {
      skipped_ = "needs a display";
    } else if (!can_run("command -v dbus-daemon")) {
      skipped_ = "needs dbus-daemon for the private system bus";
    } else if (!can_run("/usr/bin/python3 -c 'import dbusmock'")) {
      skipped_ = "needs python3-dbusmock";
    }
    if (!skipped_.empty()) return;
    auto bluez = testkit::BluezMock::start();
    if (!bluez) return void(broken_ = bluez.error());
    bluez_ = std::move(*bluez);
    bluez_->use_as_system_bus();
    if (!bluez_->add_pen({kPenAddress, "Vemra P1 20260001", true, {}, {}, true, true})) {
      return void(broken_ = "the BlueZ mock refused the pen");
    }
    // The computer's Wi-Fi: on its home network, with the pen's hotspot in range.
    auto nm = testkit::NetworkManagerMock::start_on(bluez_->bus_address());
    if (!nm) return void(broken_ = nm.error());
    nm_ = std::move(*nm);
    wlan_ = nm_->add_wifi_device("wlan0");
    home_ap_ = nm_->add_access_point(wlan_, "home_ap", "Home Net");
    nm_->add_access_point(wlan_, "pen_ap", "AP_20260001");
    home_ = nm_->add_saved_network(wlan_, "home", "Home Net");
    nm_->connect(wlan_, home_, home_ap_);
  }
  static void TearDownTestSuite() {
    nm_.reset();
    bluez_.reset();
  }

  void SetUp() override {
    if (!skipped_.empty()) GTEST_SKIP() << skipped_;
    ASSERT_TRUE(broken_.empty()) << broken_;
    ASSERT_TRUE(bluez_ && nm_);
    input_ = shell::testing::X11Input::open();
    ASSERT_TRUE(input_) << "the display has no XTEST";

    auto pen = testkit::PenSimulator::start(*bluez_, kPenAddress);
    ASSERT_TRUE(pen) << pen.error();
    pen_ = std::move(*pen);
    // The hotspot gone, the computer's Wi-Fi goes back to the saved home network on its own.
    pen_->on_hotspot_closed([] { nm_->connect(wlan_, home_, home_ap_); });
    long_file_ = testkit::encode_pen_opus(testkit::pen_test_signal(150.0), 64'000);
    ASSERT_GT(long_file_.size(), 1'100'000u) << "the transfer reports its progress every 512 KiB";
    files_.add_file(kLongFile, long_file_, 150'000);
    files_.add_file(kShortFile, testkit::encode_pen_opus(testkit::pen_test_signal(4.0)), 4'000);
    files_.set_fault(kLongFile, testkit::HotspotFault::pause(600'000));
    pen_->serve_files(&files_);

    testkit::MinutesService::Options minutes_options;
    minutes_options.feature_flags = R"({"liveSummary":true,"recording-pen-sync":true})";
    auto service = testkit::MinutesService::start(minutes_options);
    ASSERT_TRUE(service) << service.error();
    service_ = std::move(*service);
    service_->set_analysis(1);
    testkit::HomeserverOptions options;
    options.minutes_ticket = [s = service_.get()](std::string_view user, std::string_view body) {
      return s->issue_ticket(user, body);
    };
    options.app_config =
        R"({"tovra":{"allowed_organization_ids":["org-main"],"minutes":{"base_url":")" +
        service_->base_url() +
        R"("}},"workspaces":{"tovra_provider":{"id":"tovra-bridge","name":"Tovra"}}})";
    auto hs = testkit::Homeserver::start(std::move(options));
    ASSERT_TRUE(hs) << hs.error();
    hs_ = std::move(*hs);
    ASSERT_TRUE(hs_->register_user("alice", "pw-a", "Alice"));
    hs_->bridge_service().set_provider("tovra-bridge");
    hs_->bridge_service().add_listed_workspace(
        Value::object({{"id", "ws-1"}, {"name", "Product"}}));

    // A folder of each test's own: the process keeps one settings store for each path.
    root_ = std::filesystem::temp_directory_path() /
            ("tovra-pen-sync-gui-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    auto signed_in =
        sign_in_account(root_ / "data" / "tamsi.messenger", hs_->base_url(), "alice", "pw-a",
                        std::make_shared<matrix_core::testing::RecordingSink>());
    ASSERT_TRUE(signed_in) << signed_in.error();
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }

  // Runs the application with the pen's file server as its setting, through the steps `add`
  // adds after these: the Minutes window opened from the rail, the pen sync dialog from its
  // header, the pen found and its files listed and chosen. The application's exit code.
  int run(std::function<void(const WindowSteps&)> add) {
    return run_gui_entry(
        root_,
        [&](shell::App& app) -> shell::Result<void> {
          auto store = settings::open_store(app);
          if (!store) return shell::fail("no settings store");
          std::string endpoint;
          base::json::write_string(endpoint, files_.endpoint());
          if (auto set = (*store)->set("PEN_TCP_ENDPOINT", endpoint); !set)
            return std::unexpected(set.error());

          auto owned = std::make_shared<Steps>(app, failure_);
          app.manage(owned);
          const WindowSteps s{&app, owned.get(), input_.get()};
          Steps& steps = *owned;
          steps.add("main page", s.wait_in("main", centre_of_text("nav", "Listening note")));
          steps.add("open the minutes window",
                    s.click("main", centre_of_text("nav", "Listening note")));
          steps.add("minutes window", s.until_window(kMinutes));
          steps.add("pen sync entry", s.click(kMinutes, button("body", "Sync recorder pen")));
          // The page's record of the transfer's progress events, as the dialog receives them.
          steps.add(
              "progress listener",
              s.wait_in(
                  kMinutes,
                  "(window.__penProgress || (window.__penProgress = [], window.__TOVRA__.listen("
                  "'minutes-recorder-sync-progress', (e) => "
                  "window.__penProgress.push(e.payload))), true)"));
          // A click lost on a loaded display is made again; each button below is disabled or gone once
          // its click took.
          steps.add("find the pen", s.click_until(kMinutes, button(kDialog, "Find recorder pens"),
                                                  gone(button(kDialog, "Find recorder pens"))));
          steps.add("file list", s.wait_in(kMinutes, dialog_text_with("20261228-1415"), &listed_));
          steps.add("select the new files",
                    s.click_until(kMinutes, button(kDialog, "Select all new"),
                                  button(kDialog, "Sync 2")));
          steps.add("two chosen", s.wait_in(kMinutes, button(kDialog, "Sync 2")));
          add(s);
          steps.run();
          return {};
        },
        /*signed_in=*/true, std::chrono::seconds(180));
  }

  // Clicks "Sync 2" until the sync runs; a sync refused at once fails the step with the dialog's
  // text, which tells why.
  static void add_sync(const WindowSteps& s, const std::string& name) {
    auto outcome = std::make_shared<std::string>();
    s.steps->add(name + " marks the errors shown", s.wait_in(kMinutes, kMarkShownErrors));
    s.steps->add(name, s.click_until(kMinutes, button(kDialog, "Sync 2"), kSyncStartedOrRefused));
    s.steps->add(name + " started", s.wait_in(kMinutes, kSyncStartedOrRefused, outcome.get()));
    s.steps->add(name + " runs", [s, outcome](std::function<void()> next) {
      if (outcome->find("refused: ") != std::string::npos) return s.steps->fail(*outcome);
      next();
    });
  }

  // The computer's current Wi-Fi network.
  std::string current_ssid() const {
    auto wifi = minutes::recorder_sync::network_manager_wifi(bluez_->bus_address());
    auto wlan = wifi->wifi_device();
    return wlan ? wifi->current_network(*wlan).ssid : wlan.error().message;
  }

  static inline std::string skipped_, broken_;
  static inline std::unique_ptr<testkit::BluezMock> bluez_;
  static inline std::unique_ptr<testkit::NetworkManagerMock> nm_;
  static inline std::string wlan_, home_ap_, home_;
  std::unique_ptr<shell::testing::X11Input> input_;
  // The pen hands transfer requests to its file server: the server goes last.
  testkit::PenHotspotServer files_;
  std::unique_ptr<testkit::PenSimulator> pen_;
  std::vector<std::uint8_t> long_file_;
  std::unique_ptr<testkit::MinutesService> service_;
  std::unique_ptr<testkit::Homeserver> hs_;
  std::filesystem::path root_;
  std::string failure_, listed_;
};

// Once the bar has drawn what it says (its width follows in a transition): the dialog's text.
const std::string kTransferShown =
    "(() => { const d = document.querySelector('[role=\"dialog\"]'); const t = d && "
    "d.textContent; const bar = d && d.querySelector('[role=progressbar]'); const done = bar && "
    "Number(bar.getAttribute('aria-valuenow')); const fill = bar && bar.firstElementChild; "
    "return t && t.includes('Transferring') && done > 0 && fill && "
    "Math.abs(fill.offsetWidth - bar.clientWidth * done / 100) <= 2 ? t : null; })()";

TEST_F(PenSyncTest, ANewUserImportsThePensRecordingsIntoListeningNotesWithClicks) {
  std::string transferring, downloaded, created, rows, progress;
  int code = run([&](const WindowSteps& s) {
    Steps& steps = *s.steps;
    steps.add("file list picture", s.picture(kMinutes, "minutes-recorder-sync-files.png"));
    add_sync(s, "sync");
    steps.add("transferring", s.wait_in(kMinutes, kTransferShown, &transferring, kLongWait));
    steps.add("transfer picture", s.picture(kMinutes, "minutes-recorder-sync.png"));
    steps.add("the pen sends the rest", [this](std::function<void()> next) {
      files_.resume_transfers();
      next();
    });
    steps.add("downloaded",
              s.wait_in(kMinutes, dialog_text_with("The recordings are on this computer"),
                        &downloaded, kLongWait));
    steps.add("progress seen",
              s.wait_in(kMinutes, "JSON.stringify(window.__penProgress)", &progress));
    steps.add("create the notes", s.click(kMinutes, button(kDialog, "Create listening notes")));
    // The stand-in analyses a file over a read of its draft: the dialog may ask again.
    steps.add("created", [s, &created](std::function<void()> next) {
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
              const std::string text = v && v->as_string() ? v->as_string()->str() : r;
              if (text.starts_with("created:")) {
                created = text;
                return next();
              }
              if (text.starts_with("again:"))
                click_at(*window, *s.input, js_string(text.substr(6)));
              s.app->scheduler().schedule(std::chrono::milliseconds(300),
                                          [ask, left] { (*ask)(left - 1); });
            },
            600);
      };
      (*ask)(100);
    });
    steps.add("close", s.click(kMinutes, button(kDialog, "Close")));
    steps.add(
        "listed",
        s.wait_in(
            kMinutes,
            "(() => { const t = [...document.querySelectorAll('.minutes-row__title')]"
            ".map((b) => b.textContent); return t.length >= 2 ? JSON.stringify(t) : null; })()",
            &rows));
  });

  EXPECT_EQ(code, 0) << failure_;
  EXPECT_NE(listed_.find("20261228-0930"), std::string::npos) << listed_;
  EXPECT_NE(listed_.find("SN 20260001"), std::string::npos) << listed_;
  EXPECT_NE(transferring.find("20261228-0930"), std::string::npos) << transferring;
  EXPECT_NE(downloaded.find("WAV ready (2:30)"), std::string::npos) << downloaded;
  EXPECT_NE(downloaded.find("WAV ready (0:04)"), std::string::npos) << downloaded;
  // The transfer's progress reached the page: part of the long file, then more of it, never the
  // held-back tail of 15 bytes (stored without an event).
  const auto text = base::json::parse(progress);
  const auto events = text && text->as_string() ? base::json::parse(*text->as_string()) : text;
  std::vector<std::uint64_t> long_file_progress;
  if (events && events->as_array()) {
    for (const auto& e : *events->as_array()) {
      const auto* path = e.find("devicePath");
      const auto* bytes = e.find("downloadedBytes");
      if (path && path->as_string() && *path->as_string() == kLongFile && bytes &&
          bytes->as_u64()) {
        long_file_progress.push_back(*bytes->as_u64());
      }
    }
  }
  ASSERT_GE(long_file_progress.size(), 2u) << progress;
  EXPECT_LT(long_file_progress.front(), long_file_progress.back());
  EXPECT_LE(long_file_progress.back(), long_file_.size() - 15);
  EXPECT_NE(rows.find("20261228-0930"), std::string::npos) << rows;
  EXPECT_NE(rows.find("20261228-1415"), std::string::npos) << rows;
  ASSERT_EQ(service_->drafts().size(), 1u);
  EXPECT_EQ(service_->drafts()[0].files.size(), 2u);
  // Back on the home network.
  EXPECT_EQ(current_ssid(), "Home Net");
}

// Cancelled while the pen holds the first file half sent: the dialog says so (not that the
// transfer timed out), the computer is back on its home network, and the next sync is a batch of
// its own that fetches the file whole; the cancelled batch stays listed as it ended.
TEST_F(PenSyncTest, ASyncCancelledMidFileEndsWithTheHintAndTheNextSyncFetchesItAgain) {
  std::string cancelled, downloaded, unfinished;
  std::vector<testkit::HotspotRequest> before_resume;
  std::string ssid_after_cancel;
  int code = run([&](const WindowSteps& s) {
    Steps& steps = *s.steps;
    add_sync(s, "sync");
    steps.add("transferring", s.wait_in(kMinutes, kTransferShown, nullptr, kLongWait));
    steps.add("cancel", s.click_until(kMinutes, button(kDialog, "Cancel sync"),
                                      gone(button(kDialog, "Cancel sync"))));
    steps.add(
        "cancelled",
        s.wait_in(kMinutes, dialog_text_with("Files already downloaded resume on the next sync."),
                  &cancelled, kLongWait));
    steps.add("back home", [this, &ssid_after_cancel, &before_resume](std::function<void()> next) {
      ssid_after_cancel = current_ssid();
      before_resume = files_.requests();
      files_.resume_transfers();
      next();
    });
    // The cancelled sync stays on its screen until the dialog is closed; opened again, the
    // dialog finds the pen and lists its files afresh.
    steps.add("close", s.click_until(kMinutes, button(kDialog, "Close"), gone(button(kDialog, "Close"))));
    steps.add("pen sync entry again", s.click_until(kMinutes, button("body", "Sync recorder pen"),
                                                    button(kDialog, "Find recorder pens")));
    steps.add("find the pen again", s.click_until(kMinutes, button(kDialog, "Find recorder pens"),
                                                  gone(button(kDialog, "Find recorder pens"))));
    steps.add("file list again", s.wait_in(kMinutes, dialog_text_with("20261228-1415")));
    steps.add("select the new files again",
              s.click_until(kMinutes, button(kDialog, "Select all new"), button(kDialog, "Sync 2")));
    add_sync(s, "sync again");
    steps.add("downloaded",
              s.wait_in(kMinutes, dialog_text_with("The recordings are on this computer"),
                        &downloaded, kLongWait));
    // The cancelled batch and the new one.
    steps.add("unfinished",
              s.wait_in(kMinutes,
                        "(window.__pending === undefined && (window.__pending = null, "
                        "window.__TOVRA__.invoke('minutes_recorder_sync_pending', {}).then((b) => "
                        "{ window.__pending = JSON.stringify(b.map((x) => x.status)); })), "
                        "window.__pending)",
                        &unfinished));
  });

  EXPECT_EQ(code, 0) << failure_;
  EXPECT_NE(cancelled.find("Sync cancelled."), std::string::npos) << cancelled;
  EXPECT_EQ(cancelled.find("timed out"), std::string::npos) << cancelled;
  EXPECT_EQ(ssid_after_cancel, "Home Net");
  EXPECT_NE(downloaded.find("WAV ready (2:30)"), std::string::npos) << downloaded;
  EXPECT_NE(downloaded.find("WAV ready (0:04)"), std::string::npos) << downloaded;
  // The second sync asked for the long file from its start, not from where the first stopped.
  const auto requests = files_.requests();
  std::vector<std::pair<std::uint8_t, std::uint64_t>> long_file_requests;
  for (std::size_t i = before_resume.size(); i < requests.size(); ++i) {
    if (requests[i].path == kLongFile)
      long_file_requests.emplace_back(requests[i].command, requests[i].offset);
  }
  ASSERT_EQ(long_file_requests.size(), 1u);
  EXPECT_EQ(long_file_requests[0].first, 0x43) << "a request from the start";
  EXPECT_EQ(long_file_requests[0].second, 0u);
  EXPECT_EQ(current_ssid(), "Home Net");
  EXPECT_EQ(unfinished, R"("[\"failed\",\"ready\"]")");
}

}  // namespace
}  // namespace app::testing

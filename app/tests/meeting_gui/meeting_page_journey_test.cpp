// The built application's Meeting page on a real display, with the meeting service double over
// HTTPS, used as a person would: Alice opens Meeting from the rail and sees her past meetings as
// the service lists them (one with its minutes, one whose notes wait to be synced into a
// workspace, one whose import failed). She retries the failed import; the row shows it
// processing and then its minutes, read from the service's status. She opens one meeting's
// minutes, and the sync dialog of the one not synced, which has no room bound to a workspace to
// offer. The page is drawn in both themes and in Chinese.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "base/json/value.hpp"
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "meeting_fixtures.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

constexpr const char* kDone = "6f1c2a8e-3b4d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr const char* kUnsynced = "7a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d";
constexpr const char* kFailed = "8b3c4d5e-6f7a-4b9c-8d1e-2f3a4b5c6d7e";

testkit::MeetingService::FinishedMeeting finished(const char* id, const char* day, const char* state) {
  testkit::MeetingService::FinishedMeeting m;
  m.id = id;
  m.host_user_id = kMeetingAlice;
  m.host_display_name = "Alice";
  m.started_at = std::string(day) + "T09:00:00.000Z";
  m.ended_at = std::string(day) + "T09:45:00.000Z";
  m.participant_count = 3;
  m.minutes_state = state;
  return m;
}

void seed(testkit::MeetingService& meetings) {
  auto done = finished(kDone, "2026-12-28", "completed");
  done.minutes_title = "Launch review";
  done.minutes_overview = "Ship 1.8 on Friday; Bob writes the release notes.";
  meetings.add_finished_meeting(done);
  auto unsynced = finished(kUnsynced, "2026-12-21", "unavailable");
  unsynced.sync_eligible = true;
  meetings.add_finished_meeting(unsynced);
  auto failed = finished(kFailed, "2026-12-14", "failed");
  failed.retryable = true;
  meetings.add_finished_meeting(failed);
}

// The row of the meeting `id`, as a script expression.
std::string row(const char* id) {
  return "document.querySelector('li[data-meeting-id=\"" + std::string(id) + "\"]')";
}

// The centre of the enabled button labelled `label` in the row of `id`, or null.
std::string button_in_row(const char* id, std::string_view label) {
  return "(() => { const r = " + row(id) + "; if (!r) return null; for (const b of r.querySelectorAll('button')) {"
         " if (b.disabled || b.textContent.trim() !== " + js_string(label) + ") continue;"
         " const box = b.getBoundingClientRect(); if (box.width === 0) continue;"
         " return Math.round(box.x + box.width / 2) + ',' + Math.round(box.y + box.height / 2); }"
         " return null; })()";
}

// True once the row of `id` holds `text`.
std::string row_holds(const char* id, std::string_view text) {
  return "(" + row(id) + "?.textContent ?? '').includes(" + js_string(text) + ") ? true : null";
}

struct Texts {
  const char* meeting;
  const char* retry;
  const char* processing;
  const char* view;
  const char* sync;
  const char* sync_title;
  const char* no_rooms;
  const char* cancel;
};
constexpr Texts kEnglish{"Meeting",     "Retry",           "Processing",
                         "View now",    "Sync notes",      "Sync meeting notes",
                         "No rooms are available for syncing", "Cancel"};
constexpr Texts kChinese{"会议", "重试", "处理中", "立即查看", "同步纪要", "同步会议纪要", "没有可同步的群聊", "取消"};

// Signs Alice in (in `language` and the dark theme when asked), runs the application with the
// steps `add` gives, and checks it ended well.
void run_journey(const char* name, const char* language, bool dark,
                 const std::function<void(const WindowSteps&, Steps&, testkit::MeetingService&)>& add) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto services = start_meeting_services();
  ASSERT_TRUE(services) << services.error();
  testkit::MeetingService& meetings = *(*services)->meetings;
  testkit::Homeserver& hs = *(*services)->hs;
  ASSERT_TRUE(hs.register_user("alice", "pw-a", "Alice"));
  seed(meetings);
  auto made_root = signed_in_app_root(name, hs.base_url(), "alice", "pw-a", (*services)->ca.ca_cert_file());
  ASSERT_TRUE(made_root) << made_root.error();
  const std::filesystem::path root = *made_root;
  base::json::Value settings = base::json::Value::object({{"language", language}});
  if (dark) settings.set("theme", "dark");
  std::ofstream(root / "data" / "tamsi.messenger" / "app-settings.json") << settings.to_string();

  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        add(w, *steps, meetings);
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(150),
      [&](shell::AppConfig& config) { (*services)->trust_in(config); });
  EXPECT_EQ(code, 0) << failure;
  EXPECT_EQ(failure, "");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

// Opens the page and waits for the service's meetings.
void open_page(const WindowSteps& w, Steps& steps, const Texts& t) {
  steps.add("open Meeting", w.click_until("main", centre_of_button(t.meeting), row_holds(kDone, "Launch review")));
  steps.add("the minutes' overview shows", w.wait_in("main", row_holds(kDone, "Ship 1.8 on Friday")));
  steps.add("the failed import offers a retry", w.wait_in("main", button_in_row(kFailed, t.retry)));
  steps.add("the unsynced notes offer a sync", w.wait_in("main", button_in_row(kUnsynced, t.sync)));
}

TEST(MeetingPageJourney, PastMeetingsComeFromTheServiceAndARetriedImportShowsItsMinutes) {
  run_journey("meeting-page", "en", false, [](const WindowSteps& w, Steps& steps, testkit::MeetingService& meetings) {
    const Texts& t = kEnglish;
    open_page(w, steps, t);
    steps.add("page picture", w.picture("main", "meeting-page-window-light.png"));
    steps.add("retry the import", w.click_until("main", button_in_row(kFailed, t.retry),
                                                "(" + button_in_row(kFailed, t.retry) + ") ? null : true"));
    // The service says "pending" at the next status read and "completed" at the one after.
    steps.add("the minutes arrive", w.wait_in("main", button_in_row(kFailed, t.view), nullptr, 1200));
    steps.add("the service took the retry", [&meetings, &steps](std::function<void()> next) {
      for (const auto& m : meetings.finished_meetings()) {
        if (m.id == kFailed && m.minutes_state != "completed") return steps.fail("the import is " + m.minutes_state);
      }
      next();
    });
    steps.add("open the sync dialog", w.click_until("main", button_in_row(kUnsynced, t.sync),
                                                    centre_of_text("[role=\"dialog\"]", t.sync_title)));
    steps.add("no room to offer", w.wait_in("main", centre_of_text("[role=\"dialog\"]", t.no_rooms)));
    steps.add("sync dialog picture", w.picture("main", "meeting-sync-dialog-window-light.png"));
    steps.add("cancel", w.click_until("main", centre_of_button(t.cancel),
                                      "document.querySelector('[role=\"dialog\"]') ? null : true"));
    steps.add("view the minutes",
              w.click_until("main", button_in_row(kDone, t.view),
                            "location.hash.includes('/meeting/minutes/') && !document.querySelector("
                            "'li[data-meeting-id]') && document.body.innerText.includes('Bob writes the release"
                            " notes') ? true : null"));
    steps.add("minutes picture", w.picture("main", "meeting-minutes-window-light.png"));
    steps.add("nothing was synced", [&meetings, &steps](std::function<void()> next) {
      if (!meetings.synced_minutes().empty()) return steps.fail("a cancelled sync reached the service");
      next();
    });
  });
}

// The page and its sync dialog in the other theme and language.
void pictures(const WindowSteps& w, Steps& steps, const Texts& t, const std::string& suffix) {
  open_page(w, steps, t);
  steps.add("page picture", w.picture("main", "meeting-page-window-" + suffix + ".png"));
  steps.add("open the sync dialog", w.click_until("main", button_in_row(kUnsynced, t.sync),
                                                  centre_of_text("[role=\"dialog\"]", t.sync_title)));
  steps.add("no room to offer", w.wait_in("main", centre_of_text("[role=\"dialog\"]", t.no_rooms)));
  steps.add("sync dialog picture", w.picture("main", "meeting-sync-dialog-window-" + suffix + ".png"));
}

TEST(MeetingPageJourney, TheDarkPage) {
  run_journey("meeting-page-dark", "en", true, [](const WindowSteps& w, Steps& steps, testkit::MeetingService&) {
    pictures(w, steps, kEnglish, "dark");
  });
}

TEST(MeetingPageJourney, TheChinesePageLight) {
  run_journey("meeting-page-zh", "zh-CN", false, [](const WindowSteps& w, Steps& steps, testkit::MeetingService&) {
    pictures(w, steps, kChinese, "zh-light");
  });
}

TEST(MeetingPageJourney, TheChinesePageDark) {
  run_journey("meeting-page-zh-dark", "zh-CN", true, [](const WindowSteps& w, Steps& steps, testkit::MeetingService&) {
    pictures(w, steps, kChinese, "zh-dark");
  });
}

}  // namespace
}  // namespace app::testing

// The built application on a real display while the meeting service cannot be reached, used as a
// person would: Alice opens Meeting from the rail and presses "Start meeting". The meeting window
// shows the application's own page saying the service cannot be reached, with a retry, not the
// webview's error page. The service comes back, she presses Retry, and the service's meeting
// page loads in the window and creates her meeting.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/commands/core/meeting_state.hpp"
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

// The text of the application's own page for an unreachable service, null while it is not shown.
constexpr const char* kUnreachablePage =
    "document.getElementById('meeting-unreachable') ? document.body.innerText : null";
// The service's own page: its status line once it says something, null before.
constexpr const char* kServicePage =
    "(() => { const s = document.getElementById('status');"
    " return s && window.tovraMeeting && s.textContent ? location.origin + '|' + s.textContent"
    " : null; })()";

TEST(MeetingUnreachableJourney, TheWindowShowsItsOwnPageWithARetryThatLoadsTheMeetingOnceTheServiceIsBack) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto services = start_meeting_services();
  ASSERT_TRUE(services) << services.error();
  testkit::MeetingService& meetings = *(*services)->meetings;
  testkit::Homeserver& hs = *(*services)->hs;
  ASSERT_TRUE(hs.register_user("alice", "pw-a", "Alice"));

  auto made_root = signed_in_app_root("meeting-unreachable", hs.base_url(), "alice", "pw-a", (*services)->ca.ca_cert_file());
  ASSERT_TRUE(made_root) << made_root.error();
  const std::filesystem::path root = *made_root;
  // Down: every connection to the service is closed unanswered.
  meetings.server().fail_next(testkit::Fault::drop(), 100000);

  const std::string meeting_window(commands::kMeetingWindowLabel);
  std::string failure, unreachable_text, service_page;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("open Meeting", w.click_until("main", centre_of_button("Meeting"),
                                                 centre_of_button("Start meeting")));
        steps->add("start a meeting",
                   w.click_until_window("main", centre_of_button("Start meeting"), meeting_window));
        steps->add("its own page", w.wait_in(meeting_window, kUnreachablePage, &unreachable_text, 1200));
        steps->add("unreachable picture", w.picture(meeting_window, "meeting-unreachable.png"));
        steps->add("the service comes back", [&meetings](std::function<void()> next) {
          meetings.server().clear_faults();
          next();
        });
        steps->add("retry", w.click_until(meeting_window, centre_of_button("Retry"),
                                          "document.getElementById('meeting-unreachable') ? null : true"));
        steps->add("the meeting page loads", w.wait_in(meeting_window, kServicePage, &service_page, 1200));
        // The page goes on through the sign-on to the meeting Alice asked for.
        steps->add("the meeting is created", [&app, steps, &meetings](std::function<void()> next) {
          poll_until(
              app, [&meetings] { return !meetings.meetings().empty(); },
              [steps, next](bool made) {
                if (!made) return steps->fail("the service holds no meeting");
                next();
              },
              /*tries=*/1200);
        });
        steps->add("loaded picture", w.picture(meeting_window, "meeting-loaded-after-retry.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(150),
      [&](shell::AppConfig& config) { (*services)->trust_in(config); });
  ASSERT_EQ(code, 0) << failure << "\nthe meeting window showed: " << unreachable_text;
  EXPECT_NE(unreachable_text.find("Meeting cannot be reached"), std::string::npos) << unreachable_text;
  EXPECT_NE(unreachable_text.find("Retry"), std::string::npos) << unreachable_text;
  EXPECT_NE(service_page.find(meetings.origin()), std::string::npos) << service_page;
  ASSERT_EQ(meetings.meetings().size(), 1u);
  EXPECT_EQ(meetings.meetings()[0].host_user_id, kMeetingAlice);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

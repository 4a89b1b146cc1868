// The built application on a real display while the meeting service presents a certificate the
// window does not trust (no authority of the system signed it and no developer set-up names it):
// Alice opens Meeting from the rail and presses "Start meeting". The meeting window's own page
// says the certificate was refused, not that the service did not answer; its Retry loads the
// address again, and the page that comes back still says why.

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

constexpr const char* kRefusedPage =
    "(() => { const m = document.getElementById('meeting-unreachable');"
    " return m && m.dataset.reason === 'certificate' ? document.body.innerText : null; })()";
// The page of a new load (the mark set on the old one is gone) that says the same.
constexpr const char* kRefusedAgain =
    "(() => { const m = document.getElementById('meeting-unreachable');"
    " return !window.__old && m && m.dataset.reason === 'certificate' ? document.body.innerText"
    " : null; })()";

TEST(MeetingCertificateJourney, TheWindowSaysTheCertificateWasRefusedAndItsRetryTriesAgain) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto services = start_meeting_services();
  ASSERT_TRUE(services) << services.error();
  testkit::MeetingService& meetings = *(*services)->meetings;
  testkit::Homeserver& hs = *(*services)->hs;
  ASSERT_TRUE(hs.register_user("alice", "pw-a", "Alice"));

  auto made_root = signed_in_app_root("meeting-certificate", hs.base_url(), "alice", "pw-a",
                                      (*services)->ca.ca_cert_file());
  ASSERT_TRUE(made_root) << made_root.error();
  const std::filesystem::path root = *made_root;

  const std::string meeting_window(commands::kMeetingWindowLabel);
  std::string failure, refused_text, again_text;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("open Meeting", w.click_until("main", centre_of_button("Meeting"),
                                                 centre_of_button("Start meeting")));
        steps->add("start a meeting",
                   w.click_until_window("main", centre_of_button("Start meeting"), meeting_window));
        steps->add("the certificate page", w.wait_in(meeting_window, kRefusedPage, &refused_text, 1200));
        steps->add("refused picture", w.picture(meeting_window, "meeting-certificate-refused.png"));
        steps->add("mark the page", w.wait_in(meeting_window, "(window.__old = true)"));
        steps->add("retry", w.click_until(meeting_window, centre_of_button("Retry"), kRefusedAgain));
        steps->add("the page comes back", w.wait_in(meeting_window, kRefusedAgain, &again_text, 1200));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(150));
  ASSERT_EQ(code, 0) << failure << "\nthe meeting window showed: " << refused_text;
  EXPECT_NE(refused_text.find("Meeting cannot be reached"), std::string::npos) << refused_text;
  EXPECT_NE(refused_text.find("certificate was refused"), std::string::npos) << refused_text;
  EXPECT_EQ(refused_text.find("did not answer"), std::string::npos) << refused_text;
  EXPECT_NE(again_text.find("certificate was refused"), std::string::npos) << again_text;
  // The service was never reached: no meeting was made.
  EXPECT_TRUE(meetings.meetings().empty());
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

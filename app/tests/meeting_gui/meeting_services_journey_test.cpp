// The built application on a real display against testkit-services as `make services` starts
// it, trusting its certificate only through the developer set-up the program writes into the
// settings (no test trust of its own): Alice opens Meeting from the rail and sees the records of
// her past meetings, then starts a meeting: the meeting service's page opens in the meeting
// window, signs her in with the homeserver's ticket and puts her in the new meeting. She invites
// bob from it: "Invite people" opens the application's window for choosing whom to invite, she
// finds bob, chooses him and calls, and the meeting lists him.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/commands/core/meeting_state.hpp"
#include "app/commands/meeting/meeting_auxiliary_windows.hpp"
#include "base/fs/fs.hpp"
#include "base/http/test_trust.hpp"
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/services_process.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/temp_dir.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using Services = ServicesProcess;

// The service's own page once its user is in the meeting: its origin and status line.
constexpr const char* kInTheMeeting =
    "(() => { const s = document.getElementById('status');"
    " return s && s.textContent.startsWith('In the meeting as') ? location.origin + '|' +"
    " s.textContent : null; })()";

std::string records_hold(std::string_view text) {
  return "(document.body.innerText.includes(" + js_string(text) + ")) ? true : null";
}

TEST(MeetingServicesJourney, WithMakeServicesTheRecordsListAMeetingStartsAndBobIsInvited) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  testkit::TempDir dir("meeting-services");
  const auto written = dir / "app-settings.json";
  Services services({"--port", "0", "--data", (dir / "services").string(), "--settings",
                     written.string()});
  ASSERT_TRUE(services.wait_ready());
  const std::string certificate = services.line("developer-certificate");
  // Signed in beforehand as the sign-in helper does, trusting the certificate for that alone.
  base::http::set_loopback_trust_file(certificate);
  auto made_root = signed_in_app_root("meeting-services", services.line("homeserver"), "alice",
                                      "alice-password", certificate);
  base::http::set_loopback_trust_file(std::nullopt);
  ASSERT_TRUE(made_root) << made_root.error();
  const std::filesystem::path root = *made_root;
  // The settings as `make services` writes them into the app's own file.
  ASSERT_TRUE(base::fs::write_atomic(root / "data" / "tamsi.messenger" / "app-settings.json",
                                     *base::fs::read_file(written)));

  const std::string meeting_window(commands::kMeetingWindowLabel);
  std::string failure, service_page, people;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("open Meeting", w.click_until("main", centre_of_button("Meeting"),
                                                 records_hold("Launch review")));
        steps->add("the records", w.wait_in("main", records_hold("Ship 1.8 on Friday")));
        steps->add("records picture", w.picture("main", "meeting-services-records.png"));
        steps->add("start a meeting",
                   w.click_until_window("main", centre_of_button("Start meeting"), meeting_window));
        steps->add("the meeting opens",
                   w.wait_in(meeting_window, kInTheMeeting, &service_page, 1200));
        steps->add("meeting picture", w.picture(meeting_window, "meeting-services-window.png"));
        // Inviting people from the meeting opens the application's window for choosing them. She
        // types bob's name straight after the click, as a quick typist does: the first keys reach
        // the meeting's page, the next ones the new window before its page is drawn, and the
        // window's search holds them all.
        steps->add("invite people", w.click(meeting_window, centre_of_button("Invite people")));
        steps->add("type bob at once", [&app, &input](std::function<void()> next) {
          type_quickly(app, *input, "bob", std::chrono::milliseconds(15), next);
        });
        const std::string invite(commands::kMeetingMemberInviteLabel);
        steps->add("the window opens", w.until_window(invite));
        steps->add("its search holds every key typed", [&app, steps, invite](std::function<void()> next) {
          auto window = app.window(invite);
          if (!window) return steps->fail("the window closed");
          const std::string field =
              "document.querySelector('input[aria-label=\"Search people\"]')";
          shell::testing::poll_global(
              app, window,
              "(() => { const f = " + field + "; return f && f === document.activeElement &&"
              " f.value === 'bob' ? true : null; })()",
              [steps, window, field, next](std::string r) {
                if (r != "timeout") return next();
                window->evaluate_script_with_result(
                    "JSON.stringify([" + field + "?.value ?? null, document.activeElement?.tagName ?? null])",
                    [steps](auto shown) {
                      steps->fail("the search and the focus: " + (shown ? *shown : std::string("?")));
                    });
              },
              /*tries=*/200);
        });
        // The name in bob's row: a click on it ticks the row's box.
        const std::string bob_row = element_with_text("document", "li label span", "bob");
        steps->add("results", w.wait_settled(invite, centre_of(bob_row)));
        steps->add("invite picture", w.picture(invite, "meeting-services-invite.png"));
        // Chosen, bob is the selection: it counts the people chosen, not the user.
        steps->add("choose bob",
                   w.click_until(invite, centre_of(bob_row),
                                 "document.body.innerText.includes('Selected (1)') ? true : null"));
        steps->add("call", w.click(invite, centre_of_button("Call")));
        steps->add("bob is invited",
                   w.wait_in(meeting_window,
                             "document.getElementById('people').textContent.includes('bob') ? "
                             "document.getElementById('people').textContent : null",
                             &people, 1200));

        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(150));
  ASSERT_EQ(code, 0) << failure;
  EXPECT_NE(service_page.find(services.line("meeting")), std::string::npos) << service_page;
  EXPECT_NE(service_page.find("@alice:localhost"), std::string::npos) << service_page;
  EXPECT_NE(people.find("bob"), std::string::npos) << people;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

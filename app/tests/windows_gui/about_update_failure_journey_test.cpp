// The built application on a real display while its update feed is down, used as a person
// would: Alice opens the settings from the rail, goes to About and checks for updates. The
// status line says the check failed, never "No updates available.", and one note beside it says
// why. The feed answers an error status: Retry fails again, and the note gives the check's own
// reason with that status. The feed comes back, she presses Retry, and the line says there is no
// update.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "base/http/test_trust.hpp"
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/test_ca.hpp"
#include "testkit/update_server.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

// The About section's text once its update status line reads `status`, null before.
std::string about_once_status(std::string_view status) {
  return "(() => { if (document.querySelector('[data-section]')?.dataset.section !== 'about')"
         " return null; const t = document.querySelector('main')?.innerText ?? '';"
         " return t.includes(" +
         js_string(status) + ") ? t : null; })()";
}

// How many error notes the section shows beside its status line.
constexpr const char* kErrorNotes =
    "String(document.querySelectorAll('main [role=\"alert\"]').length)";

TEST(AboutUpdateFailureJourney, AFailedCheckSaysSoAloneAndARetryAfterTheFeedIsBackFindsNoUpdate) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto ca = testkit::TestCa::create();
  ASSERT_TRUE(ca) << ca.error();
  auto feed = testkit::UpdateServer::start(*ca);
  ASSERT_TRUE(feed) << feed.error();
  // The updater's HTTP client trusts the feed's certificate, as it trusts the real feed's.
  base::http::set_test_ca_file(ca->ca_cert_file());
  struct ForgetTestCa {
    ~ForgetTestCa() { base::http::set_test_ca_file(std::nullopt); }
  } forget_test_ca;
  // Down: every connection to the feed is closed unanswered.
  (*feed)->http().fail_next(testkit::Fault::drop(), 100000);

  auto hs = testkit::Homeserver::start();
  ASSERT_TRUE(hs) << hs.error();
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));
  auto made_root = signed_in_app_root("about-update", (*hs)->base_url(), "alice", "pw-a");
  ASSERT_TRUE(made_root) << made_root.error();
  const std::filesystem::path root = *made_root;
  // The automatic check is off: one that ran on its own while the feed came back would answer
  // before her Retry and take the button away, so only the checks she asks for run.
  std::ofstream(root / "data" / "tamsi.messenger" / "app-settings.json")
      << R"({"autoUpdate":false})";
  DeploymentSettings deployment;
  deployment.update_server = (*feed)->http().base_url();

  std::string failure, failed_text, failed_notes, status_text, back_text, back_notes;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("open the settings",
                   w.click_until_window("main", centre_of_button("Settings"), "settings"));
        steps->add("open About",
                   w.click_until("settings", centre_of_button("About"),
                                 "document.querySelector('[data-section=\"about\"]') ? true : null"));
        steps->add("check for updates", w.click("settings", centre_of_button("Check"), 1200));
        steps->add("the check fails",
                   w.wait_in("settings", about_once_status("Update check failed."), &failed_text,
                             1200));
        steps->add("the reason's note", w.wait_in("settings", kErrorNotes, &failed_notes));
        steps->add("failed picture", w.picture("settings", "about-update-failed.png"));
        steps->add("the feed answers 503", [&feed](std::function<void()> next) {
          (*feed)->http().clear_faults();
          (*feed)->http().fail_next(testkit::Fault::respond(503, "down"), 100000);
          next();
        });
        steps->add("retry on 503", w.click("settings", centre_of_button("Retry"), 1200));
        steps->add("the check fails with the status",
                   w.wait_in("settings", about_once_status("answered 503"), &status_text, 1200));
        steps->add("the feed comes back", [&feed](std::function<void()> next) {
          (*feed)->http().clear_faults();
          next();
        });
        steps->add("retry", w.click("settings", centre_of_button("Retry"), 1200));
        steps->add("no update",
                   w.wait_in("settings", about_once_status("No updates available."), &back_text,
                             1200));
        steps->add("still no error note", w.wait_in("settings", kErrorNotes, &back_notes));
        steps->add("back picture", w.picture("settings", "about-update-none.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(150), {}, deployment);
  ASSERT_EQ(code, 0) << failure;
  EXPECT_EQ(failed_text.find("No updates available"), std::string::npos) << failed_text;
  EXPECT_EQ(failed_text.find("Latest version"), std::string::npos) << failed_text;
  // The note says why: the check's own text and its cause.
  EXPECT_NE(failed_text.find("check for update: "), std::string::npos) << failed_text;
  EXPECT_EQ(failed_text.find("The update server could not be reached."), std::string::npos)
      << failed_text;
  EXPECT_EQ(failed_notes, "\"1\"") << failed_text;
  EXPECT_NE(status_text.find("Update check failed."), std::string::npos) << status_text;
  EXPECT_NE(status_text.find("check for update: the update server answered 503"),
            std::string::npos)
      << status_text;
  EXPECT_EQ(back_text.find("Update check failed"), std::string::npos) << back_text;
  EXPECT_EQ(back_notes, "\"0\"") << back_text;
  EXPECT_FALSE((*feed)->feed_requests().empty());
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

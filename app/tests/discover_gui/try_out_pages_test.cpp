// The built application on a real display against the configuration the stand-alone test
// homeserver publishes with its minutes service: Alice opens Bots and Spaces from the rail and
// the agent page, and none of them says that its service is not configured.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/try_out.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

// The text of the page headed `heading` once it has settled on a state or a list, null while
// another page or a loading state shows.
std::string settled_on(std::string_view heading, std::string_view wanted) {
  // The script looks at the main element only and gives null, meaning not yet, while that element
  // is missing, while something with role status is inside it, or while the heading is absent.
  // After that it returns the text for the wanted words or for one of three error phrases. An
  // error page therefore ends the wait at once, and the caller's assertions can print what the
  // page said.
  return "(() => { const main = document.querySelector('main'); if (!main) return null;"
         " const t = main.innerText; if (main.querySelector('[role=\"status\"]')) return null;"
         " if (!t.includes(" +
         js_string(heading) + ")) return null; return t.includes(" + js_string(wanted) +
         ") || /not configured|not available|Unable to load/.test(t) ? t : null; })()";
}

TEST(TryOutPages, WithTheMinutesServiceBotsSpacesAndTheAgentPageHaveTheirServices) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  testkit::HomeserverOptions options;
  // The configuration is one of the options the homeserver starts with, so it has to be filled in
  // before the start below.
  options.app_config = testkit::try_out_app_config(std::string("http://127.0.0.1:9/"), false);
  auto hs = testkit::Homeserver::start(options);
  ASSERT_TRUE(hs) << hs.error();
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));
  (*hs)->bridge_service().add_listed_workspace(base::json::Value::object(
      {{"id", base::json::Value("ws-1")}, {"name", base::json::Value("Design reviews")}}));

  auto root =
      std::filesystem::temp_directory_path() / ("tovra-try-out-gui-" + std::to_string(getpid()));
  // The folder name carries the process id, which the system reuses in time, so a folder left by
  // an earlier run is cleared first.
  std::filesystem::remove_all(root);
  // The account is saved below the same root the entry is given, and before it runs, so the
  // application opens signed in and the steps can begin at the rooms page.
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", (*hs)->base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  // The steps fill these while the application runs and the assertions read them afterwards, so
  // they are declared outside the callback.
  std::string failure, bots, spaces, agent;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("the rooms page", w.wait_in("main", centre_of_text("main", "Select a chat")));
        steps->add("open Bots", w.click("main", centre_of_text("nav", "Bots")));
        // A plain false would count as an answer, so it is turned into null, which keeps the step
        // waiting until the address has changed.
        steps->add("on Bots", w.wait_in("main", "location.hash.endsWith('/wexel/assistants') || null"));
        steps->add("the Bots page", w.wait_in("main", settled_on("Manage bots", "No matching"), &bots));
        steps->add("open Spaces", w.click("main", centre_of_text("nav", "Spaces")));
        steps->add("on Spaces", w.wait_in("main", "location.hash.endsWith('/wexel/workspaces') || null"));
        steps->add("the Spaces page", w.wait_in("main", settled_on("Wexel Workspaces", "Design reviews"), &spaces));
        // This page is opened by its address, not by a click. The first evaluation sets the hash
        // and gives null; a later one finds the hash in place and gives true, which ends the step.
        steps->add("open the agent page",
                   w.wait_in("main",
                             "(() => { if (location.hash !== '#/workspaces/client-agents')"
                             " { location.hash = '#/workspaces/client-agents'; return null; }"
                             " return true; })()"));
        steps->add("the agent page", w.wait_in("main", settled_on("Messenger Agent runs", "Install Messenger Agent"), &agent));
        steps->add("picture", w.picture("main", "try-out-agent-page.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));
  // Checked before the page texts, because a text that was never filled in is empty and contains
  // neither of the phrases searched for below.
  ASSERT_EQ(code, 0) << failure;
  for (const std::string* page : {&bots, &spaces, &agent}) {
    EXPECT_EQ(page->find("not configured"), std::string::npos) << *page;
    EXPECT_EQ(page->find("not available"), std::string::npos) << *page;
  }
  // The wait also ends on an error phrase, so reaching this point does not prove that the wanted
  // words were there.
  EXPECT_NE(spaces.find("Design reviews"), std::string::npos) << spaces;
  EXPECT_NE(agent.find("Install Messenger Agent"), std::string::npos) << agent;
  // With an error code, a folder that cannot be removed does not throw and end a finished test.
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

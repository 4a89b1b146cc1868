// The built application on a real display with a workspace of the work platform's double: Alice
// opens a file of the workspace in the explorer while the platform holds the file's answer past
// the client's one-minute limit, and the explorer shows that the platform request timed out, with
// a retry that brings the file once the platform answers again.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "explorer_journey.hpp"
#include "platform_explorer_journey.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/platform_double.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

namespace fs = std::filesystem;

// The error text of the file pane holds every one of `parts`.
std::string error_shows(std::initializer_list<std::string_view> parts) {
  std::string test =
      "(() => { for (const el of document.querySelectorAll('.bx-error-text')) {"
      " const t = el.textContent;";
  for (std::string_view part : parts)
    test += " if (!t.includes(" + js_string(part) + ")) continue;";
  return test + " return true; } return null; })()";
}

TEST(PlatformWorkspaceFileTimeoutJourney, AFileThePlatformHoldsPastTheLimitShowsTheTimeOut) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  testkit::HomeserverOptions options;
  auto platform = start_platform_double(options);
  ASSERT_TRUE(platform) << platform.error();
  auto hs = testkit::Homeserver::start(options);
  ASSERT_TRUE(hs) << hs.error();
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));
  testkit::PlatformService& service = **platform;
  add_platform_docs_workspace(service);
  // The first transfer of the file's bytes (its preview or its content) is held until the test
  // ends, well past the client's limit; later ones are answered.
  auto release = std::make_shared<testkit::StopSignal>();
  service.server().fail_route("GET", ".*/workspaces/ws-1/files/(stream|content)",
                              testkit::Fault::hold_until(release), 1);
  struct Release {
    std::shared_ptr<testkit::StopSignal> signal;
    ~Release() { signal->raise(); }
  } released{release};

  const ExplorerJourneyFolder folder("platform-file-timeout");
  ASSERT_TRUE(folder.configured());
  const fs::path& root = folder.path();
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", (*hs)->base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  std::string failure;
  auto explorer = std::make_shared<std::string>();
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        add_open_platform_docs(*steps, w, app, explorer);
        // Once the file is chosen the folder's table gives way to the file pane.
        steps->add("choose readme.md", in_explorer(explorer, [w](const std::string& l) {
                     return w.click_until(
                         l, explorer_button("readme.md"),
                         "document.querySelector('[role=\"table\"]') ? null : true");
                   }));
        // The platform keeps the answer past the minute the client gives a file; the pane then says
        // that the request got no complete answer in time.
        steps->add("the time-out is shown", in_explorer(explorer, [w](const std::string& l) {
                     return w.wait_in(l,
                                      error_shows({"platform API request failed",
                                                   "no complete answer within 60000 ms"}),
                                      nullptr, /*tries=*/3600);
                   }));
        steps->add("picture", in_explorer(explorer, [w](const std::string& l) {
                     return w.picture(l, "platform-workspace-file-timeout.png");
                   }));
        steps->add("open it again", in_explorer(explorer, [w](const std::string& l) {
                     // The pane shows the error alone; choosing the file in the tree again asks
                     // for it again. A loaded machine may take a while to answer: up to six
                     // clicks, each with its ten seconds.
                     return w.click_until(
                         l, explorer_row("docs/readme.md"),
                         explorer_shows(".bx-markdown p", "Notes kept on the platform."),
                         /*attempts=*/6);
                   }));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(300));

  ASSERT_EQ(code, 0) << failure;
  // Every file request went to the platform with its token; no bridge was asked.
  EXPECT_TRUE((*hs)->requests_to("GET", "/wexel-bridge/.*").empty());
  for (const auto& r : service.server().requests()) {
    EXPECT_TRUE(r.header("Authorization").starts_with("Bearer ")) << r.path;
  }
}

}  // namespace
}  // namespace app::testing

// The built application on a real display with a workspace of the work platform's double: the
// explorer opens for it, and Alice opens a folder from the tree, previews a file of its listing
// and downloads it into her Downloads folder with clicks, then finds it by typing in the search
// box. Every file request goes to the platform with its token, none
// to a bridge.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "explorer_journey.hpp"
#include "platform_explorer_journey.hpp"
#include "support/page_probe.hpp"
#include "support/platform_double.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

namespace fs = std::filesystem;

// The platform double and the homeserver share one options object, and the double receives it
// first, so the order of the two starts matters. Both outlive the application's run, because their
// request logs are read after it ends.
TEST(PlatformWorkspaceFilesJourney, APlatformWorkspaceIsBrowsedPreviewedAndDownloadedWithClicks) {
  // Without DISPLAY the test is skipped, while a display that lacks XTEST makes it fail.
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

  const ExplorerJourneyFolder folder("platform-files");
  ASSERT_TRUE(folder.configured());
  const fs::path& root = folder.path();
  // The account is stored below the same root that run_gui_entry gets later, so the application
  // starts already signed in as Alice.
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", (*hs)->base_url(), "alice", "pw-a",
                                   std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  std::string failure;
  // The steps are built before the explorer's window label is known. They share this string, and
  // in_explorer hands the label to each step as l when it runs.
  auto explorer = std::make_shared<std::string>();
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        // Copied by value into the steps, since they run after this setup function's locals are
        // gone. The raw input pointer stays valid because input belongs to the test body.
        const WindowSteps w{&app, steps, input.get()};
        add_open_platform_docs(*steps, w, app, explorer);
        steps->add("preview readme.md", in_explorer(explorer, [w](const std::string& l) {
                     return w.click_until(l, explorer_button("readme.md"),
                                          explorer_shows(".bx-markdown p", "Notes kept on the platform."));
                   }));
        steps->add("picture", in_explorer(explorer, [w](const std::string& l) {
                     return w.picture(l, "platform-workspace-explorer.png");
                   }));
        // The page shows nothing after a download: the file arrives in her Downloads folder.
        steps->add("download", in_explorer(explorer, [w, saved = folder.downloads() / "readme.md"](const std::string& l) {
                     // The step ends on the file's content on disk, not on anything in the page.
                     // The path is captured by value for the same lifetime reason as w.
                     return w.click_until_done(l, explorer_button("Download"),
                                               [saved] { return file_holds(saved, kPlatformReadme); },
                                               "readme.md did not arrive in Downloads");
                   }));
        steps->add("click the search box", in_explorer(explorer, [w](const std::string& l) {
                     // Gives the centre of the box as "x,y", or null while there is no such input.
                     // A box at 20,10 measuring 200 by 30 gives "120,25".
                     return w.click(l, "(() => { const i = document.querySelector('input[type=search]');"
                                       " if (!i) return null; const r = i.getBoundingClientRect();"
                                       " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); })()");
                   }));
        steps->add("the search box has the caret", in_explorer(explorer, [w](const std::string& l) {
                     // Real key presses go to whatever has the focus, so typing before this holds
                     // could lose letters.
                     return w.wait_in(l, "document.activeElement && document.activeElement.type === 'search' ? true : null");
                   }));
        // Nothing in the page is awaited here, so the step calls next itself; without that call
        // the chain would stop until the time limit.
        steps->add("type a keyword", [in = input.get()](std::function<void()> next) {
          in->type("readme");
          in->sync();
          next();
        });
        steps->add("the file is found", in_explorer(explorer, [w](const std::string& l) {
                     return w.wait_in(l, explorer_shows(".bx-search-results [role=\"treeitem\"]", "readme.md"), nullptr, 1200);
                   }));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));

  // A failed step leaves its reason in failure, which is printed with the exit code.
  ASSERT_EQ(code, 0) << failure;
  std::ifstream saved(folder.downloads() / "readme.md");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), kPlatformReadme);
  // The files came from the platform with its token; no bridge was asked.
  EXPECT_TRUE((*hs)->requests_to("GET", "/wexel-bridge/.*").empty());
  bool listed = false, searched = false;
  std::string asked;
  // Each recorded request must carry a bearer token. The flags only ever turn true, so a search
  // for part of the word, such as "keyword=rea&", neither satisfies searched nor undoes it.
  for (const auto& r : service.server().requests()) {
    EXPECT_TRUE(r.header("Authorization").starts_with("Bearer ")) << r.path;
    asked += r.path + "?" + r.query + "\n";
    listed = listed || r.path.find("/workspaces/ws-1/files/") != std::string::npos;
    searched = searched || (r.path.ends_with("/workspaces/ws-1/files/search") &&
                            r.query.starts_with("keyword=readme&"));
  }
  EXPECT_TRUE(listed);
  // On failure the collected paths and queries show what was requested instead.
  EXPECT_TRUE(searched) << asked;
}

}  // namespace
}  // namespace app::testing

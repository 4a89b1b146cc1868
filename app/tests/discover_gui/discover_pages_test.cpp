// The built application on a real display, reaching its people directory and its Messenger
// Agent page as a person would: Alice opens Discover from the rail and finds her colleagues of
// the test homeserver's directory, then opens the agent page, creates an agent with a click and
// finds the command that installs it, with the agent listed once she says it is installed.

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

#include "client/testing/recording_sink.hpp"
#include "gtk/gtk_test_support.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/workspace_host_service.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

// The text of the install dialog's command, null while the dialog is not open.
constexpr const char* kInstallCommand =
    "(() => { const c = document.querySelector('[role=\"dialog\"] pre');"
    " return c ? JSON.stringify(c.textContent) : null; })()";

// Everything outside the window is prepared first: a homeserver with three accounts and a data
// directory in which Alice is already signed in. The start callback then only sets off the first
// wait; each later step is started by the callback of the one before, so the nesting below is the
// order of the journey. The checks on the command and the server come after the application has
// exited.
TEST(DiscoverPages, TheUserFindsColleaguesAndInstallsAMessengerAgentWithClicks) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  testkit::HomeserverOptions options;
  options.app_config = R"({"workspaces":{"bridge_provider":{"id":"wexel","name":"Coding"}}})";
  auto hs = testkit::Homeserver::start(options);
  ASSERT_TRUE(hs) << hs.error();
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));
  ASSERT_TRUE((*hs)->register_user("bob", "pw-b", "Bob Lindqvist"));
  ASSERT_TRUE((*hs)->register_user("carol", "pw-c", "Carol Nakamura"));

  auto root =
      std::filesystem::temp_directory_path() / ("tovra-discover-gui-" + std::to_string(getpid()));
  // Process ids are reused, so a directory left by an earlier run with the same id is cleared
  // before the account is written into it.
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", (*hs)->base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  // Names the phase in progress, and at the end the outcome. This and the variables below live in
  // the test body because the callbacks write to them by reference during the run.
  std::string step = "start";
  std::string command;
  std::vector<std::uint8_t> contacts_png, agents_png;

  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        // The helpers hold window and each other by copy, since they are called after the start
        // callback has returned and its locals are gone. What they hold by reference must outlive
        // the run, as input and step do.
        auto click = [window, &input](const std::string& point) {
          click_at(*window, *input, point);
        };
        // Success and a failed wait both exit with 0; only step tells them apart, holding "done"
        // or the message of the wait that ran out.
        auto finish = [&app, &step](std::string last) {
          step = std::move(last);
          app.exit(0);
        };
        using Then = std::function<void(const std::string&)>;
        // Polls the page with script and hands the result to then. The text "timeout" ends the
        // journey instead, with what as its outcome. The scripts written out in this test return
        // null for "not yet", so they must bear being run many times.
        auto await = [&app, window, finish](std::string what, std::string script, Then then) {
          shell::testing::poll_global(
              app, window, std::move(script),
              [finish, what = std::move(what), then](std::string r) {
                if (r == "timeout") return finish(what);
                then(r);
              },
              300);
        };
        // A failed snapshot leaves out untouched and still calls next, so a missing picture does
        // not stall the journey.
        auto picture = [window](std::vector<std::uint8_t>& out, std::function<void()> next) {
          window->snapshot_png([&out, next](shell::Result<shell::Bytes> r) {
            if (r) out = *r;
            next();
          });
        };
        step = "waiting for the rooms page";
        // In the capture lists, & reaches the variables of the test body, while the helpers are
        // named so that they are copied. A helper left out of a list would be captured by
        // reference and dangle once the start callback has returned.
        await("the rooms page did not show", centre_of_text("main", "Select a chat"),
              [&, click, await, picture, finish](const std::string&) {
                await(
                    "the rail has no Discover", centre_of_text("nav", "Discover"),
                    [&, click, await, picture, finish](const std::string& r) {
                      click(r);
                      step = "waiting for the directory";
                      await(
                          "the directory does not list Carol",
                          centre_of_text("main", "Carol Nakamura"),
                          [&, click, await, picture, finish](const std::string&) {
                            // The rest of the journey waits in the snapshot's callback, so the
                            // page is not changed before the picture is taken.
                            picture(contacts_png, [&, click, await, picture, finish] {
                              step = "opening the agent page";
                              // This step has no click. A poll that finds another address sets the
                              // wanted one and returns null; a later poll finds it in place and
                              // returns true. Should the page be sent elsewhere in between, the
                              // next poll sets it again.
                              await(
                                  "the agent page did not open",
                                  "(() => { if (location.hash !== '#/workspaces/client-agents')"
                                  " { location.hash = '#/workspaces/client-agents'; return null; }"
                                  " return true; })()",
                                  [&, click, await, picture, finish](const std::string&) {
                                    await("no install card",
                                          centre_of_text("main", "Install Messenger Agent"),
                                          [&, click, await, picture, finish](const std::string& r) {
                                            click(r);
                                            step = "waiting for the install command";
                                            await("no install command", kInstallCommand,
                                                  [&, click, await, picture,
                                                   finish](const std::string& r) {
                                                    // The script returns the text as JSON, which leaves
                                                    // single quotes as they are, so the quoted options
                                                    // can be searched for below.
                                                    command = r;
                                                    await("no button to close the dialog",
                                                          centre_of_text("[role=\"dialog\"]",
                                                                         "I've installed it"),
                                                          [&, click, await, picture,
                                                           finish](const std::string& r) {
                                                            click(r);
                                                            step = "waiting for the agent";
                                                            await("the agent is not listed",
                                                                  centre_of_text(
                                                                      "main", "Not connected yet"),
                                                                  [&, picture,
                                                                   finish](const std::string&) {
                                                                    picture(agents_png, [finish] {
                                                                      finish("done");
                                                                    });
                                                                  });
                                                          });
                                                  });
                                          });
                                  });
                            });
                          });
                    });
              });
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));

  ASSERT_EQ(code, 0) << "stopped while " << step;
  ASSERT_EQ(step, "done");
  write_screenshot("discover-contacts.png", contacts_png);
  write_screenshot("agent-page.png", agents_png);
  // One agent was created, and the command installs that one from the homeserver.
  auto tunnels = (*hs)->workspace_host_service().tunnel_ids();
  ASSERT_EQ(tunnels.size(), 1u);
  EXPECT_NE(command.find("install-messenger-agent.sh"), std::string::npos) << command;
  // The closing quote is part of the match, so the id must be complete; the --server check leaves
  // it out, which lets a path follow the base address.
  EXPECT_NE(command.find("--tunnel-id '" + tunnels[0] + "'"), std::string::npos) << command;
  EXPECT_NE(command.find("--workspace-name 'Alice Default'"), std::string::npos) << command;
  EXPECT_NE(command.find("--server '" + (*hs)->base_url()), std::string::npos) << command;
  std::error_code ec;
  // With the error_code overload a failed removal does not throw. A failed ASSERT above returns
  // before this, so the directory of such a run stays on disk.
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

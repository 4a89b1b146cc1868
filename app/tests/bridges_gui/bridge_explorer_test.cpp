// The built application on a real display with a bridge's workspace beside the test homeserver:
// Alice binds her room to the workspace "w1", the explorer opens for it from the main window,
// and she previews a file, downloads one into her Downloads folder and uploads one from her
// disk, with clicks; the workspace service ends up holding the uploaded file. Then the task board
// of the coding bridge's workspace "Release tooling", seeded as `make services` seeds it, shows
// its open tasks by status on the board, and a task's drawer its plan. With TOVRA_SCREENSHOT_DIR
// set, the explorer's and the board's pictures are written there.

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "gtk/gtk_test_support.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "explorer_journey.hpp"
#include "support/page_probe.hpp"
#include "seed.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/bridge_service.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using base::json::Value;
namespace fs = std::filesystem;

constexpr const char* kExplorer = "bridge-explorer-hosted-default-w1";
constexpr const char* kBoard = "task-board-hosted-default-code_2D1";

// The board's columns as "heading: card titles" joined by " | ", once the cards of the three open
// tasks are drawn.
constexpr const char* kBoardColumns =
    "(() => { const cols = [...document.querySelectorAll('.task-board .task-column')];"
    " if (document.querySelectorAll('.task-board .task-card__title').length < 3) return null;"
    " return cols.map((c) => c.querySelector('h2').textContent.trim() + ': ' +"
    " [...c.querySelectorAll('.task-card__title')].map((b) => b.textContent.trim()).join(', ')).join(' | '); })()";

// The open file dialog of the application, when one is shown.
GtkFileChooser* shown_file_dialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkFileChooser* found = nullptr;
  for (GList* w = windows; w && !found; w = w->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      found = GTK_FILE_CHOOSER(w->data);
    }
  }
  g_list_free(windows);
  return found;
}

bool chooser_holds(GtkFileChooser* chooser, const std::string& path) {
  gchar* chosen = gtk_file_chooser_get_filename(chooser);
  bool same = chosen && path == chosen;
  g_free(chosen);
  return same;
}

TEST(BridgeExplorer, PreviewsDownloadsAndUploadsFilesOfTheRoomsWorkspaceWithClicks) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto hs = testkit::Homeserver::start();
  ASSERT_TRUE(hs) << hs.error();
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));
  auto room = (*hs)->create_room("@alice:localhost",
                                 Value::object({{"name", "Project"}, {"preset", "private_chat"}}));
  ASSERT_TRUE(room) << room.error();

  testkit::BridgeService& bridge = (*hs)->bridge_service();
  bridge.set_provider("hosted");
  bridge.put_file("w1", "README.md", "# Project\n\nThe workspace of the Project room.\n");
  bridge.put_file("w1", "src/main.cpp", "int main() { return 0; }\n");
  bridge.put_file("w1", "docs/guide.md", "Read me first.\n");
  bridge.put_file("w1", "uploads/.keep", "");
  bridge.set_git_status("w1", {Value::object({{"name", "README.md"}, {"status", "modified"}, {"type", "file"}})});
  testkit::services::seed_bridge_tasks((*hs)->agent_service(), "code-1", "Release tooling", "@alice:localhost");

  const ExplorerJourneyFolder folder("bridges");
  ASSERT_TRUE(folder.configured());
  const fs::path& root = folder.path();
  const fs::path local = root / "notes.txt";
  std::ofstream(local) << "uploaded from the disk\n";

  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", (*hs)->base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  const std::string binding =
      R"({"request":{"roomId":)" + Value(*room).to_string() +
      R"(,"workspaceId":"w1","workspaceName":"Project workspace","bridgeProvider":"hosted",)"
      R"("sourceType":"hosted"}})";
  const std::string request =
      R"({"request":{"workspaceId":"w1","workspaceName":"Project workspace","bridgeProvider":"hosted",)"
      R"("sourceType":"hosted","roomId":)" + Value(*room).to_string() +
      R"(,"initialFilePath":null,"initialPathKind":null,"initialLine":null,)"
      R"("externalFilePath":false,"externalFilePathFallback":false}})";

  std::string failure;
  std::string columns;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        // Runs a command from the main window's page as the front end does; it must succeed.
        auto call = [&app, steps](std::string command, std::string args) {
          return [&app, steps, command, args](std::function<void()> next) {
            (void)app.window("main")->evaluate_script(
                "window.__probe = null; window.__TOVRA__.invoke(" + js_string(command) + ", " +
                args +
                ").then(() => { window.__probe = 'ok'; }, (e) => { window.__probe ="
                " String(e && (e.message || JSON.stringify(e))); });");
            shell::testing::poll_global(app, app.window("main"), "window.__probe",
                                        [steps, next](std::string r) {
                                          if (r != "\"ok\"") return steps->fail("answered " + r);
                                          next();
                                        });
          };
        };

        steps->add("the room", w.wait_in("main", centre_of_text("body", "Project")));
        steps->add("bind the room", call("matrix_set_room_bridge_workspace", binding));
        steps->add("open the explorer", call("open_bridge_explorer_window", request));
        steps->add("the tree", w.wait_in(kExplorer, explorer_row("README.md")));
        steps->add("preview README.md", w.click(kExplorer, explorer_row("README.md")));
        steps->add("the preview",
                   w.wait_in(kExplorer, explorer_shows(".bx-markdown p", "The workspace of the Project room.")));
        steps->add("picture", w.picture(kExplorer, "bridge-explorer.png"));
        // The page shows nothing after a download: the file arrives in her Downloads folder.
        steps->add("download", w.click(kExplorer, explorer_button("Download")));
        steps->add("downloaded", [&app, steps, saved = folder.downloads() / "README.md"](std::function<void()> next) {
          poll_until(
              app, [saved] { return file_holds(saved, "# Project\n\nThe workspace of the Project room.\n"); },
              [steps, next](bool held) {
                if (!held) return steps->fail("README.md did not arrive in Downloads");
                next();
              });
        });
        steps->add("open the uploads folder", w.click(kExplorer, explorer_row("uploads")));
        steps->add("upload dialog", w.click(kExplorer, explorer_button("Upload files")));
        steps->add("choose files", w.click(kExplorer, explorer_button("Choose files")));
        steps->add("pick notes.txt", [&app, steps, local](std::function<void()> next) {
          // The system's file dialog: the file is chosen in it, then accepted.
          poll_until(
              app,
              [local] {
                GtkFileChooser* chooser = shown_file_dialog();
                if (!chooser) return false;
                if (!chooser_holds(chooser, local.string())) {
                  gtk_file_chooser_select_filename(chooser, local.c_str());
                  return false;
                }
                gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
                return true;
              },
              [steps, next](bool picked) {
                if (!picked) return steps->fail("no file dialog");
                next();
              });
        });
        steps->add("listed", w.wait_in(kExplorer, explorer_shows("[role=\"dialog\"] li", "notes.txt")));
        steps->add("start upload", w.click(kExplorer, explorer_button("Start upload")));
        steps->add("uploaded", w.wait_in(kExplorer,
                                         "document.querySelector('[role=\"dialog\"]') ? null : true"));
        steps->add("listed in the folder", w.wait_in(kExplorer, explorer_shows("[role=\"table\"]", "notes.txt")));
        steps->add("open the task board",
                   call("open_task_board_window",
                        R"({"request":{"workspaceId":"code-1","workspaceName":"Release tooling",)"
                        R"("bridgeProvider":"tovra","initialView":"board"}})"));
        steps->add("the board", w.wait_settled(kBoard, kBoardColumns, &columns));
        steps->add("board picture", w.picture(kBoard, "task-board.png"));
        steps->add("open a task",
                   w.click(kBoard, centre_of("document.querySelector('.task-card[data-slug=\"dr-1\"]')")));
        steps->add("its plan", w.wait_in(kBoard, explorer_shows("[role=\"dialog\"]",
                                                                 "Do the work and ask for a review.")));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));

  ASSERT_EQ(code, 0) << failure;
  // The open tasks by status; the completed one is not on the board.
  EXPECT_EQ(columns,
            "\"Not started1: Update the architecture overview | Planned1: Review the budget sheet | "
            "In progress1: Write the release notes for 1.8\"");
  // The binding authorised the room on the bridge.
  EXPECT_EQ((*hs)->requests_to("PUT", "/hosted/workspaces/w1/authorized-rooms/.*").size(), 1u);
  EXPECT_EQ(bridge.file("w1", "uploads/notes.txt"), std::optional<std::string>("uploaded from the disk\n"));
  std::ifstream saved(folder.downloads() / "README.md");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}),
            "# Project\n\nThe workspace of the Project room.\n");
}

}  // namespace
}  // namespace app::testing

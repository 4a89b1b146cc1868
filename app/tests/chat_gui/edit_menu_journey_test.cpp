// The built application on a real display: Alice opens a room and types straight away; the Edit
// menu's Undo (Ctrl+Z) takes what she typed back out of the composer and Redo (Ctrl+Shift+Z)
// puts it back. Both go through the application's menu to the page, which runs them on the
// composer's own history.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "client/testing/recording_sink.hpp"
#include "client_api.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

// Notes in the page every edit event the application sends it.
constexpr std::string_view kFollowEditEvents =
    "(() => { if (!window.__editEvents) { window.__editEvents = [];"
    " for (const name of ['edit:undo', 'edit:redo', 'edit:select-all'])"
    " window.__TOVRA__.listen(name, () => window.__editEvents.push(name)); }"
    " return true; })()";

// True once the focused composer holds `text` (or, with `holds` false, no longer holds it) and
// the page has received the edit event `event` (none: no event asked for).
std::string composer_after(std::string_view text, bool holds, std::string_view event) {
  return "(() => { const f = document.activeElement; if (!document.hasFocus() || !f ||"
         " !f.isContentEditable || !f.closest('.composer')) return null;"
         " if (f.textContent.includes(" +
         js_string(text) + ") !== " + (holds ? "true" : "false") +
         ") return null; const want = " + js_string(event) +
         "; return !want || (window.__editEvents || []).includes(want) ? true : null; })()";
}

TEST(EditMenuJourney, UndoAndRedoFromTheMenuReachTheComposer) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room();
  ASSERT_TRUE(planning) << planning.error();
  auto& hs = *planning->hs;
  const std::string history = "Are the slides ready?";
  ASSERT_TRUE(hs.send_text("@bob:localhost", planning->room_id, history));

  auto root =
      std::filesystem::temp_directory_path() / ("tovra-edit-menu-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", hs.base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  const std::string draft = "Slides by noon";
  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        auto keys = [&](std::string keysym, bool shift, bool control) {
          return [&, keysym, shift, control](std::function<void()> next) {
            input->key(keysym, shift, control);
            input->sync();
            next();
          };
        };
        steps->add("open the room", w.click("main", centre_of_text("body", "Planning")));
        steps->add("the history shows", w.wait_in("main", centre_of_text("body", history)));
        // No click on the composer: opening the room put the caret there.
        steps->add("the composer has the caret", w.wait_in("main", composer_after("", true, "")));
        // Only now: the window starts on a blank document before the application's page, and
        // a listener put there goes with it.
        steps->add("follow the edit events", w.wait_in("main", std::string(kFollowEditEvents)));
        steps->add("type the draft", [&](std::function<void()> next) {
          input->type(draft);
          input->sync();
          next();
        });
        steps->add("the draft shows", w.wait_in("main", composer_after(draft, true, "")));
        steps->add("undo", keys("z", /*shift=*/false, /*control=*/true));
        steps->add("the draft is undone",
                   w.wait_in("main", composer_after(draft, false, "edit:undo")));
        steps->add("redo", keys("z", /*shift=*/true, /*control=*/true));
        steps->add("the draft is back", w.wait_in("main", composer_after(draft, true, "edit:redo")));
        steps->add("picture", w.picture("main", "edit_menu_journey.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));

  ASSERT_EQ(code, 0) << failure;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

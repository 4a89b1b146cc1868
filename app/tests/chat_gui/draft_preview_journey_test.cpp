// The built application on a real display: Alice types half a message in "Planning" and, without
// sending it, opens "Launch". The Planning row of the room list shows the draft in place of the
// latest message, also after a visit to another page, and back in Planning the composer holds the
// text as she left it.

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
// chat_window_test.cpp gives the executable the support header's suppressions.
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

// True once the composer has the keyboard focus and holds `text`.
std::string composer_with(std::string_view text) {
  return "(() => { const f = document.activeElement; if (!document.hasFocus() || !f ||"
         " !f.isContentEditable || !f.closest('.composer')) return null;"
         " return f.textContent.includes(" +
         js_string(text) + ") ? true : null; })()";
}

// True once the room list's row of `room` shows `draft` as its draft.
std::string row_shows_draft(std::string_view room, std::string_view draft) {
  return "(() => [...document.querySelectorAll('a[data-row-index]')].some((a) =>"
         " a.textContent.includes(" +
         js_string(room) + ") && a.textContent.includes('[Draft]' + " + js_string(draft) +
         ")) ? true : null)()";
}

TEST(DraftPreviewJourney, AnUnsentMessageShowsInTheRoomListAndWaitsInItsRoom) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room();
  ASSERT_TRUE(planning) << planning.error();
  auto* hs = &planning->hs;
  const std::string history = "The launch checklist is in the notes";
  ASSERT_TRUE((*hs)->send_text("@bob:localhost", planning->room_id, history));
  auto launch = (*hs)->create_room(
      "@alice:localhost",
      base::json::Value::object({{"name", "Launch"}, {"preset", "private_chat"}}));
  ASSERT_TRUE(launch) << launch.error();
  ASSERT_TRUE((*hs)->invite("@alice:localhost", *launch, "@bob:localhost"));
  ASSERT_TRUE((*hs)->join_room("@bob:localhost", *launch));

  auto root =
      std::filesystem::temp_directory_path() / ("tovra-draft-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", (*hs)->base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  const std::string draft = "half a thought about dates";
  std::string failure;
  std::shared_ptr<Steps> kept_steps;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        auto owned = std::make_shared<Steps>(app, failure);
        app.manage(owned);
        kept_steps = owned;
        Steps& steps = *owned;
        WindowSteps page{&app, &steps, input.get()};

        steps.add("open Planning", page.click("main", centre_of_text("body", "Planning")));
        steps.add("its history shows", page.wait_in("main", centre_of_text("body", history)));
        steps.add("the composer has the caret", page.wait_in("main", composer_with("")));
        steps.add("type without sending", [in = input.get(), &draft](std::function<void()> next) {
          in->type(draft);
          in->sync();
          next();
        });
        steps.add("the composer holds it", page.wait_in("main", composer_with(draft)));
        steps.add("open Launch", page.click("main", centre_of_text("body", "Launch")));
        steps.add("Planning's row shows the draft",
                  page.wait_in("main", row_shows_draft("Planning", draft)));
        steps.add("picture", page.picture("main", "draft-preview-journey.png"));
        // Another page of the window and back: the draft is the window's, not the room page's.
        steps.add("open Discover", page.click("main", centre_of_text("nav", "Discover")));
        steps.add("the room list is gone",
                  page.wait_in("main", "document.querySelector('a[data-row-index]') ? null : true"));
        steps.add("back to the chats", page.click("main", centre_of_text("nav", "Collab")));
        steps.add("Planning's row still shows the draft",
                  page.wait_in("main", row_shows_draft("Planning", draft)));
        steps.add("back to Planning",
                  page.click("main", centre_of_text("body", "[Draft]" + draft)));
        steps.add("the draft waits in its composer", page.wait_in("main", composer_with(draft)));
        steps.run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));

  ASSERT_EQ(code, 0) << "stopped at "
                     << (failure.empty() && kept_steps ? kept_steps->current() : failure);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

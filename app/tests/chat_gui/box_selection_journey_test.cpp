// The built application on a real display: Bob wrote three messages in Alice's room; Alice
// drags a box with the mouse from the empty space beside his first message down to his second,
// and the timeline enters selection mode with both selected, ready to forward.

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

// The point ("x,y" in the page) `dx` from the right edge and `dy` from the top of the row of
// the message `body`, once that row is drawn.
std::string beside_row(std::string_view body, int dx, int dy) {
  return "(() => { const row = [...document.querySelectorAll('article')].find((a) =>"
         " a.textContent.includes(" +
         js_string(body) +
         ")); if (!row) return null; const r = row.getBoundingClientRect();"
         " if (r.height === 0) return null; return Math.round(r.right - " +
         std::to_string(dx) + ") + ',' + Math.round(r.top + " + std::to_string(dy) + "); })()";
}

TEST(ChatWindow, DraggingABoxOverMessagesSelectsThem) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room();
  ASSERT_TRUE(planning) << planning.error();
  auto& hs = *planning->hs;
  const std::string room = planning->room_id;
  for (const char* text : {"First point of the plan", "Second point of the plan", "Third point"}) {
    auto sent = hs.send_text("@bob:localhost", room, text);
    ASSERT_TRUE(sent) << sent.error();
  }

  auto root =
      std::filesystem::temp_directory_path() / ("tovra-box-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", hs.base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        auto from = std::make_shared<std::string>();
        auto to = std::make_shared<std::string>();
        steps->add("open the room", w.click("main", centre_of_text("body", "Planning")));
        steps->add("bob's messages are shown",
                   w.wait_in("main", centre_of_text("body", "Third point")));
        steps->add("find the space beside the first message",
                   w.wait_in("main", beside_row("First point of the plan", 40, 8), from.get()));
        steps->add("find the second message",
                   w.wait_in("main", beside_row("Second point of the plan", 240, 12), to.get()));
        steps->add("drag a box from beside the first message to the second",
                   [&app, steps, &input, from, to](std::function<void()> next) {
                     auto window = app.window("main");
                     if (!window) return steps->fail("no main window");
                     auto at = window->outer_position();
                     const int ox = at ? at->x : 0;
                     const int oy = at ? at->y : 0;
                     auto [x1, y1] = parse_point(*from);
                     auto [x2, y2] = parse_point(*to);
                     input->drag(ox + x1, oy + y1, ox + x2, oy + y2, 16);
                     input->sync();
                     next();
                   });
        steps->add("both messages are selected",
                   w.wait_in("main",
                             "document.body.textContent.includes('2 messages selected') &&"
                             " document.querySelectorAll('.message-selectable.selected').length === 2"
                             " ? true : null"));
        steps->add("picture", w.picture("main", "box_selection_journey.png"));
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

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

#include "base/json/value.hpp"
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
  // Builds a script that takes the first article containing the text, so a body must not also
  // occur in an earlier row. A missing row or one of zero height gives null, which keeps a waiting
  // step polling. With the right edge at 900 and the top at 200, dx 40 and dy 8 give "860,208".
  return "(() => { const row = [...document.querySelectorAll('article')].find((a) =>"
         " a.textContent.includes(" +
         js_string(body) +
         ")); if (!row) return null; const r = row.getBoundingClientRect();"
         " if (r.height === 0) return null; return Math.round(r.right - " +
         std::to_string(dx) + ") + ',' + Math.round(r.top + " + std::to_string(dy) + "); })()";
}

// The steps wait for settled rows, drag until selection mode shows, then copy the bar's text and
// the selected rows into a string that is checked after the application has exited.
TEST(ChatWindow, DraggingABoxOverMessagesSelectsThem) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room();
  ASSERT_TRUE(planning) << planning.error();
  auto& hs = *planning->hs;
  const std::string room = planning->room_id;
  // Sent before the application starts, so the messages are already in the room when Alice opens
  // it. The third is the control: the box must leave it out.
  for (const char* text : {"First point of the plan", "Second point of the plan", "Third point"}) {
    auto sent = hs.send_text("@bob:localhost", room, text);
    ASSERT_TRUE(sent) << sent.error();
  }

  auto root =
      std::filesystem::temp_directory_path() / ("tovra-box-gui-" + std::to_string(getpid()));
  // Clears what an earlier run with the same process id may have left, so the sign-in starts from
  // an empty folder.
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", hs.base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  std::string failure;
  // Declared out here so the text outlives the application's run. It stays null if the setup
  // function is never called, which the assertion after the run catches.
  std::shared_ptr<std::string> selected;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        // Shared because the drag's callbacks fill and read them after this function has returned.
        // They also keep the last good points if a later attempt reads none.
        auto from = std::make_shared<std::string>();
        auto to = std::make_shared<std::string>();
        selected = std::make_shared<std::string>();
        steps->add("open the room", w.click("main", centre_of_text("body", "Planning")));
        steps->add("bob's messages are shown",
                   w.wait_in("main", centre_of_text("body", "Third point")));
        // The rows settle once measured: the points are taken once they stayed put for 300 ms.
        steps->add("find the space beside the first two messages",
                   w.wait_in("main",
                             "(() => { const p = " + beside_row("First point of the plan", 40, 8) +
                                 " + ';' + " + beside_row("Second point of the plan", 240, 12) +
                                 "; if (p.includes('null')) return null;"
                                 " const same = window.__boxProbe === p; window.__boxProbe = p;"
                                 " window.__boxSteady = same ? (window.__boxSteady ?? 0) + 1 : 0;"
                                 " if (window.__boxSteady < 6) return null; window.__boxPoints = p;"
                                 " return p; })()"));
        // A drag that lands while the window is still settling is lost: a person who sees
        // nothing happen drags again, until the timeline is in selection mode.
        steps->add(
            "drag a box from beside the first message to the second",
            [&app, steps, &input, from, to](std::function<void()> next) {
              // The function holds a pointer to itself, so it stays alive across the asynchronous
              // script calls and can start the next attempt. Counting from 10 down to 0 allows up
              // to 11 drags before the step fails.
              auto attempt = std::make_shared<std::function<void(int)>>();
              *attempt = [&app, steps, &input, from, to, next, attempt](int left) {
                auto window = app.window("main");
                if (!window) return steps->fail("no main window");
                // The rows are measured again each time: the list may have settled since.
                window->evaluate_script_with_result(
                    "window.__boxPoints ?? null",
                    [&app, steps, &input, from, to, next, attempt, left, window](auto points) {
                      // The previous step left both points in window.__boxPoints as "x1,y1;x2,y2",
                      // for example "860,208;660,262". The result arrives as JSON, so it is parsed
                      // before it is split; a null has no string and leaves from and to as they
                      // were.
                      if (points) {
                        auto v = base::json::parse(*points);
                        const auto* text = v ? v->as_string() : nullptr;
                        auto semi = text ? text->find(';') : std::string::npos;
                        // Each half gets its quotes back, giving it the form of a script's own
                        // JSON string result before parse_point reads it.
                        if (semi != std::string::npos) {
                          *from = '"' + text->substr(0, semi) + '"';
                          *to = '"' + text->substr(semi + 1) + '"';
                        }
                      }
                      // The points are relative to the page, but the mouse moves in screen
                      // coordinates. With the page at 50,80, the point 860,208 becomes 910,288. If
                      // the position is unknown, the offset is zero.
                      auto at = window->page_position();
                      const int ox = at ? at->x : 0;
                      const int oy = at ? at->y : 0;
                      auto [x1, y1] = parse_point(*from);
                      auto [x2, y2] = parse_point(*to);
                      // The pointer is brought to the starting point and synced before the button
                      // goes down, so the drag begins beside the first message.
                      input->move(ox + x1, oy + y1);
                      input->sync();
                      input->drag(ox + x1, oy + y1, ox + x2, oy + y2, 16);
                      input->sync();
                      // Selection mode is looked for after a pause, which gives the page time to
                      // handle the mouse events. Checking at once could start a second drag over a
                      // selection that is just appearing.
                      app.scheduler().schedule(
                          std::chrono::milliseconds(500), [steps, next, attempt, left, window] {
                            window->evaluate_script_with_result(
                                "!!document.querySelector('.message-selectable')",
                                [steps, next, attempt, left](auto r) {
                                  // Results are JSON text, hence the comparison with "true". A
                                  // script that fails counts as no selection and leads to another
                                  // attempt.
                                  if (r && *r == "true") return next();
                                  if (left <= 0) return steps->fail("no selection after dragging");
                                  (*attempt)(left - 1);
                                });
                          });
                    });
              };
              (*attempt)(10);
            });
        // The anchored pattern matches an element whose whole text is the count, such as "2
        // messages selected", and not a container with more text around it. Any count ends the
        // wait; whether it is the right one is checked after the run. The text kept has the form
        // "2 messages selected | first row / second row".
        steps->add(
            "the selection bar counts what is selected",
            w.wait_in("main",
                      "(() => { const bar = [...document.querySelectorAll('span, div')].find((e) =>"
                      " /^\\d+ messages? selected$/.test(e.textContent.trim()));"
                      " if (!bar) return null; const rows = [...document.querySelectorAll("
                      "'.message-selectable.selected article')].map((a) => a.textContent);"
                      " return bar.textContent.trim() + ' | ' + rows.join(' / '); })()",
                      selected.get()));
        steps->add("picture", w.picture("main", "box_selection_journey.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));

  ASSERT_EQ(code, 0) << failure;
  // Checked before the pointer is dereferenced below.
  ASSERT_TRUE(selected);
  // The searches are for substrings because a row's text may hold more than the message body.
  EXPECT_NE(selected->find("2 messages selected"), std::string::npos) << *selected;
  EXPECT_NE(selected->find("First point of the plan"), std::string::npos) << *selected;
  EXPECT_NE(selected->find("Second point of the plan"), std::string::npos) << *selected;
  // The drag ends 12 pixels into the second row, so a selected third message would mean the box
  // reached too far.
  EXPECT_EQ(selected->find("Third point"), std::string::npos) << *selected;
  // With an error code the removal does not throw. A failed ASSERT above returns earlier and
  // leaves the folder in place.
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

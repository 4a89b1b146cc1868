// The built application on a real display, just started: a click on a room and the keys typed
// straight after it, with no wait for the room to show, all reach the composer in order (the
// room's page is still being fetched and drawn while the first of them arrive), and Enter sends
// the whole text to Bob.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "client_api.hpp"
#include "shell/gtk/gtk_shell.hpp"
// chat_window_test.cpp gives the executable the support header's suppressions.
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "gtk/gtk_test_support.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "support/room_client.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Types `text` one key every `gap`, as a quick typist does, then calls `done`.
void type_slowly(shell::App& app, shell::testing::X11Input& input, std::string text,
                 std::chrono::milliseconds gap, std::function<void()> done) {
  if (text.empty()) return done();
  input.type(text.substr(0, 1));
  input.sync();
  app.scheduler().schedule(gap, [&app, &input, rest = text.substr(1), gap, done] {
    type_slowly(app, input, rest, gap, done);
  });
}

// True once the focused composer holds exactly `text`.
std::string composer_holding_exactly(std::string_view text) {
  return "(() => { const f = document.activeElement; if (!f || !f.isContentEditable ||"
         " !f.closest('.composer')) return null; return f.textContent.replace(/\\ufeff/g, '') === " +
         std::string(js_string(text)) + " ? true : null; })()";
}

TEST(FirstRoomTypingJourney, KeysTypedRightAfterTheFirstClickAfterAStartAllReachTheComposer) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room();
  ASSERT_TRUE(planning) << planning.error();
  auto& hs = *planning->hs;
  const auto bob = planning->bob;
  const auto room = planning->room_id;
  ASSERT_TRUE(hs.send_text("@bob:localhost", room, "Morning, anything new?"));

  auto root = std::filesystem::temp_directory_path() /
              ("tovra-first-room-typing-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", hs.base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  const std::string typed = "typed at once";
  std::vector<std::string> bodies;
  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("the room list shows the room",
                   w.wait_in("main", centre_of_text("body", "Planning")));
        // A person's window has the keyboard already: the pointer over it gives it the focus.
        steps->add("the window has the keyboard", [&, steps, window](std::function<void()> next) {
          shell::testing::poll_global(
              app, window, centre_of_text("body", "Planning"),
              [&, steps, window, next](std::string point) {
                auto [x, y] = parse_point(point);
                auto at = window->outer_position();
                input->move((at ? at->x : 0) + x, (at ? at->y : 0) + y);
                input->sync();
                window->evaluate_script("window.__log = []; const note = (t) => window.__log.push(t + ' @' + Math.round(performance.now()));"
                  "window.addEventListener('keydown', (e) => note('kd ' + e.key + ' ' + e.target.tagName + '.' + e.target.className), true);"
                  "window.addEventListener('focusin', (e) => note('fi ' + e.target.tagName + '.' + e.target.className), true);"
                  "window.addEventListener('click', (e) => note('click ' + e.target.tagName), true);"
                  "window.addEventListener('beforeinput', (e) => note('bi ' + e.inputType + ' ' + e.data), true);");
                WindowSteps{&app, steps, input.get()}.wait_in("main", "document.hasFocus() ? true : null")(next);
              });
        });
        // The click and the keys in one go: nothing waits for the room to show.
        steps->add("click the room and type at once", [&, steps, window](std::function<void()> next) {
          shell::testing::poll_global(
              app, window, centre_of_text("body", "Planning"),
              [&, steps, window, next](std::string point) {
                if (point == "timeout") return steps->fail("no room to click");
                click_at(*window, *input, point);
                // The page takes a pointer's events a little after keys sent at the same moment;
                // the typing starts once the click is in, before anything of the room shows.
                shell::testing::poll_global(
                    app, window,
                    "document.activeElement?.closest('a')?.textContent.includes('Planning') ?"
                    " true : null",
                    [&, steps, next](std::string r) {
                      if (r == "timeout") return steps->fail("the click never reached the room's row");
                      type_slowly(app, *input, typed, std::chrono::milliseconds(15), next);
                    });
              });
        });
        steps->add("the composer holds every key typed", [&, steps, window](std::function<void()> next) {
          shell::testing::poll_global(
              app, window, composer_holding_exactly(typed),
              [&, steps, window, next](std::string r) {
                if (r != "timeout") return next();
                // Says what the composer holds instead, and where the focus is.
                window->evaluate_script_with_result(
                    "JSON.stringify([document.querySelector('.composer [contenteditable]')?.textContent"
                    " ?? null, window.__log])",
                    [steps](auto shown) { steps->fail("the composer holds " + (shown ? *shown : std::string("?"))); });
              },
              /*tries=*/200);
        });
        steps->add("send", [&](std::function<void()> next) {
          input->key("Return");
          input->sync();
          next();
        });
        steps->add("bob receives the whole text", [&, steps](std::function<void()> next) {
          poll_until(
              app,
              [&] {
                bodies.clear();
                for (const Value& c : message_contents_seen_by(hs, bob.access_token, room)) {
                  const Value* body = c.find("body");
                  if (body && body->as_string()) bodies.emplace_back(*body->as_string());
                }
                for (const auto& b : bodies) {
                  if (b == typed) return true;
                }
                return false;
              },
              [steps, next](bool seen) { seen ? next() : steps->fail("bob never received it"); });
        });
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

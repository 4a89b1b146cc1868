// The built application on a real display, used as a person would: signed in as Alice, it shows
// her rooms; a click opens the room with Bob, whose earlier message is there; a message typed
// with real key presses into the composer and sent with Enter reaches Bob over the client-server
// API; Bob's answer appears in the window.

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

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "client_api.hpp"
#include "gtk/gtk_test_support.hpp"
#include "shell/gtk/gtk_shell.hpp"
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

// The bodies of the room's latest messages as Bob's client reads them.
std::string bodies_seen_by(const testkit::Homeserver& hs, const std::string& token,
                           const std::string& room_id) {
  std::string out;
  for (const Value& e : latest_events(hs, token, room_id)) {
    const Value* content = e.find("content");
    const Value* text = content ? content->find("body") : nullptr;
    if (text && text->as_string()) out += *text->as_string() + "\n";
  }
  return out;
}

TEST(ChatWindow, SignedInUserOpensARoomSendsWithTheKeyboardAndSeesTheAnswer) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  // Keys become text through GTK's own input method, not one of the desktop's.
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room();
  ASSERT_TRUE(planning) << planning.error();
  auto* hs = &planning->hs;
  auto* bob = &planning->bob;
  auto* room = &planning->room_id;
  ASSERT_TRUE((*hs)->send_text("@bob:localhost", *room, "Morning, are we on for today?"));

  auto root =
      std::filesystem::temp_directory_path() / ("tovra-chat-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", (*hs)->base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  const std::string mine = "Yes, at 10 in the small room";
  const std::string answer = "Great, see you there";
  std::string step = "start", bob_saw;
  std::vector<std::uint8_t> png;

  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        auto click = [window, &input](const std::string& point) {
          click_at(*window, *input, point);
        };
        auto finish = [&app, window, &png, &step](std::string last) {
          step = std::move(last);
          window->snapshot_png([&app, &png](shell::Result<shell::Bytes> r) {
            if (r) png = *r;
            app.exit(0);
          });
        };
        // Bob answers once his client sees the message, read every 100 ms.
        auto wait_for_bob = std::make_shared<std::function<void(int)>>();
        *wait_for_bob = [&, window, wait_for_bob, finish](int tries) {
          bob_saw = bodies_seen_by(**hs, bob->access_token, *room);
          if (bob_saw.find(mine) == std::string::npos) {
            if (tries <= 0) return finish("bob never received the message");
            app.scheduler().schedule(std::chrono::milliseconds(100),
                                     [wait_for_bob, tries] { (*wait_for_bob)(tries - 1); });
            return;
          }
          step = "waiting for the answer";
          (void)(*hs)->send_text("@bob:localhost", *room, answer);
          shell::testing::poll_global(
              app, window, centre_of_text("body", answer),
              [finish](std::string r) { finish(r == "timeout" ? "answer not shown" : "done"); },
              /*tries=*/300);
        };
        step = "waiting for the room list";
        shell::testing::poll_global(
            app, window, centre_of_text("body", "Planning"),
            [&, window, click, wait_for_bob, finish](std::string r) {
              if (r == "timeout") return finish("the room is not in the list");
              click(r);
              step = "waiting for the room's history";
              shell::testing::poll_global(
                  app, window, centre_of_text("body", "Morning, are we on for today?"),
                  [&, window, click, wait_for_bob, finish](std::string r) {
                    if (r == "timeout") return finish("the room's history is not shown");
                    step = "waiting for the composer";
                    shell::testing::poll_global(
                        app, window, start_of(kComposerField),
                        [&, window, click, wait_for_bob, finish](std::string r) {
                          if (r == "timeout") return finish("no composer");
                          // Types into the composer, clicking it first; Enter once the text is
                          // there. On a loaded display keys typed right after the focus moved
                          // can be lost, so a person would look and type again.
                          auto attempt = std::make_shared<std::function<void(int)>>();
                          *attempt = [&, window, click, wait_for_bob, finish, attempt,
                                      point = r](int left) {
                            click(point);
                            step = "waiting for the composer's focus";
                            shell::testing::poll_global(
                                app, window, std::string(kComposerFocused),
                                [&, window, wait_for_bob, finish, attempt, left](std::string r) {
                                  if (r == "timeout")
                                    return finish("the composer did not take the focus");
                                  input->type(mine);
                                  input->sync();
                                  shell::testing::poll_global(
                                      app, window,
                                      "(() => { const f = document.activeElement;"
                                      " return f && f.textContent.includes(" +
                                          js_string(mine) + ") ? true : null; })()",
                                      [&, wait_for_bob, finish, attempt, left](std::string r) {
                                        if (r == "timeout") {
                                          if (left > 0) return (*attempt)(left - 1);
                                          return finish("typed text never reached the composer");
                                        }
                                        input->key("Return");
                                        input->sync();
                                        step = "waiting for bob";
                                        (*wait_for_bob)(150);
                                      },
                                      /*tries=*/40);
                                });
                          };
                          (*attempt)(2);
                        });
                  },
                  /*tries=*/300);
            },
            /*tries=*/300);
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));

  ASSERT_EQ(code, 0) << "stopped while " << step;
  write_screenshot("chat_window.png", png);
  EXPECT_EQ(step, "done") << "bob saw:\n" << bob_saw;
  // Sent once: Bob's client holds the message exactly once.
  const auto first = bob_saw.find(mine);
  ASSERT_NE(first, std::string::npos) << bob_saw;
  EXPECT_EQ(bob_saw.find(mine, first + 1), std::string::npos) << bob_saw;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

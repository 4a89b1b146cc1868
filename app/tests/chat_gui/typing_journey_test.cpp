// The built application on a real display, with Bob in Alice's room on the test homeserver:
// when Bob types (his client tells the server), Alice's window says so above her composer; when
// Bob reads Alice's message, "Read by Bob" shows under it; when Alice types in her composer with
// real key presses, the server sees her typing, and sending the message ends it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/json/value.hpp"
#include "base/url/percent_encoding.hpp"
#include "client/testing/recording_sink.hpp"
#include "client_api.hpp"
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

// True once an element with role status above the composer says `text`.
std::string status_above_composer(std::string_view text) {
  // Yields true or null, never false. The height check matters because an element that isn't
  // rendered has an all-zero rectangle: its bottom of 0 would pass the "above the composer"
  // comparison. Just the first status element containing the text is examined.
  return "(() => { const want = " + js_string(text) +
         "; const field = document.querySelector('[contenteditable=\"true\"]');"
         " if (!field) return null; const s = [...document.querySelectorAll('[role=\"status\"]')]"
         ".find((el) => el.textContent.includes(want)); if (!s) return null;"
         " const r = s.getBoundingClientRect(); if (r.height === 0) return null;"
         " return r.bottom <= field.getBoundingClientRect().top ? true : null; })()";
}

// True once the timeline row of the message `body` shows `text` (under the message).
std::string row_shows(std::string_view body, std::string_view text) {
  // `&&` binds tighter than `?:`, so a row that isn't there yet gives null too. The first article
  // containing `body` is taken, so `body` must be unique among the messages shown.
  return "(() => { const row = [...document.querySelectorAll('article')].find((a) =>"
         " a.textContent.includes(" +
         js_string(body) + ")); return row && row.textContent.includes(" + js_string(text) +
         ") ? true : null; })()";
}

// Asks the homeserver rather than the page, so it proves that the typing notice really left the
// application. `user` must be the full id, as in "@alice:localhost".
bool typing(testkit::Homeserver& hs, const std::string& room, const std::string& user) {
  auto users = hs.typing_users(room);
  return std::ranges::find(users, user) != users.end();
}

// The room, the question and Alice's stored session are prepared before the application starts.
// The callback then queues steps, each of which calls `next` to hand over to the following one or
// reports a failure, which ends up in `failure`.
TEST(ChatWindow, ShowsBobTypingAndHisReadReceiptAndTellsTheServerAliceTypes) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  // Set before GTK starts, so that the synthetic key presses are handled in-process by the simple
  // input method, whatever the desktop has configured.
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room();
  ASSERT_TRUE(planning) << planning.error();
  auto& hs = *planning->hs;
  const std::string bob_token = planning->bob.access_token;
  const std::string room = planning->room_id;
  const std::string question = "Shall we ship on Friday?";
  // Sent as Alice, because the receipt is to appear under her own message. The returned event id
  // is needed later for the receipt's path.
  auto asked = hs.send_text("@alice:localhost", room, question);
  ASSERT_TRUE(asked) << asked.error();

  // The process id keeps parallel runs apart; clearing the directory first removes what an earlier
  // process with the same id may have left.
  auto root =
      std::filesystem::temp_directory_path() / ("tovra-typing-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", hs.base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  const std::string answer = "Friday works";
  // Each id has to stay a single path segment; a slash inside an event id would otherwise split
  // the path.
  const std::string user_path =
      base::url::percent_encode("@bob:localhost", base::url::kComponentSet);
  const std::string event_path = base::url::percent_encode(*asked, base::url::kComponentSet);
  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        // What Bob's client does, as one step that must be answered 200.
        auto bob_does = [&, steps](std::string method, std::string path, Value body) {
          // The method, path and body are copied because the outer lambda's parameters are gone
          // when the step runs. `hs` and `bob_token` can be references, as they belong to the test
          // body, which outlives the run.
          return [&, steps, method, path, body](std::function<void()> next) {
            int status = client_send(hs, bob_token, method, path, body);
            // Returns without calling `next`, so the journey doesn't go on from a refused request.
            if (status != 200) return steps->fail("answered " + std::to_string(status));
            next();
          };
        };
        // Waits until the server does or does not see Alice typing.
        auto server_sees_alice = [&, steps](bool expected) {
          return [&, steps, expected](std::function<void()> next) {
            poll_until(
                app, [&, expected] { return typing(hs, room, "@alice:localhost") == expected; },
                [steps, next](bool ok) {
                  if (!ok) return steps->fail("timed out");
                  next();
                });
          };
        };

        steps->add("open the room", w.click("main", centre_of_text("body", "Planning")));
        steps->add("the question is shown", w.wait_in("main", centre_of_text("body", question)));
        steps->add("bob starts typing",
                   bob_does("PUT", room_path(room) + "/typing/" + user_path,
                            Value::object({{"typing", true}, {"timeout", 30000}})));
        steps->add("alice sees bob typing above her composer",
                   w.wait_in("main", status_above_composer("Bob is typing…")));
        steps->add("bob reads the question",
                   bob_does("POST", room_path(room) + "/receipt/m.read/" + event_path,
                            Value::empty_object()));
        steps->add("the receipt shows under the question",
                   w.wait_in("main", row_shows(question, "Read by Bob")));
        steps->add("picture", w.picture("main", "typing_journey.png"));
        // Stopping explicitly means the next step needn't wait for the 30000 ms asked for above to
        // run out.
        steps->add("bob stops typing", bob_does("PUT", room_path(room) + "/typing/" + user_path,
                                                Value::object({{"typing", false}})));
        steps->add(
            "the notice goes",
            w.wait_in("main", "document.body.textContent.includes('is typing') ? null : true"));
        // Alice clicks into her composer and writes.
        steps->add("click the composer", w.click("main", start_of(kComposerField)));
        // Key presses go to whatever has the focus, so typing before this holds could lose the
        // answer's first letters.
        steps->add("the composer has the focus", w.wait_in("main", std::string(kComposerFocused)));
        steps->add("alice types", [&](std::function<void()> next) {
          input->type(answer);
          input->sync();
          next();
        });
        // Must come before the send: Alice isn't typing at the start either, so without this the
        // later wait for "not typing" could pass without proving anything.
        steps->add("the server sees alice typing", server_sees_alice(true));
        steps->add("alice sends", [&](std::function<void()> next) {
          input->key("Return");
          input->sync();
          next();
        });
        steps->add("her typing ends with the send", server_sees_alice(false));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));

  // A failed run returns here, leaving the directory in place.
  ASSERT_EQ(code, 0) << failure;
  EXPECT_FALSE(hs.requests_to("PUT", ".*/typing/@alice:localhost").empty());
  std::error_code ec;
  // With the error code, a failed removal neither throws nor fails the test.
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

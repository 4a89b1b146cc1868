// The built application on a real display while the homeserver goes away and comes back, used
// as a person would: signed in as Alice with the room with Bob open, the homeserver stops; the
// room sidebar says "Disconnected"; a message typed and sent with Enter waits, shown as sending
// and never as failed; the homeserver comes back, and without anything more from the user the
// message reaches Bob, once, and the sidebar says nothing any more.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "client_api.hpp"
// chat_window_test.cpp defines the leak suppressions of this binary.
#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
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

// How many of the room's latest messages Bob reads with this body.
int times_seen_by_bob(const testkit::Homeserver& hs, const std::string& token,
                      const std::string& room_id, const std::string& body) {
  int n = 0;
  for (const auto& content : message_contents_seen_by(hs, token, room_id)) {
    const auto* text = content.find("body");
    if (text && text->as_string() && *text->as_string() == body) ++n;
  }
  return n;
}

// The sidebar's sync status line, or null.
std::string sync_status_line(std::string_view status) {
  return "(() => { const el = document.querySelector('nav [data-sync-status=" +
         std::string(status) +
         "]'); return el && el.getBoundingClientRect().height > 0 ? el.textContent : null; })()";
}

// True once `text` shows outside the room sidebar (in the open room).
std::string in_timeline(const std::string& text) {
  return "(() => { const want = " + js_string(text) +
         "; for (const el of document.querySelectorAll('body *')) {"
         " if (el.children.length === 0 && el.textContent.includes(want) && !el.closest('nav'))"
         " return true; } return null; })()";
}

// True once the message with `body` shows as failed (its retry button or failure mark beside it).
// The message `body` shown as still on its way (its sending mark), and not as failed.
std::string shown_sending(const std::string& body) {
  return "(() => { const want = " + js_string(body) +
         "; for (const el of document.querySelectorAll('body *')) {"
         " if (el.children.length !== 0 || !el.textContent.includes(want)) continue;"
         " for (let up = el, i = 0; up && i < 8; up = up.parentElement, ++i) {"
         " if (up.querySelector('[aria-label=\"Retry send\"], [aria-label=\"Failed to send\"]'))"
         " return null;"
         " if (up.querySelector('[role=\"status\"][aria-label=\"Sending\"]')) return true; } }"
         " return null; })()";
}

std::string shown_failed(const std::string& body) {
  return "(() => { const want = " + js_string(body) +
         "; for (const el of document.querySelectorAll('body *')) {"
         " if (el.children.length !== 0 || !el.textContent.includes(want)) continue;"
         " for (let up = el, i = 0; up && i < 8; up = up.parentElement, ++i) {"
         " if (up.querySelector('[aria-label=\"Retry send\"], [aria-label=\"Failed to send\"]'))"
         " return true; } } return null; })()";
}

TEST(OfflineJourney, AMessageTypedWhileTheServerIsAwayReachesBobByItselfOnceItIsBack) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room();
  ASSERT_TRUE(planning) << planning.error();
  auto* hs = &planning->hs;
  auto* bob = &planning->bob;
  auto* room = &planning->room_id;
  const std::string earlier = "Are the slides ready?";
  ASSERT_TRUE((*hs)->send_text("@bob:localhost", *room, earlier));

  auto root =
      std::filesystem::temp_directory_path() / ("tovra-offline-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", (*hs)->base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  const std::string mine = "Sent while the server was away";
  std::string failure, offline_text;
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
        WindowSteps page{&app, &steps, &*input};

        // A click on a list still settling can miss: a person who sees no room open clicks again.
        auto open_room = std::make_shared<std::function<void(int, std::function<void()>)>>();
        *open_room = [&app, page, window, open_room](int left, std::function<void()> next) {
          page.click("main", centre_of_text("nav[aria-label=\"Chats\"]", "Planning"))(
              [&app, page, window, open_room, left, next] {
                shell::testing::poll_global(
                    app, window, start_of(kComposerField),
                    [open_room, page, left, next](std::string r) {
                      if (r != "timeout") return next();
                      if (left <= 0) return page.steps->fail("the room does not open");
                      (*open_room)(left - 1, next);
                    },
                    /*tries=*/60);
              });
        };
        steps.add("open the room",
                  [open_room](std::function<void()> next) { (*open_room)(2, next); });
        steps.add("the room's history shows", page.wait_in("main", in_timeline(earlier)));
        steps.add(
            "nothing is said about the connection",
            page.wait_in("main", "document.querySelector('nav [data-sync-status]') ? null : true"));
        steps.add("the homeserver goes away", [&](std::function<void()> next) {
          (*hs)->stop();
          next();
        });
        steps.add("the sidebar says so",
                  page.wait_in("main", sync_status_line("offline"), &offline_text));
        // Typed where the focus is once the room is open; a person who sees the composer
        // without the focus clicks it first.
        steps.add("the composer has the focus", [&app, page, window](std::function<void()> next) {
          shell::testing::poll_global(
              app, window, std::string(kComposerFocused),
              [page, next](std::string r) {
                if (r != "timeout") return next();
                page.click("main", start_of(kComposerField))(
                    [page, next] { page.wait_in("main", std::string(kComposerFocused))(next); });
              },
              /*tries=*/20);
        });
        steps.add("type the message and send it", [&, page](std::function<void()> next) {
          input->type(mine);
          input->sync();
          page.wait_in(
              "main",
              "(() => { const f = document.activeElement; return f && f.textContent.includes(" +
                  js_string(mine) + ") ? true : null; })()")([&, next] {
            input->key("Return");
            input->sync();
            next();
          });
        });
        steps.add("the message waits", page.wait_in("main", shown_sending(mine), nullptr, 900));
        steps.add("offline picture", page.picture("main", "offline-message-waiting.png"));
        steps.add(
            "only the sidebar speaks of the connection",
            page.wait_in(
                "main",
                "document.querySelectorAll('[data-sync-status]').length === 1 ? true : null"));
        steps.add("the homeserver comes back", [&](std::function<void()> next) {
          auto back = (*hs)->restart();
          if (!back) return steps.fail(back.error());
          next();
        });
        steps.add("the message reaches bob by itself", [&](std::function<void()> next) {
          poll_until(
              app, [&] { return times_seen_by_bob(**hs, bob->access_token, *room, mine) > 0; },
              [&, next](bool seen) {
                if (!seen) return steps.fail("bob never received the message");
                next();
              },
              /*tries=*/900);
        });
        steps.add(
            "the sidebar says nothing any more",
            page.wait_in("main", "document.querySelector('nav [data-sync-status]') ? null : true"));
        steps.add("the message no longer shows failed",
                  page.wait_in("main", "(" + shown_failed(mine) + ") ? null : true"));
        steps.add("back picture", page.picture("main", "offline-back-sent.png"));
        steps.run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(150));

  ASSERT_EQ(code, 0) << "stopped at "
                     << (failure.empty() && kept_steps ? kept_steps->current() : failure);
  EXPECT_EQ(offline_text, "\"Disconnected\"");
  // Sent once: Bob's client holds the message exactly once.
  EXPECT_EQ(times_seen_by_bob(**hs, bob->access_token, *room, mine), 1);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

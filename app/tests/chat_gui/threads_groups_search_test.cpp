// The built application on a real display, used as a person would, with Bob and Carol on the
// homeserver beside Alice: "Reply in thread" on Bob's question opens the thread beside the room;
// a reply typed there with real key presses reaches the server as a reply in that thread, and
// Bob's answer in the thread appears in the thread pane. The search panel finds an older message
// and "Go to chat location" shows it in a focused timeline. The "New" menu's "Create group"
// dialog makes a group with Bob and Carol, and both see the invitation from Alice.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "client_api.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_driver.hpp"
#include "support/page_probe.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using base::json::Value;

const base::json::String* text_at(const Value& v, std::initializer_list<const char*> path) {
  const Value* at = &v;
  for (const char* key : path) {
    at = at->find(key);
    if (!at) return nullptr;
  }
  return at->as_string();
}

// Whether Bob's client reads a message holding `body` sent by Alice as a reply in the thread of
// `root`.
bool thread_reply_seen(const testkit::Homeserver& hs, const std::string& token,
                       const std::string& room_id, const std::string& root,
                       const std::string& body) {
  for (const Value& e : latest_events(hs, token, room_id)) {
    const auto* text = text_at(e, {"content", "body"});
    const auto* rel = text_at(e, {"content", "m.relates_to", "rel_type"});
    const auto* to = text_at(e, {"content", "m.relates_to", "event_id"});
    const auto* sender = text_at(e, {"sender"});
    if (text && text->find(body) != std::string::npos && rel && *rel == "m.thread" && to &&
        *to == root && sender && *sender == "@alice:localhost")
      return true;
  }
  return false;
}

// The room the user of `token` is invited to under `name`, with who invited them; empty when none.
std::pair<std::string, std::string> invitation_named(const testkit::Homeserver& hs,
                                                     const std::string& token,
                                                     const std::string& user_id,
                                                     const std::string& name) {
  auto sync = client_get(hs, token, "/_matrix/client/v3/sync?timeout=0");
  const Value* invites = sync ? sync->find("rooms") : nullptr;
  invites = invites ? invites->find("invite") : nullptr;
  if (!invites || !invites->as_object()) return {};
  for (const auto& [room_id, room] : *invites->as_object()) {
    const Value* events = room.find("invite_state");
    events = events ? events->find("events") : nullptr;
    if (!events || !events->as_array()) continue;
    std::string room_name, inviter;
    for (const Value& e : *events->as_array()) {
      const auto* type = text_at(e, {"type"});
      if (!type) continue;
      if (*type == "m.room.name") {
        if (const auto* n = text_at(e, {"content", "name"})) room_name = *n;
      } else if (*type == "m.room.member") {
        const auto* key = text_at(e, {"state_key"});
        const auto* membership = text_at(e, {"content", "membership"});
        const auto* sender = text_at(e, {"sender"});
        if (key && *key == user_id && membership && *membership == "invite" && sender)
          inviter = *sender;
      }
    }
    if (room_name == name) return {room_id, inviter};
  }
  return {};
}

// The page's thread pane: the pane whose header closes the thread.
constexpr std::string_view kThreadPane =
    "([...document.querySelectorAll('section')].find((s) =>"
    " s.querySelector('button[aria-label=\"Close thread\"]')) ?? null)";

// The actions button of the timeline message holding `text`: the one button of the smallest
// part of the page that holds both.
std::string actions_button_of(std::string_view text) {
  return "(() => { const want = " + js_string(text) +
         "; let row = null; for (const el of document.querySelectorAll('*')) {"
         " if (!el.textContent.includes(want)) continue;"
         " if (el.querySelectorAll('button[aria-label=\"Message actions\"]').length === 1)"
         " row = el; } return row?.querySelector('button[aria-label=\"Message actions\"]') ??"
         " null; })()";
}

TEST(ChatWindow, RepliesInAThreadFindsAMessageBySearchAndCreatesAGroup) {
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
  auto carol = (*hs)->register_user("carol", "pw-c", "Carol");
  ASSERT_TRUE(carol);
  // The message the search finds lies far back, behind more than the timeline loads at first.
  const std::string older = "The budget sheet is in the shared folder";
  ASSERT_TRUE((*hs)->send_text("@bob:localhost", *room, older));
  for (int i = 0; i < 150; ++i) {
    ASSERT_TRUE((*hs)->send_text(i % 2 ? "@alice:localhost" : "@bob:localhost", *room,
                                 "Status line " + std::to_string(i)));
  }
  const std::string question = "Who takes the launch notes?";
  auto root_event = (*hs)->send_text("@bob:localhost", *room, question);
  ASSERT_TRUE(root_event) << root_event.error();

  auto root =
      std::filesystem::temp_directory_path() / ("tovra-chat-threads-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", (*hs)->base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  const std::string mine = "I can take them";
  const std::string answer = "Thanks, I will send the outline";
  const std::string group = "Launch crew";
  std::string failure;
  std::pair<std::string, std::string> bob_invite, carol_invite;
  std::vector<std::uint8_t> thread_png, focused_png;
  std::shared_ptr<Steps> kept_steps;

  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        // The application keeps the steps; the steps' own callbacks only point at them.
        auto owned_steps = std::make_shared<Steps>(app, failure);
        app.manage(owned_steps);
        kept_steps = owned_steps;
        Steps& steps = *owned_steps;
        auto owned_driver = std::make_shared<Driver>(app, window, steps, *input);
        app.manage(owned_driver);
        Driver& page = *owned_driver;
        auto picture = [window](std::vector<std::uint8_t>& out) {
          return [window, &out](std::function<void()> next) {
            window->snapshot_png([&out, next](shell::Result<shell::Bytes> r) {
              if (r) out = *r;
              next();
            });
          };
        };
        const std::string thread = std::string(kThreadPane);
        const std::string dialog = "document.querySelector('[role=\"dialog\"]')";

        // A thread beside the room.
        steps.add("open the room", page.click_at(centre_of_text("body", "Planning")));
        steps.add("open the message's actions",
                  page.hover_then_click(
                      centre_of_text("body", question),
                      centre_of(actions_button_of(question)),
                      centre_of(element_with_text("document", "[role=\"menuitem\"]",
                                                  "Reply in thread"))));
        steps.add("choose Reply in thread",
                  page.click_at(centre_of(
                      element_with_text("document", "[role=\"menuitem\"]", "Reply in thread"))));
        steps.add("the thread pane shows the root",
                  page.wait(centre_of_text_within(thread, question)));
        steps.add("reply in the thread",
                  page.type_into(centre_of("(" + thread + ")?.querySelector(" +
                                           js_string(kComposerField) + ")"),
                                 thread, mine, "Return"));
        steps.add("the reply reaches the thread on the server",
                  [&, bob = *bob](std::function<void()> next) {
                    page.until(
                        [&] {
                          return thread_reply_seen(**hs, bob.access_token, *room, *root_event,
                                                   mine);
                        },
                        next);
                  });
        steps.add("bob answers in the thread", [&](std::function<void()> next) {
          auto sent = (*hs)->send_event(
              "@bob:localhost", *room, "m.room.message",
              Value::object({{"msgtype", "m.text"},
                             {"body", answer},
                             {"m.relates_to", Value::object({{"rel_type", "m.thread"},
                                                             {"event_id", *root_event},
                                                             {"is_falling_back", true}})}}));
          if (!sent) return steps.fail(sent.error());
          next();
        });
        steps.add("the answer shows in the thread pane",
                  page.wait(centre_of_text_within(thread, answer)));
        steps.add("thread picture", picture(thread_png));

        // A search hit shown in its place. The thread lies over the room in this narrow window:
        // the room's strip brings its header, with the search, forward.
        steps.add("bring the room forward",
                  page.click_at(centre_of("document.querySelector("
                                          "'button[aria-label=\"Bring left panel to front\"]')")));
        steps.add("open the search panel",
                  page.click_at(centre_of("document.querySelector("
                                          "'button[aria-label=\"Search messages\"]')")));
        steps.add("search for the message",
                  page.type_into(centre_of("(" + dialog + ")?.querySelector('input[type=\"search\"]')"),
                                 dialog, "budget", "Return"));
        steps.add("go to the hit's chat location",
                  page.hover_then_click(
                      centre_of(element_with_text(dialog, "[data-result]", older)),
                      centre_of(element_with_text(dialog, "button", "Go to chat location"))));
        // The window's room section is too narrow for the main pane beside the thread: the
        // thread gives way to the message jumped to.
        steps.add("the focused timeline shows the message",
                  page.wait("(() => { if (document.querySelector('[role=\"dialog\"]')) return null;"
                            " if (" + thread + ") return null;"
                            " const back = " +
                            element_with_text("document", "button", "Back to the latest messages") +
                            "; if (!back) return null; const at = " +
                            centre_of_text_within("document.body", older) +
                            "; if (!at) return null; const [x, y] = at.split(',').map(Number);"
                            " return y > 0 && y < innerHeight ? at : null; })()"));
        steps.add("focused picture", picture(focused_png));

        // A group with two members.
        steps.add("open the New menu",
                  page.click_at(centre_of("document.querySelector('button[aria-label=\"New\"]')")));
        steps.add("choose Create group",
                  page.click_at(centre_of(
                      element_with_text("document", "[role=\"menuitem\"]", "Create group"))));
        steps.add("name the group",
                  page.type_into(centre_of("(" + dialog + ")?.querySelector('input[placeholder=\"Team chat\"]')"),
                                 dialog, group, ""));
        for (const char* person : {"Bob", "Carol"}) {
          steps.add(std::string("choose ") + person,
                    page.click_at(centre_of("(" + dialog + ")?.querySelector(" +
                                            js_string(std::string("input[type=\"checkbox\"][aria-label=\"") +
                                                      person + "\"]") +
                                            ")")));
        }
        steps.add("create it",
                  page.click_at(centre_of("(" + dialog + ")?.querySelector('button[type=\"submit\"]')")));
        steps.add("the new group opens",
                  page.wait("!document.querySelector('[role=\"dialog\"]') && " +
                            element_with_text("document", "h2", group) + " ? true : null"));
        steps.add("both are invited by alice", [&, bob = *bob, carol = *carol](std::function<void()> next) {
          page.until(
              [&] {
                bob_invite = invitation_named(**hs, bob.access_token, bob.user_id, group);
                carol_invite = invitation_named(**hs, carol.access_token, carol.user_id, group);
                return !bob_invite.first.empty() && !carol_invite.first.empty();
              },
              next);
        });
        steps.run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(150));

  write_screenshot("thread-beside-room.png", thread_png);
  write_screenshot("focused-search-hit.png", focused_png);
  ASSERT_EQ(code, 0) << "stopped at "
                     << (failure.empty() && kept_steps ? kept_steps->current() : failure);
  EXPECT_EQ(bob_invite.first, carol_invite.first);
  EXPECT_EQ(bob_invite.second, "@alice:localhost");
  EXPECT_EQ(carol_invite.second, "@alice:localhost");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

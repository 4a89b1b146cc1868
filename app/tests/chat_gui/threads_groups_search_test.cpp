// The built application on a real display, used as a person would, with Bob and Carol on the
// homeserver beside Alice: a reaction on Bob's question, chosen in the emoji picker that the
// message menu's "Add reaction" opens, stays, though the same send from her device took effect
// while the server held its answer, and the server keeps it once (no redaction follows).
// "Reply in thread" on Bob's question opens the thread beside the room;
// a reply typed there with real key presses reaches the server as a reply in that thread, and
// Bob's answer in the thread appears in the thread pane. The search panel finds an older message
// and "Go to chat location" shows it in a focused timeline. The "New" menu's "Create group"
// dialog makes a group with Bob and Carol, and both see the invitation from Alice.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "base/url/percent_encoding.hpp"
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

constexpr const char* kReactionSends = "/_matrix/client/v3/rooms/.*/send/m.reaction/.*";
constexpr const char* kRedactions = "/_matrix/client/v3/rooms/.*/redact/.*";

// True once the timeline's message holding `text` shows the user's own reaction `key` from Alice.
std::string own_reaction_under(std::string_view text, std::string_view key) {
  return "(() => { const row = [...document.querySelectorAll('[role=\"log\"] article')].find((a) =>"
         " a.textContent.includes(" + js_string(text) + ")); if (!row) return null;"
         " return [...row.querySelectorAll('[role=\"group\"] button[aria-pressed]')]"
         ".some((b) => b.getAttribute('aria-pressed') === 'true' && b.textContent.includes(" +
         js_string(key) + ") && b.textContent.includes('Alice')) || null; })()";
}

// The highest stream position a sync of the recorded ones started from: the app has taken in
// everything up to it (a sync starts once the one before has reached the room's timelines).
std::uint64_t synced_from(const testkit::Homeserver& hs) {
  std::uint64_t best = 0;
  for (const auto& r : hs.requests_to("GET", "/_matrix/client/v3/sync")) {
    auto since = r.params.find("since");
    if (since == r.params.end() || since->second.size() < 2 || since->second[0] != 's') continue;
    best = std::max<std::uint64_t>(best, std::strtoull(since->second.c_str() + 1, nullptr, 10));
  }
  return best;
}

// Bob's reading of Alice's reactions in the room: how many of `key` on `target` stand, and how many
// of hers are redacted.
std::pair<int, int> reactions_seen(const testkit::Homeserver& hs, const std::string& token,
                                   const std::string& room_id, const std::string& target,
                                   const std::string& key) {
  std::pair<int, int> seen{0, 0};
  for (const Value& e : latest_events(hs, token, room_id, 50)) {
    const auto* type = text_at(e, {"type"});
    const auto* sender = text_at(e, {"sender"});
    if (!type || *type != "m.reaction" || !sender || *sender != "@alice:localhost") continue;
    const Value* unsigned_data = e.find("unsigned");
    if (unsigned_data && unsigned_data->find("redacted_because")) {
      ++seen.second;
      continue;
    }
    const auto* to = text_at(e, {"content", "m.relates_to", "event_id"});
    const auto* k = text_at(e, {"content", "m.relates_to", "key"});
    if (to && *to == target && k && *k == key) ++seen.first;
  }
  return seen;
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
  // The answer to Alice's reaction waits until the sync has brought her its echo.
  auto answer_reaction = std::make_shared<testkit::StopSignal>();
  (*hs)->fail("PUT", kReactionSends, testkit::Fault::hold_until(answer_reaction));
  std::uint64_t echoed_at = 0;
  const std::string after_reaction = "Noted, thanks";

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

        const std::string picker =
            "document.querySelector('[role=\"dialog\"][aria-label=\"Choose emoji\"]')";
        const std::string add_reaction =
            centre_of(element_with_text("document", "[role=\"menuitem\"]", "Add reaction"));

        steps.add("open the room", page.click_at(centre_of_text("body", "Planning")));

        // A reaction whose echo comes before the answer to its send.
        steps.add("open the message's actions to react",
                  page.right_click_then(centre_of_text("body", question), add_reaction));
        steps.add("choose Add reaction", page.click_at(add_reaction));
        steps.add("the picker shows", page.wait(centre_of(picker)));
        steps.add("search the picker",
                  page.type_into(centre_of("(" + picker + ")?.querySelector('input')"), picker,
                                 "party popper", ""));
        steps.add("choose the party popper",
                  page.click_at(centre_of("(" + picker + ")?.querySelector("
                                          "'button[aria-label=\"party popper\"]')")));
        steps.add("the picker is gone", page.wait("(" + picker + ") ? null : true"));
        steps.add("the send waits at the server", [&](std::function<void()> next) {
          page.until([&] { return (*hs)->requests_to("PUT", kReactionSends).size() == 1; }, next);
        });
        // The same request from the same device takes effect while the first waits, which then
        // gets the same answer; the sync brings its echo, with its transaction id, once the
        // toggle, which holds the account until its send is answered, has that answer.
        steps.add("the same send from her device goes through", [&](std::function<void()> next) {
          const auto held = (*hs)->requests_to("PUT", kReactionSends).front();
          const std::string txn = held.path.substr(held.path.rfind('/') + 1);
          const std::string auth = held.header("Authorization");
          auto body = base::json::parse(held.body);
          if (!body || auth.rfind("Bearer ", 0) != 0)
            return steps.fail("no reaction request to repeat");
          int status = client_send(**hs, auth.substr(7), "PUT",
                                   room_path(*room) + "/send/m.reaction/" +
                                       base::url::percent_encode(txn, base::url::kComponentSet),
                                   *body);
          if (status != 200)
            return steps.fail("the repeated send answered " + std::to_string(status));
          echoed_at = (*hs)->stream_position();
          next();
        });
        steps.add("the server answers the send", [&](std::function<void()> next) {
          answer_reaction->raise();
          next();
        });
        steps.add("her timeline has taken in the echo", [&](std::function<void()> next) {
          page.until([&] { return synced_from(**hs) >= echoed_at; }, next);
        });
        steps.add("the reaction shows", page.wait(own_reaction_under(question, "🎉")));
        steps.add("bob writes again", [&](std::function<void()> next) {
          auto sent = (*hs)->send_text("@bob:localhost", *room, after_reaction);
          if (!sent) return steps.fail(sent.error());
          next();
        });
        steps.add("bob's next message shows", page.wait(centre_of_text("body", after_reaction)));
        steps.add("the reaction stays", [&](std::function<void()> next) {
          if (!(*hs)->requests_to("PUT", kRedactions).empty())
            return steps.fail("the reaction was redacted");
          // Looked at once: it shows already, so it must still show.
          page.poll(own_reaction_under(question, "🎉"), [next](const std::string&) { next(); },
                    /*tries=*/0);
        });

        // A thread beside the room.
        steps.add("open the message's actions",
                  page.right_click_then(
                      centre_of_text("body", question),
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
                            // The focused timeline's way back to the live one.
                            " const back = document.querySelector('button[aria-label=\"Jump to latest\"]');"
                            " if (!back) return null; const at = " +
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
  EXPECT_TRUE((*hs)->requests_to("PUT", kRedactions).empty());
  EXPECT_EQ(reactions_seen(**hs, bob->access_token, *room, *root_event, "🎉"),
            (std::pair<int, int>{1, 0}));
  EXPECT_EQ(bob_invite.first, carol_invite.first);
  EXPECT_EQ(bob_invite.second, "@alice:localhost");
  EXPECT_EQ(carol_invite.second, "@alice:localhost");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

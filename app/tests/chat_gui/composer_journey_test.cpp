// The built application on a real display, its composer used as a person would, with Bob and
// Carol in Alice's room: a click on the room and the keys typed at once (the composer never
// clicked) make a message that Enter sends to Bob; "@bo" offers Bob, and choosing him sends a
// message that mentions him the way other clients read it; markdown goes as its body, marked as
// markdown; Bob's mention of Alice shows as a pill that opens her card, and his plain address as
// plain text.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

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

std::string text_at(const Value& v, std::initializer_list<const char*> path) {
  const Value* at = &v;
  for (const char* key : path) {
    at = at->find(key);
    if (!at) return {};
  }
  const auto* s = at->as_string();
  return s ? std::string(*s) : std::string();
}

// The newest message content Bob's client reads whose body holds `body`, if any.
std::optional<Value> content_seen_by(const testkit::Homeserver& hs, const std::string& token,
                                     const std::string& room_id, const std::string& body) {
  for (const Value& c : message_contents_seen_by(hs, token, room_id)) {
    if (text_at(c, {"body"}).find(body) != std::string::npos) return c;
  }
  return std::nullopt;
}

bool mentions_user(const Value& content, const std::string& user_id) {
  const Value* ids = content.find("m.mentions");
  ids = ids ? ids->find("user_ids") : nullptr;
  if (!ids || !ids->as_array()) return false;
  for (const Value& id : *ids->as_array()) {
    if (id.as_string() && *id.as_string() == user_id) return true;
  }
  return false;
}

// True once the composer (the page's writing area) has the keyboard focus and holds `text`.
std::string composer_holding(std::string_view text) {
  return "(() => { const f = document.activeElement; if (!document.hasFocus() || !f ||"
         " !f.isContentEditable || !f.closest('.composer')) return null;"
         " return f.textContent.includes(" +
         js_string(text) + ") ? true : null; })()";
}

TEST(ComposerJourney, TypesAtOnceAfterOpeningARoomMentionsBobAndSendsMarkdown) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  // Keys become text through GTK's own input method, not one of the desktop's.
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room();
  ASSERT_TRUE(planning) << planning.error();
  auto* hs = &planning->hs;
  const auto bob = planning->bob;
  const auto room = planning->room_id;
  // Three members: the mention menu is offered in groups only.
  ASSERT_TRUE((*hs)->register_user("carol", "pw-c", "Carol"));
  ASSERT_TRUE((*hs)->invite("@alice:localhost", room, "@carol:localhost"));
  ASSERT_TRUE((*hs)->join_room("@carol:localhost", room));
  const std::string history = "Morning, the notes are due today";
  ASSERT_TRUE((*hs)->send_text("@bob:localhost", room, history));

  auto root =
      std::filesystem::temp_directory_path() / ("tovra-composer-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", (*hs)->base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  const std::string first = "On it, typed straight away";
  const std::string mention_text = "can you check the numbers";
  const std::string markdown = "**bold** move";
  const std::string bob_link = "https://example.org/notes";
  std::string failure;
  std::optional<Value> mention_seen, markdown_seen;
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
        // Keys typed once the composer holds the focus (typing is the next thing a person does),
        // then `then` once the text shows there.
        auto type = [&app, &steps, window, in = input.get()](std::string text, std::string then) {
          return [&app, &steps, window, in, text, then](std::function<void()> next) {
            in->type(text);
            in->sync();
            shell::testing::poll_global(
                app, window, composer_holding(text),
                [&steps, in, then, next](std::string r) {
                  if (r == "timeout") return steps.fail("typed text never reached the composer");
                  if (!then.empty()) {
                    in->key(then);
                    in->sync();
                  }
                  next();
                },
                /*tries=*/200);
          };
        };
        auto bob_reads = [&app, &steps, hs, bob, room](std::string body,
                                                       std::optional<Value>* out) {
          return [&app, &steps, hs, bob, room, body, out](std::function<void()> next) {
            poll_until(
                app,
                [hs, bob, room, body, out] {
                  auto seen = content_seen_by(**hs, bob.access_token, room, body);
                  if (seen && out) *out = *seen;
                  return seen.has_value();
                },
                [&steps, next](bool seen) {
                  if (!seen) return steps.fail("bob never received it");
                  next();
                });
          };
        };

        steps.add("open the room", page.click("main", centre_of_text("body", "Planning")));
        steps.add("the room's history shows",
                  page.wait_in("main", centre_of_text("body", history)));
        // No click on the composer: opening the room put the caret there.
        steps.add("the composer has the caret", page.wait_in("main", composer_holding("")));
        steps.add("type and press Enter", type(first, "Return"));
        steps.add("bob receives it", bob_reads(first, nullptr));

        steps.add("type @bo", type("@bo", ""));
        steps.add("the mention menu offers bob",
                  page.wait_in("main",
                               "(() => { const menu = document.querySelector("
                               "'[role=\"listbox\"][aria-label=\"Mentions\"]');"
                               " return menu && [...menu.querySelectorAll('[role=\"option\"]')]"
                               ".some((o) => o.textContent === '@Bob') ? true : null; })()"));
        steps.add("choose bob", page.click("main", centre_of_text_within(
                                                       "document.querySelector('[role=\"listbox\"]"
                                                       "[aria-label=\"Mentions\"]')",
                                                       "@Bob")));
        steps.add("the composer holds bob's pill",
                  page.wait_in("main",
                               "document.querySelector('.composer "
                               "[data-user-id=\"@bob:localhost\"]') && !document.querySelector("
                               "'[role=\"listbox\"]') ? true : null"));
        steps.add("write the rest and send", type(mention_text, "Return"));
        steps.add("bob receives the mention", bob_reads(mention_text, &mention_seen));

        steps.add("type markdown and send", type(markdown, "Return"));
        steps.add("bob receives the markdown", bob_reads("bold", &markdown_seen));

        steps.add("bob mentions alice and sends a plain address", [&](std::function<void()> next) {
          auto sent = (*hs)->send_event(
              "@bob:localhost", room, "m.room.message",
              Value::object(
                  {{"msgtype", "m.text"},
                   {"body", "Alice: please look"},
                   {"format", "org.matrix.custom.html"},
                   {"formatted_body",
                    "<a href=\"https://matrix.to/#/@alice:localhost\">Alice</a>: please look"},
                   {"m.mentions",
                    Value::object({{"user_ids", Value::array({Value("@alice:localhost")})}})}}));
          if (!sent) return steps.fail(sent.error());
          if (!(*hs)->send_text("@bob:localhost", room, "the notes: " + bob_link))
            return steps.fail("bob could not send");
          next();
        });
        steps.add("alice's mention shows as a pill",
                  page.wait_in("main",
                               "document.querySelector('button.mention-pill[data-user-id="
                               "\"@alice:localhost\"]') ? true : null"));
        // Bob's message has just come: the timeline may still scroll it into place under the
        // point read, so a click that opened nothing is made again where the pill is now.
        const std::string card_shown =
            "[...document.querySelectorAll('[role=\"dialog\"]')].some((d) =>"
            " d.textContent.includes('@alice:localhost')) ? true : null";
        steps.add("click the pill", page.click_until("main", centre_of(
                                              "document.querySelector('button.mention-pill[data-user-id="
                                              "\"@alice:localhost\"]')"), card_shown, 3));
        steps.add("the pill opens alice's card", page.wait_in("main", card_shown));
        steps.add("close the card", [&](std::function<void()> next) {
          input->key("Escape");
          input->sync();
          next();
        });
        // A plain-text body is shown as it came: the address reads as text, not as a link.
        steps.add("bob's address shows as plain text",
                  page.wait_in("main", "document.body.innerText.includes(" +
                                           js_string("the notes: " + bob_link) +
                                           ") && !document.querySelector('a[href=" +
                                           js_string(bob_link) + "]') ? true : null"));
        steps.add("picture", page.picture("main", "composer-journey.png"));
        steps.run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));

  ASSERT_EQ(code, 0) << "stopped at "
                     << (failure.empty() && kept_steps ? kept_steps->current() : failure);
  ASSERT_TRUE(mention_seen);
  EXPECT_TRUE(mentions_user(*mention_seen, "@bob:localhost")) << mention_seen->to_string();
  // A document without bold, italic or code goes as its markdown body alone, marked as
  // markdown, with no formatted HTML beside it; the mention is the markdown link to bob.
  EXPECT_EQ(text_at(*mention_seen, {"body"}), "[@Bob](@bob) " + mention_text);
  EXPECT_EQ(mention_seen->find("format"), nullptr) << mention_seen->to_string();
  EXPECT_EQ(mention_seen->find("formatted_body"), nullptr) << mention_seen->to_string();
  ASSERT_TRUE(mention_seen->find("tamsi.markdown")) << mention_seen->to_string();
  EXPECT_EQ(mention_seen->find("tamsi.markdown")->to_string(), "{\"html\":false}");
  ASSERT_TRUE(markdown_seen);
  EXPECT_EQ(text_at(*markdown_seen, {"body"}), markdown);
  EXPECT_EQ(markdown_seen->find("format"), nullptr) << markdown_seen->to_string();
  EXPECT_EQ(markdown_seen->find("formatted_body"), nullptr) << markdown_seen->to_string();
  ASSERT_TRUE(markdown_seen->find("tamsi.markdown")) << markdown_seen->to_string();
  EXPECT_EQ(markdown_seen->find("tamsi.markdown")->to_string(), "{\"html\":false}");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

// The built application on a real display: in "Planning" (Alice, Bob and Carol), Bob asks a
// question and Carol answers it in a thread. Alice clicks Bob's name above his message and
// Carol's name beside the thread card under it: each click puts a mention of that member into
// the composer, with the caret after it. She types the rest and presses Enter, and Bob's client
// receives one message that mentions both.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "client_api.hpp"
// chat_window_test.cpp gives the executable the support header's suppressions.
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

using base::json::Value;

// The centre of the timeline's name button of `name`: on the sender line, or beside a thread
// card when `card` is set.
std::string centre_of_name(std::string_view name, bool card) {
  return std::string("(() => { const log = document.querySelector('[role=\"log\"]'); if (!log) return null;"
                     " for (const b of log.querySelectorAll('button[class*=\"senderMention\"]')) {") +
         " if (" + (card ? "!" : "") + "b.closest('[data-summary-row]')) continue;" +
         " if (!b.textContent.startsWith(" + js_string(name) + ")) continue;"
         " const r = b.getBoundingClientRect(); if (r.width === 0 || r.height === 0) continue;"
         " return Math.round(r.x + r.width / 2) + ',' + Math.round(r.y + r.height / 2); }"
         " return null; })()";
}

// True once the focused composer holds mentions of exactly `user_ids` (blank-separated), in order.
std::string composer_mentions(std::string_view user_ids) {
  return "(() => { const f = document.activeElement; if (!document.hasFocus() || !f ||"
         " !f.isContentEditable || !f.closest('.composer')) return null;"
         " const ids = [...f.querySelectorAll('[data-user-id]')].map((e) => e.dataset.userId);"
         " return ids.join(' ') === " +
         js_string(user_ids) + " ? true : null; })()";
}

// Whether Bob's client holds a message that mentions both Bob and Carol and has `words`.
bool bob_has_the_mentions(const testkit::Homeserver& hs, const std::string& token,
                          const std::string& room_id, std::string_view words) {
  for (const Value& content : message_contents_seen_by(hs, token, room_id)) {
    const Value* body = content.find("body");
    const Value* mentions = content.find("m.mentions");
    const Value* ids = mentions ? mentions->find("user_ids") : nullptr;
    if (!body || !body->as_string() || !ids || !ids->as_array()) continue;
    if (std::string_view(*body->as_string()).find(words) == std::string_view::npos) continue;
    bool bob = false;
    bool carol = false;
    for (const Value& id : *ids->as_array()) {
      if (!id.as_string()) continue;
      bob = bob || *id.as_string() == "@bob:localhost";
      carol = carol || *id.as_string() == "@carol:localhost";
    }
    if (bob && carol) return true;
  }
  return false;
}

TEST(MentionNameJourney, ClickingNamesInTheTimelineMentionsThoseMembersInTheComposer) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto planning = planning_room();
  ASSERT_TRUE(planning) << planning.error();
  auto& hs = planning->hs;
  const std::string& room = planning->room_id;
  ASSERT_TRUE(hs->register_user("carol", "pw-c", "Carol"));
  ASSERT_TRUE(hs->invite("@alice:localhost", room, "@carol:localhost"));
  ASSERT_TRUE(hs->join_room("@carol:localhost", room));
  auto root_event = hs->send_text("@bob:localhost", room, "Who reviews the launch notes?");
  ASSERT_TRUE(root_event) << root_event.error();
  ASSERT_TRUE(hs->send_event(
      "@carol:localhost", room, "m.room.message",
      Value::object({{"msgtype", "m.text"},
                     {"body", "I can take the first half"},
                     {"m.relates_to", Value::object({{"rel_type", "m.thread"},
                                                     {"event_id", *root_event},
                                                     {"is_falling_back", true}})}})));

  const auto root =
      std::filesystem::temp_directory_path() / ("tovra-mention-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", hs->base_url(), "alice",
                                   "pw-a", std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();

  const std::string words = "please split the notes";
  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps& steps = Steps::kept_by(app, failure);
        const WindowSteps w{&app, &steps, &*input};
        steps.add("open Planning", w.click("main", centre_of_text("body", "Planning")));
        // The room is ready as a person sees it: the caret in the composer, and the thread card
        // (it comes with the thread summaries, after the messages); the rows stand still then.
        steps.add("the composer has the caret", w.wait_in("main", std::string(kComposerFocused)));
        steps.add("the thread card names Carol", w.wait_in("main", centre_of_name("Carol", true)));
        steps.add("click Bob's name: the composer mentions him, caret in it",
                  w.click_until("main", centre_of_name("Bob", false), composer_mentions("@bob:localhost")));
        steps.add("click Carol's name beside the thread card: the composer mentions both",
                  w.click_until("main", centre_of_name("Carol", true),
                                composer_mentions("@bob:localhost @carol:localhost")));
        steps.add("type and send", [in = &*input, &words](std::function<void()> next) {
          in->type(words);
          in->key("Return");
          in->sync();
          next();
        });
        steps.add("Bob receives both mentions", [&app, &steps, &hs, &planning, &room,
                                                 &words](std::function<void()> next) {
          poll_until(
              app,
              [&] { return bob_has_the_mentions(*hs, planning->bob.access_token, room, words); },
              [&steps, next](bool got) {
                if (!got) return steps.fail("Bob never received the message with both mentions");
                next();
              },
              1200);
        });
        steps.run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));
  ASSERT_EQ(code, 0) << failure;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

// The built application on a real display: an agent posts a card whose actions take no input in
// Alice's room; she opens the room with a click and presses "Ship". The receipt's body is the
// action's id, ": " and the JSON of its input, which for an action without input is "null"; the
// card itself never reads "null" before it is answered.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/agent_prompts.hpp"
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

// The contents of the receipts among `contents`.
std::vector<Value> receipts_in(const std::vector<Value>& contents) {
  std::vector<Value> out;
  for (const Value& c : contents) {
    if (c.find("tamsi.card_receipt")) out.push_back(c);
  }
  return out;
}

// The window's whole text once `shown` appears in it, null before.
std::string text_once_shown(std::string_view shown) {
  return "(() => { const t = document.body.innerText; return t.includes(" + js_string(shown) +
         ") ? t : null; })()";
}

TEST(CardReceiptJourney, AnActionWithoutInputIsAnsweredWithItsIdAndANullInput) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto hs = testkit::Homeserver::start();
  ASSERT_TRUE(hs) << hs.error();
  auto made = release_room_with_agent(**hs);
  ASSERT_TRUE(made) << made.error();
  const testkit::HomeserverUser* agent = &made->agent;
  const std::string* room = &made->room_id;
  ASSERT_FALSE(send_message_as(**hs, agent->access_token, *room, "c1", card_content()).empty());

  auto made_root = signed_in_app_root("card-receipt", (*hs)->base_url(), "alice", "pw-a");
  ASSERT_TRUE(made_root) << made_root.error();
  const std::filesystem::path root = *made_root;

  std::string failure, before, after;
  std::vector<Value> receipts;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("open the room", w.click_until("main", centre_of_text("body", "Release"),
                                                  text_once_shown("commits are ready to ship")));
        steps->add("the card", w.wait_in("main", text_once_shown("commits are ready to ship"),
                                         &before));
        steps->add("press Ship", w.click("main", centre_of_button("Ship")));
        steps->add("the agent has the receipt", [&app, steps, &hs, &agent, &room,
                                                 &receipts](std::function<void()> next) {
          poll_until(
              app,
              [&] {
                receipts = receipts_in(message_contents_seen_by(**hs, agent->access_token, *room));
                return !receipts.empty();
              },
              [steps, next](bool got) {
                if (!got) return steps->fail("the agent never received the receipt");
                next();
              },
              /*tries=*/1200);
        });
        // The card says it was answered, and the room list previews the room's latest message:
        // the receipt, once it is synced.
        steps->add("the answered card and the receipt's preview",
                   w.wait_in("main",
                             "(() => { const list = document.querySelector('nav[aria-label=\"Chats\"]');"
                             " const t = document.body.innerText; return list &&"
                             " !list.innerText.includes('Ship release 1.8?') && t.includes('Submitted')"
                             " ? t : null; })()",
                             &after, 1200));
        steps->add("picture", w.picture("main", "card-receipt.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(120));
  ASSERT_EQ(code, 0) << failure << "\nthe window showed: " << before;
  ASSERT_EQ(receipts.size(), 1u);
  const Value* body = receipts[0].find("body");
  ASSERT_TRUE(body && body->as_string()) << receipts[0].to_string();
  EXPECT_EQ(body->as_string()->str(), "ship: null");
  EXPECT_EQ(before.find("null"), std::string::npos) << before;
  EXPECT_NE(after.find("Submitted"), std::string::npos) << after;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

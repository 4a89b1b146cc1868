// The built application on a real display, answering an agent as a person would: an agent of the
// test homeserver replies in Alice's room with a tool call it ran, a card asking to ship a
// release and a question; Alice opens the room with a click, presses the card's button, picks an
// answer and submits it, and the agent, reading the room over the client-server API, finds the
// card receipt and the answers, each once.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "gtk/gtk_test_support.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/agent_prompts.hpp"
#include "support/page_probe.hpp"
#include "support/room_client.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using base::json::Value;


// The contents that carry `key`.
std::vector<Value> carrying(const std::vector<Value>& contents, std::string_view key) {
  std::vector<Value> out;
  for (const Value& c : contents) {
    if (const Value* v = c.find(key)) out.push_back(*v);
  }
  return out;
}

std::string text_at(const Value& v, std::string_view key) {
  const Value* m = v.find(key);
  return m && m->as_string() ? m->as_string()->str() : std::string();
}

Value tool_call_content() {
  return Value::object({
      {"msgtype", "m.text"},
      {"body", "Ran git log"},
      {"tamsi.tool_call",
       Value::object({{"tool_call_id", "call-1"},
                      {"name", "run_shell_command"},
                      {"status", "completed"},
                      {"input", Value::object({{"command", "git log --oneline release"}})},
                      {"output", "3 commits ahead of main"}})},
  });
}

TEST(AgentReply, TheUserAnswersAnAgentsCardAndQuestionWithClicksAndTheAgentReceivesEachOnce) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto hs = testkit::Homeserver::start();
  ASSERT_TRUE(hs) << hs.error();
  auto made = release_room_with_agent(**hs);
  ASSERT_TRUE(made) << made.error();
  const testkit::HomeserverUser* agent = &made->agent;
  const std::string* room = &made->room_id;
  ASSERT_TRUE((*hs)->send_text("@alice:localhost", *room, "Can we ship the release branch?"));
  const std::string& token = agent->access_token;
  ASSERT_FALSE(send_message_as(**hs, token, *room, "t1", tool_call_content()).empty());
  const std::string card_id = send_message_as(**hs, token, *room, "t2", card_content());
  ASSERT_FALSE(card_id.empty());
  const std::string question_id = send_message_as(**hs, token, *room, "t3", question_content());
  ASSERT_FALSE(question_id.empty());

  auto made_root = signed_in_app_root("agents", (*hs)->base_url(), "alice", "pw-a");
  ASSERT_TRUE(made_root) << made_root.error();
  const std::filesystem::path root = *made_root;

  std::string step = "start";
  std::vector<Value> seen;
  std::vector<std::uint8_t> png;

  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        auto window = app.window("main");
        if (!window) return shell::fail("no main window");
        auto click = [window, &input](const std::string& point) {
          click_at(*window, *input, point);
        };
        auto finish = [&app, &step](std::string last) {
          step = std::move(last);
          app.exit(0);
        };
        // Waits for `script` to give the same answer on two reads in a row (a point to click
        // that has stopped moving: the timeline settles as its cards load), then does `then`
        // with it; a time-out ends the run.
        using Then = std::function<void(const std::string&)>;
        auto await = [&app, window, finish](std::string what, std::string script, Then then,
                                            int tries = 300) {
          poll_settled(
              app, window, std::move(script), 2, tries,
              [finish, what = std::move(what), then](std::string r) {
                if (r == "timeout") return finish(what);
                then(r);
              });
        };
        // The agent reads the room every 100 ms until the receipt and the answers are there.
        auto wait_for_agent = std::make_shared<std::function<void(int)>>();
        *wait_for_agent = [&, wait_for_agent, finish](int tries) {
          seen = message_contents_seen_by(**hs, token, *room);
          if (carrying(seen, "tamsi.card_receipt").empty() ||
              carrying(seen, "tamsi.ask_user_question_answers").empty()) {
            if (tries <= 0) return finish("the agent never received the answers");
            app.scheduler().schedule(std::chrono::milliseconds(100),
                                     [wait_for_agent, tries] { (*wait_for_agent)(tries - 1); });
            return;
          }
          finish("done");
        };
        step = "waiting for the room list";
        await("the room is not in the list", centre_of_text("body", "Release"),
              [&, click, await, window, wait_for_agent](const std::string& r) {
                click(r);
                step = "waiting for the agent's reply";
                await("the question is not shown",
                      centre_of_text("body", "Where should the release notes go?"),
                      [&, click, await, window, wait_for_agent](const std::string&) {
                        step = "taking the screenshot";
                        window->snapshot_png([&, click, await,
                                              wait_for_agent](shell::Result<shell::Bytes> shot) {
                          if (shot) png = *shot;
                          step = "pressing the card's button";
                          await("the card's button is not there", centre_of_button("Ship"),
                                [&, click, await, wait_for_agent](const std::string& r) {
                                  click(r);
                                  // The card shows its answer in place of its buttons, and the
                                  // question below it moves: it is measured once that is done.
                                  step = "waiting for the card's answer";
                                  await("the card was not answered",
                                        "(() => { const c = document.querySelector("
                                        "'[data-agent-content=\"card\"]'); return c && "
                                        "c.textContent.includes('Submitted') ? true : null; })()",
                                        [&, click, await, wait_for_agent](const std::string&) {
                                  step = "picking an answer";
                                  await(
                                      "the option is not there", centre_of_option("Beta"),
                                      [&, click, await, wait_for_agent](const std::string& r) {
                                        click(r);
                                        await(
                                            "the option was not chosen", option_checked("Beta"),
                                            [&, click, await, wait_for_agent](const std::string&) {
                                              step = "submitting";
                                              await(
                                                  "no submit button", centre_of_button("Submit"),
                                                  [&, click, wait_for_agent](const std::string& r) {
                                                    click(r);
                                                    step = "waiting for the agent";
                                                    (*wait_for_agent)(150);
                                                  });
                                            });
                                      });
                                        });
                                });
                        });
                      });
              });
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));

  ASSERT_EQ(code, 0) << "stopped while " << step;
  write_screenshot("agent_reply.png", png);
  ASSERT_EQ(step, "done");
  // Each answer once, to the prompt it answers.
  auto receipts = carrying(seen, "tamsi.card_receipt");
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(text_at(receipts[0], "card_event_id"), card_id);
  EXPECT_EQ(text_at(receipts[0], "action_id"), "ship");
  EXPECT_EQ(text_at(receipts[0], "idempotency_key"), "release-1.8");
  auto answers = carrying(seen, "tamsi.ask_user_question_answers");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(text_at(answers[0], "question_event_id"), question_id);
  const Value* given = answers[0].find("answers");
  ASSERT_NE(given, nullptr);
  EXPECT_EQ(given->to_string(), R"({"channel":{"answers":["Beta"]}})");
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

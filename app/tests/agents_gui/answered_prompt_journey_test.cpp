// The built application on a real display: Alice answers an agent's question with clicks, quits,
// and starts the application again. The question is still answered (read-only, with her
// answer, no Submit button), although the agent never changed it, and the agent received her
// answer once.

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


// True once the page shows the answered question with `answer` and offers no Submit button.
std::string answered_with(std::string_view answer) {
  return "(() => { const t = document.body.innerText; if (!t.includes('User answered questions')"
         " || !t.includes(" +
         js_string(answer) +
         ")) return null; for (const b of document.querySelectorAll('button'))"
         " if (b.textContent.trim() === 'Submit') return null; return true; })()";
}

std::size_t answers_in(const std::vector<Value>& contents) {
  std::size_t n = 0;
  for (const Value& c : contents) n += c.find("tamsi.ask_user_question_answers") ? 1 : 0;
  return n;
}

TEST(AnsweredPromptJourney, AQuestionAnsweredBeforeARestartIsStillAnsweredAfterIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto hs = testkit::Homeserver::start();
  ASSERT_TRUE(hs) << hs.error();
  auto made = release_room_with_agent(**hs);
  ASSERT_TRUE(made) << made.error();
  const testkit::HomeserverUser* agent = &made->agent;
  const std::string* room = &made->room_id;
  ASSERT_FALSE(send_message_as(**hs, agent->access_token, *room, "q1", question_content()).empty());

  auto made_root = signed_in_app_root("answered-prompt", (*hs)->base_url(), "alice", "pw-a");
  ASSERT_TRUE(made_root) << made_root.error();
  const std::filesystem::path root = *made_root;

  // First run: open the room with a click, pick Beta, submit, until the agent has the answer.
  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("open the room", w.click("main", centre_of_text("body", "Release")));
        steps->add("the question",
                   w.wait_in("main", centre_of_text("body", "Where should the release notes go?")));
        steps->add("pick Beta", w.click("main", centre_of_option("Beta")));
        steps->add("Beta chosen", w.wait_in("main", option_checked("Beta")));
        steps->add("submit", w.click("main", centre_of_button("Submit")));
        steps->add("the agent has it", [&app, steps, &hs, &agent, &room](std::function<void()> next) {
          poll_until(
              app,
              [&] { return answers_in(message_contents_seen_by(**hs, agent->access_token, *room)) > 0; },
              [steps, next](bool got) {
                if (!got) return steps->fail("the agent never received the answer");
                next();
              });
        });
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));
  ASSERT_EQ(code, 0) << failure;

  // Second run, from the stores: the question shows Alice's answer and cannot be answered again.
  code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("open the room", w.click("main", centre_of_text("body", "Release")));
        steps->add("the answered question", w.wait_in("main", answered_with("Beta")));
        steps->add("picture", w.picture("main", "answered-prompt.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));
  ASSERT_EQ(code, 0) << failure;
  EXPECT_EQ(answers_in(message_contents_seen_by(**hs, agent->access_token, *room)), 1u);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

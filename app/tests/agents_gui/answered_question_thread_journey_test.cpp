// The built application on a real display: the agent asks Alice a long question in a thread.
// She opens the thread beside the room and answers with clicks; the answered question then shows
// its answer inside its card, on lines of words, with no sideways scrolling in the thread pane.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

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

// The same constant is sent as the question's text and later searched for in the thread pane, so
// the wait can only match if the page shows this wording unchanged.
constexpr const char* kQuestion =
    "Where should the release notes for version 1.8 go, and who should hear about them first?";
// Used as the option's label, as the option to click and as the text expected in the answered
// card. At 35 characters it is long enough for a cramped column to break it up, which is what the
// width check looks for.
constexpr const char* kAnswer = "Beta channel for the early adopters";

// The thread pane: the section whose header closes the thread.
constexpr const char* kThreadPane =
    "([...document.querySelectorAll('section')].find((s) =>"
    " s.querySelector('button[aria-label=\"Close thread\"]')) ?? null)";

// Once the thread pane shows the answered card: its answer's width, whether the answer lies inside
// the card, and whether the timeline around the card scrolls sideways.
std::string answered_layout() {
  // The script yields null until the pane, the card and a dd holding the answer all exist, so
  // nothing is measured too early. The walk goes from the card up to and including the pane. One
  // pixel of slack absorbs rounding: with a clientWidth of 400, a scrollWidth of 401 passes and
  // 402 counts as sideways. Only overflow-x values of auto or scroll count, so clipped overflow is
  // ignored.
  return std::string("(() => { const pane = ") + kThreadPane +
         "; if (!pane) return null;"
         " const card = pane.querySelector('[data-agent-content=\"ask-user-answered\"]');"
         " if (!card) return null; const dd = card.querySelector('dd');"
         " if (!dd || !dd.textContent.includes(" + js_string(kAnswer) + ")) return null;"
         " const c = card.getBoundingClientRect(), d = dd.getBoundingClientRect();"
         " let sideways = false; for (let e = card; e && e !== pane.parentElement; e = e.parentElement)"
         " if (e.scrollWidth > e.clientWidth + 1 && ['auto', 'scroll'].includes(getComputedStyle(e).overflowX))"
         " sideways = true;"
         " return JSON.stringify({ answerWidth: Math.round(d.width), inside: d.left >= c.left - 1 &&"
         " d.right <= c.right + 1, sideways }); })()";
}

// The thread is fully set up on the homeserver before the application starts. The steps then act
// on the page and leave one measurement in a string, which is judged after the application has
// ended.
TEST(AnsweredQuestionThreadJourney, AnAnsweredQuestionInAThreadKeepsItsAnswerInsideItsCard) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto hs = testkit::Homeserver::start();
  ASSERT_TRUE(hs) << hs.error();
  auto made = release_room_with_agent(**hs);
  ASSERT_TRUE(made) << made.error();
  // The root goes first because the question's relation needs its event id.
  const std::string root_id = send_message_as(**hs, made->agent.access_token, made->room_id, "r1",
                                              Value::object({{"msgtype", "m.text"},
                                                             {"body", "Release notes for 1.8"}}));
  ASSERT_FALSE(root_id.empty());
  // The m.thread relation puts the question under the root instead of in the main timeline. It is
  // the thread's only reply.
  const Value question = Value::object({
      {"msgtype", "m.text"},
      {"body", "Which channel?"},
      {"tamsi.initial_human_sender", "@alice:localhost"},
      {"tamsi.ask_user",
       Value::object({
           {"questions", Value::array({Value::object({
                             {"type", "choice"},
                             {"id", "channel"},
                             {"header", "Channel"},
                             {"question", kQuestion},
                             {"options", Value::array({Value::object({{"label", "Stable"}}),
                                                       Value::object({{"label", kAnswer}})})},
                         })})},
           {"mode", "blocking"},
       })},
      {"m.relates_to", Value::object({{"rel_type", "m.thread"},
                                      {"event_id", root_id},
                                      {"is_falling_back", true}})},
  });
  ASSERT_FALSE(send_message_as(**hs, made->agent.access_token, made->room_id, "q1", question).empty());

  auto made_root = signed_in_app_root("answered-thread", (*hs)->base_url(), "alice", "pw-a");
  ASSERT_TRUE(made_root) << made_root.error();
  const std::filesystem::path root = *made_root;
  // Declared outside the lambda because the steps fill them during the run and the assertions read
  // them afterwards.
  std::string failure, layout;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("open the room", w.click("main", centre_of_text("body", "Release")));
        // This text depends on the thread holding exactly one reply; sending another before this
        // step would change the count and the click would find no target.
        steps->add("open the thread", w.click("main", centre_of_text("body", "1 reply")));
        // The search is limited to the pane, so the same words elsewhere in the window cannot
        // satisfy it.
        steps->add("the question in the thread",
                   w.wait_in("main", centre_of_text_within(kThreadPane, kQuestion)));
        steps->add("pick the answer", w.click("main", centre_of_option(kAnswer)));
        // Waits for the page to register the choice, so that Submit is not pressed with nothing
        // selected.
        steps->add("chosen", w.wait_in("main", option_checked(kAnswer)));
        steps->add("submit", w.click("main", centre_of_button("Submit")));
        steps->add("the answered card", w.wait_settled("main", answered_layout(), &layout));
        steps->add("picture", w.picture("main", "answered-question-thread.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));
  ASSERT_EQ(code, 0) << failure;
  // The layout is encoded twice: the script returns JSON.stringify's text, which arrives as a JSON
  // string. The first parse unwraps that string and the second reads the object inside it.
  auto seen = base::json::parse(layout);
  ASSERT_TRUE(seen && seen->as_string()) << layout;
  auto shown = base::json::parse(*seen->as_string());
  ASSERT_TRUE(shown) << layout;
  // Words on lines: far wider than a letter or two.
  const std::uint64_t* width = shown->find("answerWidth") ? shown->find("answerWidth")->as_u64() : nullptr;
  // The script rounds the width, so it can be read as an unsigned integer; a null pointer here
  // means it was absent or of another kind.
  ASSERT_TRUE(width) << layout;
  EXPECT_GE(*width, 80u) << layout;
  EXPECT_EQ(shown->find("inside")->to_string(), "true") << layout;
  EXPECT_EQ(shown->find("sideways")->to_string(), "false") << layout;
  // With an error_code, a filesystem error during removal is not thrown, so cleanup does not
  // affect the result.
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

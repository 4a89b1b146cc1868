// The built application on a real display, reading a room as a person does: Alice invites Bob,
// Bob joins, Alice sets the topic, Bob answers with two emoji and the agent works through a
// process and then replies. Alice opens the room with a click and sees the membership and topic
// changes as sentences with the members' names, Bob's emoji drawn large on their own, and the
// agent's reply folded into its process message (shown once, with its token usage). While the
// room is open the agent answers in a thread with its reasoning, "Thinking…", then edits it to
// "Thought for 2 seconds": the summary under the thread's root and the thread's row in the thread
// list show the edited text at once.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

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

constexpr const char* kReply = "Ready to ship: 3 commits ahead of main.";

// The agent's process message: a finished process of the bridge "ops".
Value process_content() {
  return Value::object({
      {"msgtype", "m.text"},
      {"body", "Checking the release branch"},
      {"tamsi.sse", Value::object({{"kind", "agent-process"},
                                   {"processId", "proc-1"},
                                   {"bridgeId", "ops"},
                                   {"streaming", false},
                                   {"hasProcessContent", true},
                                   {"hasResponseContent", true}})},
  });
}

// The agent's reply to the process message `stream_id`, with the turn's token usage.
Value reply_content(const std::string& stream_id) {
  return Value::object({
      {"msgtype", "m.text"},
      {"body", kReply},
      {"tamsi.process_ref", Value::object({{"bridgeId", "ops"},
                                           {"processId", "proc-1"},
                                           {"eventId", stream_id}})},
      {"tamsi.token_usage",
       Value::object({{"last", Value::object({{"input_tokens", 1200},
                                              {"output_tokens", 34},
                                              {"total_tokens", 1234}})}})},
  });
}

constexpr const char* kThreadRoot = "Release checklist";
constexpr const char* kThinking = "Thinking…";
constexpr const char* kThought = "Thought for 2 seconds";

// The agent's reasoning, still streaming, as a reply in the thread of `root`.
Value reasoning_reply(const std::string& root) {
  return Value::object({
      {"msgtype", "m.text"},
      {"body", kThinking},
      {"tamsi.reasoning", Value::object({{"streaming", true}})},
      {"m.relates_to", Value::object({{"rel_type", "m.thread"},
                                      {"event_id", root},
                                      {"is_falling_back", true}})},
  });
}

// The agent's edit of the reasoning `reply` once it is done, two seconds later.
Value reasoning_done(const std::string& reply) {
  auto done = Value::object({{"msgtype", "m.text"},
                             {"body", kThought},
                             {"tamsi.reasoning", Value::object({{"duration_ms", 2000}})}});
  return Value::object({
      {"msgtype", "m.text"},
      {"body", std::string("* ") + kThought},
      {"m.new_content", std::move(done)},
      {"m.relates_to", Value::object({{"rel_type", "m.replace"}, {"event_id", reply}})},
  });
}

// True once both the summary under the thread's root in the timeline and the thread's row in the
// thread list show `latest` as the thread's latest reply, and neither shows `gone`.
std::string thread_latest_shows(std::string_view latest, std::string_view gone) {
  return "(() => { const root = " + js_string(kThreadRoot) + ", latest = " + js_string(latest) +
         ", gone = " + js_string(gone) + ";"
         " const shows = (el) => !!el && el.textContent.includes(latest) && !el.textContent.includes(gone);"
         " const article = [...document.querySelectorAll('[role=\"log\"] article')].find((a) =>"
         " a.textContent.includes(root));"
         " const summary = article?.querySelector('[data-summary-row]');"
         " const list = document.querySelector('aside[aria-label=\"Threads\"]');"
         " const row = list && [...list.querySelectorAll('li')].find((li) => li.textContent.includes(root));"
         " return shows(summary) && shows(row) || null; })()";
}

// True once the room shows the state sentences, the large emoji and the folded reply, once.
std::string timeline_shown() {
  return std::string("(() => { const log = document.querySelector('[role=\"log\"]'); if (!log) return null;"
                     " const t = log.innerText;"
                     " if (!t.includes('Alice invited Bob') || !t.includes('Bob joined the room')"
                     "  || !t.includes('Alice changed the room topic')) return null;"
                     " const emoji = log.querySelector('.emoji-only-message');"
                     " if (!emoji || !emoji.textContent.includes('🎉🚀')) return null;"
                     " const process = log.querySelector('[data-agent-content=\"process\"]');"
                     " if (!process || !process.innerText.includes(") +
         js_string(kReply) +
         ")) return null;"
         " return t.split(" +
         js_string(kReply) + ").length === 2 || null; })()";
}

TEST(TimelineKindsJourney, StateChangesEmojiAndAFoldedAgentProcessReadAsSentencesAndOneRow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  auto hs = testkit::Homeserver::start();
  ASSERT_TRUE(hs) << hs.error();
  auto made = release_room_with_agent(**hs);
  ASSERT_TRUE(made) << made.error();
  const std::string& room = made->room_id;
  auto bob = bob_joins_and_topic_is_set(**hs, room);
  ASSERT_TRUE(bob) << bob.error();
  ASSERT_TRUE((*hs)->send_text(bob->user_id, room, "🎉🚀"));
  const std::string& agent_token = made->agent.access_token;
  const std::string stream_id = send_message_as(**hs, agent_token, room, "p1", process_content());
  ASSERT_FALSE(stream_id.empty());
  ASSERT_FALSE(send_message_as(**hs, agent_token, room, "p2", reply_content(stream_id)).empty());
  const std::string thread_root = send_message_as(
      **hs, agent_token, room, "t1", Value::object({{"msgtype", "m.text"}, {"body", kThreadRoot}}));
  ASSERT_FALSE(thread_root.empty());
  std::string reasoning;

  auto made_root = signed_in_app_root("timeline-kinds", (*hs)->base_url(), "alice", "pw-a");
  ASSERT_TRUE(made_root) << made_root.error();
  const std::filesystem::path root = *made_root;

  std::string failure;
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const WindowSteps w{&app, steps, input.get()};
        steps->add("open the room", w.click("main", centre_of_text("body", "Release")));
        steps->add("the room reads as sentences, emoji and one agent row",
                   w.wait_in("main", timeline_shown(), nullptr, /*tries=*/1200));
        steps->add("picture", w.picture("main", "timeline57-kinds.png"));
        steps->add("the agent starts reasoning in a thread", [&, steps](std::function<void()> next) {
          reasoning = send_message_as(**hs, agent_token, room, "t2", reasoning_reply(thread_root));
          if (reasoning.empty()) return steps->fail("the reasoning was not sent");
          next();
        });
        steps->add("the summary and the list show it",
                   w.wait_in("main", thread_latest_shows(kThinking, kThought)));
        steps->add("the agent is done reasoning", [&, steps](std::function<void()> next) {
          if (send_message_as(**hs, agent_token, room, "t3", reasoning_done(reasoning)).empty())
            return steps->fail("the edit was not sent");
          next();
        });
        steps->add("the summary and the list show the edit",
                   w.wait_in("main", thread_latest_shows(kThought, kThinking)));
        steps->add("thread picture", w.picture("main", "timeline-reasoning-thread.png"));
        steps->run();
        return {};
      },
      /*signed_in=*/true, std::chrono::seconds(90));
  ASSERT_EQ(code, 0) << failure;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

#pragma once
// A bot of testkit-services: a separate process that signs in with an access token and answers
// in rooms and threads over the homeserver's client-server API, as a real agent would, as a
// device of its own that reads and writes encrypted rooms (bot_client.hpp). It joins the rooms it
// is invited to and answers every message in a direct chat with it and the messages that mention
// it in other rooms, in the thread they were written in: an agent with a card, a question, a tool
// call asking for approval or its reasoning (streamed: first still running, then edited to done)
// when asked for one, else a text; the answers to its cards, questions and approvals are
// acknowledged, an approval by editing the tool call to its outcome.

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/value.hpp"

namespace testkit::services {

struct RoomBotOptions {
  std::string homeserver;  // "https://127.0.0.1:8008"
  std::string ca_file;     // the PEM file of the authority its certificate comes from
  std::string access_token;
  std::string user_id;
  std::string device_id;  // the device the access token belongs to
  // A descriptor on which the bot writes one byte once it is live (its keys uploaded, its first
  // sync done), then closes; -1: none.
  int ready_fd = -1;
  std::string display_name;
  // "agent": cards, questions, tool calls that ask for approval, reasoning and acknowledgements;
  // "bot": plain text answers.
  std::string kind = "agent";
};

// What the bot (not the agent) answers.
inline constexpr const char* kBotAnswer = "Release build #42 passed on main.";

// What the agent posts: a card asking to ship a release (actions "ship" and "hold") and a
// question to `assignee` with two choices.
base::json::Value agent_card_content();
base::json::Value agent_question_content(const std::string& assignee);

// A tool call of the agent that runs the release checks, started by `assignee`: "inprogress" and
// asking for approval (`approved` none), or the call decided: "completed" with its output when
// approved, "failed" when refused.
base::json::Value agent_tool_call_content(const std::string& assignee,
                                          std::optional<bool> approved = std::nullopt,
                                          const std::string& reason = "");
// The same as an edit of the event `tool_event_id`.
base::json::Value agent_tool_call_edit(const std::string& tool_event_id,
                                       const std::string& assignee, bool approved,
                                       const std::string& reason);
// The marker of the agent's reasoning: still streaming, or done after `duration_ms`. The text is
// kept by the coding bridge at `kReasoningPath`.
inline constexpr const char* kReasoningBridge = "tovra";
inline constexpr const char* kReasoningPath = "reasoning/release-checks";
base::json::Value agent_reasoning_content(bool streaming, std::uint64_t duration_ms);
// The reasoning text the bridge serves for `kReasoningPath`.
base::json::Value agent_reasoning_detail();

// Serves until the process is signalled; gives the exit code.
int run_room_bot(const RoomBotOptions& options);

}  // namespace testkit::services

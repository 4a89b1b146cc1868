#pragma once
// A bot of testkit-services: a separate process that signs in with an access token and answers
// in rooms and threads over the homeserver's client-server API, as a real agent would. It joins
// the rooms it is invited to and answers the messages that mention it, in the thread they were
// written in: an agent with a card when asked for one, a question when asked for one, else a
// text; the answers to its cards and questions are acknowledged.

#include <string>

#include "base/json/value.hpp"

namespace testkit::services {

struct RoomBotOptions {
  std::string homeserver;  // "http://127.0.0.1:8008"
  std::string access_token;
  std::string user_id;
  std::string display_name;
  // "agent": cards, questions and acknowledgements; "bot": plain text answers.
  std::string kind = "agent";
};

// What the agent posts: a card asking to ship a release (actions "ship" and "hold") and a
// question to `assignee` with two choices.
base::json::Value agent_card_content();
base::json::Value agent_question_content(const std::string& assignee);

// Serves until the process is signalled; gives the exit code.
int run_room_bot(const RoomBotOptions& options);

}  // namespace testkit::services

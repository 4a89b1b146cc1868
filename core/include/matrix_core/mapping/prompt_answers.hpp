#pragma once
// The answers a room's events hold to what agents ask: the answer message of an ask-user
// question names the question's event, a tool approval names the tool call's event and its
// approve id, a card receipt names the card's event. Found among the events of a timeline, they
// give a prompt its answered state whatever the agent did with it, so that the state comes back
// after a restart and shows on every device; the first answer of someone who may answer counts.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "matrix_core/dto/ask_user.hpp"
#include "matrix_core/dto/timeline_fwd.hpp"

namespace matrix_core::mapping {

struct PromptAnswers {
  struct Question {
    std::string sender;
    TimelineAskUserAnswers answers;
  };
  struct Approval {
    std::string sender;
    bool approved = false;
    std::optional<std::string> reason;
  };
  struct Receipt {
    std::string sender;
    std::string idempotency_key;
    std::int64_t ts = 0;
  };
  // By question event; by tool event and approve id; by card event. Oldest first.
  std::map<std::string, std::vector<Question>, std::less<>> questions;
  std::map<std::pair<std::string, std::string>, std::vector<Approval>, std::less<>> approvals;
  std::map<std::string, std::vector<Receipt>, std::less<>> receipts;

  // Takes note of one event's content when it answers a prompt (others are ignored).
  void note(std::string_view sender, std::int64_t ts, const base::json::Value* content);
  bool empty() const { return questions.empty() && approvals.empty() && receipts.empty(); }

  // Whether `sender` has answered the prompt already.
  bool question_answered_by(std::string_view question_event_id, std::string_view sender) const;
  bool approval_given_by(std::string_view tool_event_id, std::string_view approve_id,
                         std::string_view sender) const;
  // A card is pressed once per idempotency key.
  bool card_answered_by(std::string_view card_event_id, std::string_view idempotency_key,
                        std::string_view sender) const;
};

// Fills in what the prompt's own content leaves open: a question's answers, a tool call's
// decision, a card's result ("submitted" by the one who pressed). Only the assignee's answer
// counts when the prompt names one.
void apply_prompt_answers(const PromptAnswers& answers, TimelineMessage& message);
void apply_prompt_answers(const PromptAnswers& answers, std::vector<TimelineItemDto>& items);

}  // namespace matrix_core::mapping

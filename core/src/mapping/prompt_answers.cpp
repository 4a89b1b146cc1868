/*
 * Matches answers found in events to the prompts they answer. note files each recognised content
 * as a question answer, a card receipt or an approval, keyed by the prompt's event id, and
 * apply_prompt_answers later copies the first eligible entry into the prompt's message. Because of
 * the keys, an answer may be noted before its prompt is seen, but it must be noted before the
 * apply call that should show it. Entries keep the order of the note calls, and that order decides
 * which answer wins.
 */
#include "matrix_core/mapping/prompt_answers.hpp"

#include <algorithm>

#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/ask_user_readers.hpp"
#include "matrix_core/mapping/card_readers.hpp"
#include "matrix_core/mapping/json_rules.hpp"

namespace matrix_core::mapping {

namespace {

using base::json::Value;

// Someone may answer a prompt that names `assignee` only when they are that user.
bool may_answer(const std::optional<std::string>& assignee, std::string_view sender) {
  // An empty assignee counts as no assignee, so anyone may answer.
  return !assignee || assignee->empty() || *assignee == sender;
}

// Entries from other users are passed over, not treated as an end: with assignee "@a" and entries
// from "@b" then "@a", the second is returned. The pointer goes into the vector, so it must be
// used before another note call can grow it.
template <class Entry>
const Entry* first_of(const std::vector<Entry>* entries,
                      const std::optional<std::string>& assignee) {
  if (!entries) return nullptr;
  for (const Entry& e : *entries) {
    if (may_answer(assignee, e.sender)) return &e;
  }
  return nullptr;
}

// Gives null for a missing key, which first_of and any_by accept, and unlike operator[] it never
// adds an entry.
template <class Map, class Key>
const typename Map::mapped_type* find_in(const Map& map, const Key& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// Ignores the assignee: it tells whether this sender has answered, not whether the answer counts.
template <class Entry>
bool any_by(const std::vector<Entry>* entries, std::string_view sender) {
  return entries && std::ranges::any_of(*entries, [&](const Entry& e) { return e.sender == sender; });
}

}  // namespace

void PromptAnswers::note(std::string_view sender, std::int64_t ts, const Value* content) {
  if (!content || sender.empty()) return;
  // The kinds are tried in a fixed order and the first match returns, so one content is filed at
  // most once.
  if (auto answer = ask_user_question_answers_from_content(content)) {
    questions[answer->question_event_id].push_back({std::string(sender), std::move(answer->answers)});
    return;
  }
  if (auto receipt = card_receipt_from_content(content)) {
    receipts[receipt->card_event_id].push_back(
        {std::string(sender), std::move(receipt->idempotency_key), ts});
    return;
  }
  const Value* approval = effective_key_object(content, "tamsi.tool_approval");
  if (!approval) return;
  auto tool_event = text_member(approval, "tool_event_id");
  auto approve_id = text_member(approval, "approve_id");
  auto approved = flag_member(approval, "approved");
  // Tests whether the flag is present, not its value: a refusal, approved = false, is filed like a
  // consent.
  if (!tool_event || !approve_id || !approved) return;
  approvals[{std::move(*tool_event), std::move(*approve_id)}].push_back(
      {std::string(sender), *approved, text_member(approval, "reason")});
}

bool PromptAnswers::question_answered_by(std::string_view question_event_id,
                                         std::string_view sender) const {
  return any_by(find_in(questions, question_event_id), sender);
}

bool PromptAnswers::approval_given_by(std::string_view tool_event_id, std::string_view approve_id,
                                      std::string_view sender) const {
  // One event can hold approvals under several approve ids, so the key is the pair of both.
  return any_by(find_in(approvals, std::pair<std::string, std::string>(tool_event_id, approve_id)),
                sender);
}

// The sender and the idempotency key must match in the same receipt; a receipt by this sender with
// another key does not count.
bool PromptAnswers::card_answered_by(std::string_view card_event_id,
                                     std::string_view idempotency_key,
                                     std::string_view sender) const {
  const auto* entries = find_in(receipts, card_event_id);
  return entries && std::ranges::any_of(*entries, [&](const Receipt& r) {
           return r.sender == sender && r.idempotency_key == idempotency_key;
         });
}

void apply_prompt_answers(const PromptAnswers& answers, TimelineMessage& message) {
  // Without an event id there is nothing that an answer could refer to.
  if (message.event_id.empty()) return;
  // Answers already on the message are kept, so applying again does not replace them.
  if (message.ask_user && !message.ask_user->answers) {
    if (const auto* q = first_of(find_in(answers.questions, message.event_id),
                                 message.ask_user->assignee)) {
      message.ask_user->answers = q->answers;
    }
  }
  if (message.tool_call && message.tool_call->approval &&
      !message.tool_call->approval->approved) {
    auto& approval = *message.tool_call->approval;
    if (const auto* a = first_of(
            find_in(answers.approvals, std::pair(message.event_id, approval.id)),
            message.tool_call->assignee)) {
      approval.approved = a->approved;
      // A reason already on the approval wins over the one in the answer.
      if (!approval.reason) approval.reason = a->reason;
    }
  }
  if (message.card && !message.card->result) {
    if (const auto* r =
            first_of(find_in(answers.receipts, message.event_id), message.card->assignee)) {
      TimelineCardResult result;
      result.status = TimelineCardResultStatus::Submitted;
      result.operator_ = r->sender;
      // A time of zero or below is taken as unknown and leaves completed_at unset.
      if (r->ts > 0) result.completed_at = r->ts;
      message.card->result = std::move(result);
    }
  }
}

void apply_prompt_answers(const PromptAnswers& answers, std::vector<TimelineItemDto>& items) {
  if (answers.empty()) return;
  for (auto& item : items) {
    if (auto* m = std::get_if<timeline_item::Message>(&item)) apply_prompt_answers(answers, m->message);
  }
}

}  // namespace matrix_core::mapping

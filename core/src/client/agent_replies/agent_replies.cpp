#include "matrix_core/client/agent_replies/agent_replies.hpp"

#include "base/runtime/blocking.hpp"
#include "base/text/text.hpp"
#include "matrix_core/client/message_facade/message_facade.hpp"
#include "matrix_core/mapping/prompt_answers.hpp"
#include "matrix_core/message_content/agent_replies.hpp"
#include "mxc/client/client.hpp"
#include "mxc/crypto/machine.hpp"
#include "mxc/store/event_cache.hpp"

namespace matrix_core::client {
namespace {

// Parts joined by a separator no identifier holds. The thread is not part of the key: a prompt
// answered in its thread and again in the main timeline is answered twice.
std::string join_key(const AnswerPlace& place, std::string_view kind,
                     std::initializer_list<std::string_view> ids) {
  std::string key = place.account + '\x1f' + place.room_id + '\x1f' + std::string(kind);
  for (auto id : ids) key += '\x1f' + std::string(base::text::trim(id));
  return key;
}

// The answers the room's cached events hold, from the prompt on (an answer comes after what it
// answers; the whole room when the prompt is not cached), encrypted ones decrypted. These are
// the events of earlier runs and of the account's other devices as sync brought them.
base::Task<mapping::PromptAnswers> cached_answers(std::shared_ptr<mxc::Client> client,
                                                  std::string room_id, std::string prompt) {
  mapping::PromptAnswers out;
  auto cache = client->event_cache();
  auto parsed_room = mxc::RoomId::parse(room_id);
  if (!cache || !parsed_room) co_return out;
  auto read = base::blocking([cache, room_id] { return cache->events(room_id); });
  auto events = co_await std::move(read);
  if (!events) co_return out;
  auto from = std::ranges::find_if(*events, [&](const mxc::store::CachedEvent& e) {
    return e.event.event_id() == std::string_view(prompt);
  });
  if (from == events->end()) from = events->begin();
  std::vector<mxc::Event> sealed;
  auto note = [&out](const mxc::Event& e) {
    if (e.type() != "m.room.message") return;
    out.note(e.sender().value_or(""), static_cast<std::int64_t>(e.origin_server_ts().value_or(0)),
             &e.content());
  };
  for (auto it = from; it != events->end(); ++it) {
    if (it->event.unreadable_reason()) continue;
    if (it->event.type() == "m.room.encrypted") {
      sealed.push_back(it->event);
    } else {
      note(it->event);
    }
  }
  if (!sealed.empty()) {
    auto decrypting = client->decrypt_room_events(std::move(*parsed_room), std::move(sealed));
    auto opened = co_await std::move(decrypting);
    if (opened) {
      for (const auto& e : *opened) {
        if (e) note(e->event);
      }
    }
  }
  co_return out;
}

bool answered_before(const mapping::PromptAnswers& answers, std::string_view user,
                     const ToolApprovalMessageContentDto& c) {
  return answers.approval_given_by(base::text::trim(c.tool_event_id), base::text::trim(c.approve_id),
                                   user);
}
bool answered_before(const mapping::PromptAnswers& answers, std::string_view user,
                     const CardReceiptMessageContentDto& c) {
  return answers.card_answered_by(base::text::trim(c.card_event_id), c.idempotency_key, user);
}
bool answered_before(const mapping::PromptAnswers& answers, std::string_view user,
                     const AskUserAnswerMessageContentDto& c) {
  return answers.question_answered_by(base::text::trim(c.question_event_id), user);
}

std::string_view prompt_of(const ToolApprovalMessageContentDto& c) { return c.tool_event_id; }
std::string_view prompt_of(const CardReceiptMessageContentDto& c) { return c.card_event_id; }
std::string_view prompt_of(const AskUserAnswerMessageContentDto& c) { return c.question_event_id; }

std::string_view already_answered(const ToolApprovalMessageContentDto&) {
  return "this tool call has already been answered";
}
std::string_view already_answered(const CardReceiptMessageContentDto&) {
  return "this card action has already been sent";
}
std::string_view already_answered(const AskUserAnswerMessageContentDto&) {
  return "this question has already been answered";
}

template <class Content>
using ThreadBuild = std::expected<std::string, CoreError> (*)(std::string_view, const Content&);
template <class Content>
using MainBuild = std::expected<std::string, CoreError> (*)(const Content&);

// An answer the room already holds from this account (sent in an earlier run or from another
// device) is refused, not sent again: the agent would act on it twice.
template <class Content>
base::Task<CoreResult<std::string>> send_unless_answered(
    MatrixCore core, std::shared_ptr<mxc::Client> client, std::string user, std::string room_id,
    std::optional<std::string> thread_root, Content content, MainBuild<Content> main,
    ThreadBuild<Content> thread) {
  auto reading =
      cached_answers(client, room_id, std::string(base::text::trim(prompt_of(content))));
  auto answers = co_await std::move(reading);
  if (!user.empty() && answered_before(answers, user, content)) {
    co_return std::unexpected(CoreError::invalid_argument(std::string(already_answered(content))));
  }
  RawContentBuilder build = [content, main, thread](const std::optional<std::string>& root) {
    return root ? thread(*root, content) : main(content);
  };
  auto sending = send_built_message(core, room_id, thread_root, std::move(build));
  co_return co_await std::move(sending);
}

template <class Content>
base::Task<CoreResult<std::string>> send_answer(MatrixCore core,
                                                std::shared_ptr<AgentAnswerLedger> ledger,
                                                std::string room_id,
                                                std::optional<std::string> thread_root,
                                                Content content, MainBuild<Content> main,
                                                ThreadBuild<Content> thread) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  AnswerPlace place{.account = active->client->user_id().value_or(""), .room_id = room_id};
  std::string key = answer_key(place, content);
  auto send = [core, client = active->client, user = place.account, room_id, thread_root, content,
               main, thread]() {
    return send_unless_answered<Content>(core, client, user, room_id, thread_root, content, main,
                                         thread);
  };
  auto once = ledger->send_once(std::move(key), std::move(send));
  co_return co_await std::move(once);
}

}  // namespace

std::string answer_key(const AnswerPlace& place, const ToolApprovalMessageContentDto& answer) {
  return join_key(place, "tool_approval", {answer.tool_event_id, answer.approve_id});
}

std::string answer_key(const AnswerPlace& place, const CardReceiptMessageContentDto& answer) {
  return join_key(place, "card_receipt", {answer.card_event_id, answer.idempotency_key});
}

std::string answer_key(const AnswerPlace& place, const AskUserAnswerMessageContentDto& answer) {
  return join_key(place, "ask_user_answer", {answer.question_event_id});
}

base::Task<CoreResult<std::string>> AgentAnswerLedger::send_once(
    std::string key, std::function<base::Task<CoreResult<std::string>>()> send) {
  auto guard = co_await mutex_.lock();
  if (auto it = sent_.find(key); it != sent_.end()) co_return it->second;
  auto sending = send();
  auto sent = co_await std::move(sending);
  if (!sent) co_return sent;
  sent_.emplace(key, *sent);
  order_.push_back(std::move(key));
  while (order_.size() > capacity_) {
    sent_.erase(order_.front());
    order_.pop_front();
  }
  co_return sent;
}

base::Task<CoreResult<std::string>> send_tool_approval_message(
    MatrixCore core, std::shared_ptr<AgentAnswerLedger> ledger, std::string room_id,
    std::optional<std::string> thread_root, ToolApprovalMessageContentDto content) {
  return send_answer<ToolApprovalMessageContentDto>(
      std::move(core), std::move(ledger), std::move(room_id), std::move(thread_root),
      std::move(content), &message_content::build_timeline_tool_approval_message_content,
      &message_content::build_thread_timeline_tool_approval_message_content);
}

base::Task<CoreResult<std::string>> send_card_receipt_message(
    MatrixCore core, std::shared_ptr<AgentAnswerLedger> ledger, std::string room_id,
    std::optional<std::string> thread_root, CardReceiptMessageContentDto content) {
  return send_answer<CardReceiptMessageContentDto>(
      std::move(core), std::move(ledger), std::move(room_id), std::move(thread_root),
      std::move(content), &message_content::build_timeline_card_receipt_message_content,
      &message_content::build_thread_timeline_card_receipt_message_content);
}

base::Task<CoreResult<std::string>> send_ask_user_answer_message(
    MatrixCore core, std::shared_ptr<AgentAnswerLedger> ledger, std::string room_id,
    std::optional<std::string> thread_root, AskUserAnswerMessageContentDto content) {
  return send_answer<AskUserAnswerMessageContentDto>(
      std::move(core), std::move(ledger), std::move(room_id), std::move(thread_root),
      std::move(content), &message_content::build_timeline_ask_user_answer_message_content,
      &message_content::build_thread_timeline_ask_user_answer_message_content);
}

}  // namespace matrix_core::client

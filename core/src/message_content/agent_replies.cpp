/*
 * Builds message contents for three kinds of agent reply: a card receipt, a tool approval and
 * answers to an agent's questions. Each builder checks its required fields first, then has
 * text_part produce an ordinary text message, and last attaches one extra key holding the
 * structured data. The timeline variants hand that result to raw, and the thread variants to
 * thread_raw, which adds the thread relation before turning it into a string. A failed step
 * returns its error as an expected value and the later steps are skipped.
 */
#include "matrix_core/message_content/agent_replies.hpp"

#include <fmt/format.h>

#include "base/text/text.hpp"
#include "matrix_core/message_content/answer_contents.hpp"
#include "matrix_core/message_content/room_message.hpp"

namespace matrix_core::message_content {

namespace {

using base::json::Value;

CoreError invalid(std::string text) {
  return CoreError::invalid_argument(std::move(text));
}

// The text builder tests the msgtype again, but testing it here first means a wrong msgtype is
// reported before a missing id when a request has both.
std::expected<void, CoreError> check_msgtype(std::string_view msgtype) {
  if (msgtype == "m.text") return {};
  return std::unexpected(invalid(fmt::format("unsupported msgtype: {}", msgtype)));
}

// Rejects blank text but does not trim what it accepts, so callers store the value exactly as it
// came in.
std::expected<void, CoreError> required(std::string_view value, std::string_view message) {
  if (base::text::is_blank(value)) return std::unexpected(invalid(std::string(message)));
  return {};
}

// Works for a request type that has msgtype, body, formatted_body and mentions. Nothing else is
// copied, so reply, fork and reference fields keep the defaults of TextMessageContentDto.
template <class Request>
std::expected<Value, CoreError> text_part(const Request& r, std::string_view not_object) {
  TextMessageContentDto text;
  text.msgtype = r.msgtype;
  text.body = r.body;
  text.formatted_body = r.formatted_body;
  text.mentions = r.mentions;
  auto content = build_room_message_content(text);
  if (!content) return std::unexpected(content.error());
  // The callers go straight on to set a key on the result, so a value that is not an object has to
  // stop here, with the caller's own wording.
  if (!content->is_object()) return std::unexpected(CoreError::other(std::string(not_object)));
  return content;
}

// Takes the expected value itself so that a builder call can be passed in directly; an error goes
// through unchanged.
std::expected<std::string, CoreError> raw(std::expected<Value, CoreError> content) {
  if (!content) return std::unexpected(content.error());
  return raw_room_message_content(std::move(*content));
}

// A builder error is reported before a bad root id. The flag is true because text_part copies no
// reply target, so there is no deliberate reply to mark.
std::expected<std::string, CoreError> thread_raw(std::string_view root,
                                                 std::expected<Value, CoreError> content) {
  if (!content) return std::unexpected(content.error());
  if (auto r = apply_thread_relation(*content, root, true); !r) return std::unexpected(r.error());
  return raw_room_message_content(std::move(*content));
}

}  // namespace

std::expected<Value, CoreError> build_card_receipt_message_content(
    const CardReceiptMessageContentDto& r) {
  if (auto c = check_msgtype(r.msgtype); !c) return std::unexpected(c.error());
  if (auto c = required(r.card_event_id, "card event id is required"); !c)
    return std::unexpected(c.error());
  if (auto c = required(r.action_id, "action id is required"); !c)
    return std::unexpected(c.error());
  if (auto c = required(r.idempotency_key, "idempotency key is required"); !c)
    return std::unexpected(c.error());
  auto content = text_part(r, "card receipt content is not an object");
  if (!content) return content;
  content->set(kCardReceiptKey, build_card_receipt_object(r.card_event_id, r.action_id, r.input,
                                                         r.idempotency_key));
  return content;
}

std::expected<Value, CoreError> build_tool_approval_message_content(
    const ToolApprovalMessageContentDto& r) {
  if (auto c = check_msgtype(r.msgtype); !c) return std::unexpected(c.error());
  // The returned id is the trimmed one, and that is what goes into the approval object below.
  auto tool_event = validated_event_id(r.tool_event_id, "tool event id");
  if (!tool_event) return std::unexpected(tool_event.error());
  auto approve_id = base::text::trim(r.approve_id);
  if (approve_id.empty()) return std::unexpected(invalid("approve id is required"));
  auto content = text_part(r, "tool approval content is not an object");
  if (!content) return content;
  Value approval = Value::empty_object();
  approval.set("tool_event_id", Value(std::move(*tool_event)));
  // An absent or blank optional is left out altogether, so readers must expect the key to be
  // missing, not empty. The same holds for reason.
  if (r.tool_call_id && !base::text::is_blank(*r.tool_call_id)) {
    approval.set("tool_call_id", Value(base::text::trim(*r.tool_call_id)));
  }
  approval.set("approve_id", Value(approve_id));
  // Written for false as well, so a refusal is explicit in the message.
  approval.set("approved", Value(r.approved));
  if (r.reason && !base::text::is_blank(*r.reason)) {
    approval.set("reason", Value(base::text::trim(*r.reason)));
  }
  content->set("tamsi.tool_approval", std::move(approval));
  return content;
}

std::expected<Value, CoreError> build_ask_user_answer_message_content(
    const AskUserAnswerMessageContentDto& r) {
  if (auto c = check_msgtype(r.msgtype); !c) return std::unexpected(c.error());
  if (auto c = required(r.question_event_id, "question event id is required"); !c)
    return std::unexpected(c.error());
  // Only an empty set is refused here; the content of the single answers is not looked at.
  if (r.answers.empty()) return std::unexpected(invalid("answers are required"));
  auto content = text_part(r, "answer content is not an object");
  if (!content) return content;
  content->set(kAskUserQuestionAnswersKey,
               build_ask_user_answers_object(r.question_event_id, r.answers));
  return content;
}

std::expected<std::string, CoreError> build_timeline_card_receipt_message_content(
    const CardReceiptMessageContentDto& r) {
  return raw(build_card_receipt_message_content(r));
}
std::expected<std::string, CoreError> build_timeline_tool_approval_message_content(
    const ToolApprovalMessageContentDto& r) {
  return raw(build_tool_approval_message_content(r));
}
std::expected<std::string, CoreError> build_timeline_ask_user_answer_message_content(
    const AskUserAnswerMessageContentDto& r) {
  return raw(build_ask_user_answer_message_content(r));
}
std::expected<std::string, CoreError> build_thread_timeline_card_receipt_message_content(
    std::string_view root, const CardReceiptMessageContentDto& r) {
  return thread_raw(root, build_card_receipt_message_content(r));
}
std::expected<std::string, CoreError> build_thread_timeline_tool_approval_message_content(
    std::string_view root, const ToolApprovalMessageContentDto& r) {
  return thread_raw(root, build_tool_approval_message_content(r));
}
std::expected<std::string, CoreError> build_thread_timeline_ask_user_answer_message_content(
    std::string_view root, const AskUserAnswerMessageContentDto& r) {
  return thread_raw(root, build_ask_user_answer_message_content(r));
}

}  // namespace matrix_core::message_content

// Message-like items without a content kind of their own (room messages of msgtypes the client
// does not show, message-like events of other types): an "unsupported" message with a short
// fallback text, still carrying every part its content holds that its sender may carry.

#include <fmt/format.h>

#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/agent_readers.hpp"
#include "matrix_core/mapping/content_access.hpp"
#include "matrix_core/mapping/item_mapping.hpp"
#include "matrix_core/mapping/notice_readers.hpp"
#include "matrix_core/mapping/schedule_relay_claim.hpp"
#include "matrix_core/mapping/task_readers.hpp"
#include "matrix_core/mapping/thread_item.hpp"
#include "matrix_core/message_forwarding/forwarding.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "message_identity.hpp"

namespace matrix_core::mapping {

namespace {

using mxc::ui::EventItem;
using trust::SenderTrustClass;

// `agent_session_allowed`: whether a trusted sender's content may carry an agent session (only
// for message-like events of other types; room messages never do).
TimelineItemDto unsupported_message(const MappingContext& ctx, const std::string& item_key,
                                    const EventItem& item, const Value* local_content,
                                    std::string event_type, std::optional<std::string> msgtype,
                                    bool retryable, bool agent_session_allowed) {
  // The sender's class gates what is read further down: agent parts only from a trusted agent, the
  // relay owner only from a relay. Forward bundles, file and task references are read for every
  // sender.
  SenderTrustClass sender_class = ctx.policy->classify(item.sender);
  bool trusted = sender_class == SenderTrustClass::TrustedAgent;
  // Built before event_type and msgtype are moved into the message below. A msgtype of m.location
  // gives "[m.location]"; without a msgtype the event type stands in the brackets instead.
  std::string fallback = fmt::format("[{}]", msgtype ? *msgtype : event_type);
  // The latest edit's content, else the event's own, else the local echo's.
  const Value* content = raw_event_content(item, local_content);

  TimelineMessage m;
  fill_message_identity(m, ctx, item_key, item);
  // Any sender's claim is kept: the relay check later accepts it only from the schedule bot.
  m.schedule_relay_claim = schedule_from_content(item);
  if (agent_session_allowed && trusted && event_type == "m.text") {
    m.agent_session = agent_session_from_content(content);
  }
  m.event_type = std::move(event_type);
  m.msgtype = std::move(msgtype);
  // The body takes a copy first, since the next line moves the fallback away. Both then show the
  // same text.
  m.body = fallback;
  m.content = content::Unsupported{std::move(fallback)};

  if (content) m.forward_bundle = message_forwarding::forward_bundle_from_content(*content);
  m.reply_summary = item_reply_to_event_id(item, local_content);
  m.thread_summary = thread_summary_from_item(ctx.room_id, item, *ctx.policy);
  m.file_reference = file_reference_from_content(content);
  m.task_reference = task_reference_from_content(content);
  // From other senders these keys are ignored and the fields keep their defaults, so a message
  // cannot pass as agent output just by carrying them.
  if (trusted) {
    m.diff = diff_from_content(content);
    m.tasks = tasks_from_content(content);
    m.suggestions = suggestions_from_content(content);
    m.workspace_binding_prompt = workspace_binding_prompt_from_content(content);
    m.workspace_assistant_invite_prompt = workspace_assistant_invite_prompt_from_content(content);
    m.tool_call = tool_call_from_content(content);
    m.schedule_proposal = schedule_proposal_from_content(content);
    m.reasoning = reasoning_from_content(content);
    m.process_sse = process_sse_from_content(content);
    m.process_ref = process_ref_from_content(content);
  }
  if (sender_class == SenderTrustClass::DingtalkRelay) {
    m.dingtalk_relay_owner_id = dingtalk_relay_owner_id(content);
  }
  m.reactions = reactions_from_event(item, ctx.own_user_id);
  fill_send_state(m, item, retryable);
  return timeline_item::Message{std::move(m)};
}

}  // namespace

// The send handle's id comes first. If there is no handle or its id is empty, the item's own
// transaction id is used, which may itself be absent.
std::optional<std::string> send_transaction(const EventItem& item) {
  if (item.send_handle && !item.send_handle->transaction_id().empty()) {
    return item.send_handle->transaction_id();
  }
  return item.transaction_id;
}

// Fills the fields that say which message this is and who sent it. Ownership and send state are
// left to fill_send_state, so a caller that needs a full message runs both.
void fill_message_identity(TimelineMessage& m, const MappingContext& ctx,
                           const std::string& item_key, const EventItem& item) {
  bool local = item.is_local_echo();
  m.item_id = item_key;
  // An item without a known event id, such as a message still being sent, uses its item key here,
  // so the field is filled either way.
  m.event_id = item.known_event_id().value_or(item_key);
  // The prefix keeps local echoes and other items apart: key k1 gives "local:k1" while the item is
  // a local echo, and event $a gives "event:$a" otherwise. Must follow the event_id assignment,
  // which it reads.
  m.render_key = local ? "local:" + item_key : "event:" + m.event_id;
  m.room_id = std::string(ctx.room_id);
  m.sender = item.sender;
  if (item.sender_profile) {
    m.sender_display_name = item.sender_profile->display_name;
    m.sender_avatar_url = item.sender_profile->avatar_url;
  }
  m.origin_server_ts = m.display_order_ts = item_display_ts(item);
  m.local_origin = local;
  m.transaction_id = send_transaction(item);
}

// An item that is not a local echo counts as sent and takes its ownership from the item. A local
// echo is own by definition, since it was written on this client.
void fill_send_state(TimelineMessage& m, const EventItem& item, bool retryable) {
  if (!item.is_local_echo()) {
    m.send_state = MessageSendState::Sent;
    m.is_own = item.is_own;
  } else {
    using Kind = mxc::ui::SendState::Kind;
    // Read only for local echoes, which must have a send state set.
    Kind kind = item.send_state->kind;
    // Any kind other than Sent and Failed is shown as Sending.
    m.send_state = kind == Kind::Sent     ? MessageSendState::Sent
                   : kind == Kind::Failed ? MessageSendState::Failed
                                          : MessageSendState::Sending;
    m.is_own = true;
  }
  // Taken from the caller as given; it is not derived from the send state set above.
  m.send_state_retryable = retryable;
}

TimelineItemDto timeline_message_from_message_content(const MappingContext& ctx,
                                                      const std::string& item_key,
                                                      const EventItem& item,
                                                      const Value* local_content,
                                                      std::optional<std::string> msgtype,
                                                      bool retryable) {
  // Room messages pass false, so no agent session is read from them even when the sender is a
  // trusted agent.
  return unsupported_message(ctx, item_key, item, local_content, "m.room.message",
                             std::move(msgtype), retryable, false);
}

TimelineItemDto timeline_message_from_item(const MappingContext& ctx, const std::string& item_key,
                                           const EventItem& item, const Value* local_content,
                                           std::string event_type,
                                           std::optional<std::string> msgtype, bool retryable) {
  // Passing true only permits an agent session; the sender's class and the event type are still
  // checked before one is read.
  return unsupported_message(ctx, item_key, item, local_content, std::move(event_type),
                             std::move(msgtype), retryable, true);
}

}  // namespace matrix_core::mapping

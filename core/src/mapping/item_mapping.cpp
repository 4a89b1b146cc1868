/*
 * Maps timeline items to the DTOs of a room's timeline. The entry point at the end looks up the
 * content a local echo was queued with and the retry flag, then tries the message mapping, and
 * falls back to the state event mapping when that gives nothing. The message mapping classifies
 * the item, drops what is not to be shown, chooses the content, and then adds the parts every
 * message shares and those read only from a trusted agent. An empty result means that the item has
 * no row. Parsing the tamsi blocks is left to reader functions, and the code here decides which
 * senders they are applied to and in what order.
 */
#include "matrix_core/mapping/item_mapping.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/text/text.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/agent_readers.hpp"
#include "matrix_core/mapping/ask_user_readers.hpp"
#include "matrix_core/mapping/card_readers.hpp"
#include "matrix_core/mapping/content_access.hpp"
#include "matrix_core/mapping/json_rules.hpp"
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

// Any one of these keys means that the placeholder produced something, so is_ended_placeholder
// keeps the message visible.
constexpr std::string_view kPlaceholderBlockers[] = {"tamsi.sse",
                                                     "tamsi.process_ref",
                                                     "tamsi.tool_call",
                                                     "tamsi.tool_approval",
                                                     "tamsi.ask_user",
                                                     "tamsi.reasoning",
                                                     "tamsi.token_usage",
                                                     "tamsi.agent_activity",
                                                     "tamsi.card",
                                                     "tamsi.tasks",
                                                     "tamsi.diff",
                                                     "tamsi.suggestions",
                                                     "tamsi.workspace_binding_prompt",
                                                     "tamsi.workspace_assistant_invite_prompt",
                                                     "tamsi.meeting",
                                                     "tamsi.file_reference",
                                                     "tamsi.task_reference"};

// An agent turn marker with nothing to show: a blank notice carrying only the turn status.
bool is_empty_turn_marker(const Value* content) {
  // Token usage is the exception: a blank notice that reports usage still has something to show.
  const Value* body = member(content, "body");
  return string_equals(member(content, "msgtype"), "m.notice") && body && body->as_string() &&
         base::text::is_blank(*body->as_string()) && has_key(content, "tamsi.agent_turn") &&
         !has_key(content, "tamsi.token_usage");
}

// An agent process placeholder that ended without producing anything.
bool is_ended_placeholder(const Value* content) {
  const Value* effective = effective_content(content);
  const Value* placeholder = top_level_key_object(effective, "tamsi.process_placeholder");
  // Every test from here on must hold for the message to be hidden, so a placeholder in any state
  // but "ended" stays visible.
  if (!placeholder || !string_equals(placeholder->find("state"), "ended")) return false;
  const Value* process = placeholder->find("processId");
  if (!process || !process->as_string() || process->as_string()->empty()) return false;
  // The body has to be present and exactly empty. A missing body, or one of spaces, keeps the
  // message.
  if (!string_equals(member(effective, "msgtype"), "m.text") ||
      !string_equals(member(effective, "body"), "")) {
    return false;
  }
  const Value* html = member(effective, "formatted_body");
  if (html && html->as_string() && !html->as_string()->empty()) return false;
  for (auto key : kPlaceholderBlockers) {
    if (has_key(effective, key)) return false;
  }
  return true;
}

// Identity, sender, time, reply, thread, forward, references, relay owner, reactions and send
// state: what every message item carries whatever its kind.
void fill_common(TimelineMessage& m, const MappingContext& ctx, const std::string& item_key,
                 const EventItem& item, const Value* local_content, const Value* content,
                 SenderTrustClass sender_class, bool retryable) {
  // `content` may be null, as it is for a removed event, and then the fields read from it stay
  // unset. The reply is looked up from the item and not from `content`, which for an edited
  // message is the edit's content, whose relation names the message it replaces.
  fill_message_identity(m, ctx, item_key, item);
  m.reply_summary = item_reply_to_event_id(item, local_content);
  m.thread_summary = thread_summary_from_item(ctx.room_id, item, *ctx.policy);
  if (content) {
    m.forward_bundle = message_forwarding::forward_bundle_from_content(*content);
    m.file_reference = file_reference_from_content(content);
    m.task_reference = task_reference_from_content(content);
    m.card_receipt = card_receipt_from_content(content);
    // The same key in another sender's message is ignored, so nobody but the relay can attribute a
    // message to an owner.
    if (sender_class == SenderTrustClass::DingtalkRelay) {
      m.dingtalk_relay_owner_id = dingtalk_relay_owner_id(content);
    }
  }
  m.reactions = reactions_from_event(item, ctx.own_user_id);
  fill_send_state(m, item, retryable);
}

// Accepting an invitation reads as joining. Changes without an entry here return nothing, which
// makes state_item drop the event.
std::optional<TimelineStateChange> member_change(mxc::ui::MembershipChange c) {
  using C = mxc::ui::MembershipChange;
  switch (c) {
    case C::Joined:
    case C::InvitationAccepted:
      return TimelineStateChange::Joined;
    case C::Left:
      return TimelineStateChange::Left;
    case C::Banned:
      return TimelineStateChange::Banned;
    case C::Unbanned:
      return TimelineStateChange::Unbanned;
    case C::Kicked:
      return TimelineStateChange::Kicked;
    case C::Invited:
      return TimelineStateChange::Invited;
    case C::KickedAndBanned:
      return TimelineStateChange::KickedAndBanned;
    case C::InvitationRejected:
      return TimelineStateChange::InvitationRejected;
    case C::InvitationRevoked:
      return TimelineStateChange::InvitationRevoked;
    case C::Knocked:
      return TimelineStateChange::Knocked;
    case C::KnockAccepted:
      return TimelineStateChange::KnockAccepted;
    case C::KnockRetracted:
      return TimelineStateChange::KnockRetracted;
    case C::KnockDenied:
      return TimelineStateChange::KnockDenied;
    default:
      return std::nullopt;
  }
}

std::string member_text(TimelineStateChange c, std::string_view name) {
  switch (c) {
    case TimelineStateChange::Joined:
      return fmt::format("{} joined the room", name);
    case TimelineStateChange::Left:
      return fmt::format("{} left the room", name);
    case TimelineStateChange::Banned:
      return fmt::format("{} was banned", name);
    case TimelineStateChange::Unbanned:
      return fmt::format("{} was unbanned", name);
    case TimelineStateChange::Kicked:
      return fmt::format("{} was kicked", name);
    case TimelineStateChange::Invited:
      return fmt::format("{} was invited", name);
    case TimelineStateChange::KickedAndBanned:
      return fmt::format("{} was kicked and banned", name);
    case TimelineStateChange::InvitationRejected:
      return fmt::format("{} rejected the invitation", name);
    case TimelineStateChange::InvitationRevoked:
      return fmt::format("{}'s invitation was revoked", name);
    case TimelineStateChange::Knocked:
      return fmt::format("{} requested to join", name);
    case TimelineStateChange::KnockAccepted:
      return fmt::format("{}'s join request was accepted", name);
    case TimelineStateChange::KnockRetracted:
      return fmt::format("{} retracted the join request", name);
    case TimelineStateChange::KnockDenied:
      return fmt::format("{}'s join request was denied", name);
    default:
      return std::string(name);
  }
}

// Handles membership changes, room names and room topics; other state events get no row.
std::optional<TimelineItemDto> state_item(const MappingContext& ctx, const mxc::ui::TimelineItem& t,
                                          const EventItem& item) {
  TimelineStateEvent s;
  s.item_id = t.unique_id;
  // An event without a known id uses the item's id, so the field is always filled.
  s.event_id = item.known_event_id().value_or(t.unique_id);
  s.room_id = std::string(ctx.room_id);
  s.sender = item.sender;
  if (item.sender_profile) s.sender_display_name = item.sender_profile->display_name;
  s.origin_server_ts = item_display_ts(item);
  if (item.kind == mxc::ui::ContentKind::MembershipChange) {
    auto change = member_change(item.membership_change);
    // The state key is the user the change is about, who need not be the sender: in a kick the
    // sender is the one who kicked.
    if (!change || !item.state_key) return std::nullopt;
    const Value* content = member(item.raw.get(), "content");
    // The previous content supplies a name when the new one has none, as is common when someone
    // leaves.
    const Value* prev = member(member(item.raw.get(), "unsigned"), "prev_content");
    // A redacted member event names nobody but its user.
    std::optional<std::string> name;
    // This branch is empty on purpose: `name` stays unset and the user id is shown instead.
    if (item.is_redacted()) {
    } else if (const Value* d = member(content, "displayname"); d && d->as_string()) {
      name = *d->as_string();
    } else if (const Value* p = member(prev, "displayname"); p && p->as_string()) {
      name = *p->as_string();
    }
    // The text falls back to the user id for a blank name too, while `target_display_name` below
    // keeps the name as it was found.
    std::string shown = name && !base::text::is_blank(*name) ? *name : *item.state_key;
    s.event_type = "m.room.member";
    s.body = member_text(*change, shown);
    s.kind = TimelineStateKind::Member;
    s.state_key = *item.state_key;
    s.target = *item.state_key;
    s.target_display_name = name;
    s.change = change;
    return timeline_item::StateEvent{std::move(s)};
  }
  if (item.kind != mxc::ui::ContentKind::OtherState) return std::nullopt;
  bool name = item.event_type == "m.room.name";
  if (!name && item.event_type != "m.room.topic") return std::nullopt;
  const Value* value = member(member(item.raw.get(), "content"), name ? "name" : "topic");
  // A missing, non-string or blank value all end as an empty text, which the code below reports as
  // a removal.
  std::string text(value && value->as_string() ? base::text::trim(*value->as_string()) : "");
  s.event_type = item.event_type;
  s.kind = name ? TimelineStateKind::RoomName : TimelineStateKind::RoomTopic;
  s.state_key = std::string();
  // A name of " Team " gives the body "Room name changed to Team" and the content "Team".
  if (!text.empty()) {
    s.body = name ? fmt::format("Room name changed to {}", text)
                  : fmt::format("Room topic changed to {}", text);
    s.change = name ? TimelineStateChange::RoomNameChanged : TimelineStateChange::RoomTopicChanged;
    s.content = std::move(text);
  } else {
    s.body = name ? "Room name was removed" : "Room topic was removed";
    s.change = name ? TimelineStateChange::RoomNameRemoved : TimelineStateChange::RoomTopicRemoved;
  }
  return timeline_item::StateEvent{std::move(s)};
}

}  // namespace

namespace {

// The trimmed "event_id" string of `holder` when it is an object; none when blank or missing.
std::optional<std::string> related_event_id(const Value* holder) {
  if (!holder || !holder->is_object()) return std::nullopt;
  const Value* id = holder->find("event_id");
  if (!id || !id->as_string()) return std::nullopt;
  std::string_view trimmed = base::text::trim(id->as_string()->view());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

// Finds which event a content answers and returns a summary holding just that id. The fork origin
// is tried first, then the ordinary reply relation.
std::optional<TimelineReplySummary> reply_to_event_id(const Value* content) {
  const Value* rel = member(content, "m.relates_to");
  if (!rel || !rel->is_object()) return std::nullopt;
  // The message a fork started from names it before any reply does.
  if (auto fork = related_event_id(rel->find("tamsi.forks_from"))) {
    return TimelineReplySummary{std::move(*fork)};
  }
  auto target = related_event_id(rel->find("m.in_reply_to"));
  if (!target) return std::nullopt;
  // A thread reply's m.in_reply_to is the fallback for clients without threads unless the
  // relation says plainly that it is not one.
  const Value* type = rel->find("rel_type");
  // In a thread, a missing `is_falling_back` counts as true. Only an explicit false makes the
  // target a real reply; outside threads the flag is not looked at.
  if (type && type->as_string() && *type->as_string() == "m.thread") {
    const Value* falling_back = rel->find("is_falling_back");
    const bool* flag = falling_back ? falling_back->as_bool() : nullptr;
    if (!flag || *flag) return std::nullopt;
  }
  return TimelineReplySummary{std::move(*target)};
}

std::optional<TimelineReplySummary> item_reply_to_event_id(const EventItem& item,
                                                           const Value* local_content) {
  // A removed message answers nothing: its relation went with its content.
  if (item.is_redacted()) return std::nullopt;
  // Reads the original event and not its latest edit, since an edit's own relation points at the
  // message being edited. The queued content serves an item that has no raw content yet.
  const Value* content = member(item.raw.get(), "content");
  if (!content) content = local_content;
  return reply_to_event_id(content);
}

// Runs in stages: classify, hide, build the body, let special content replace it, then fill in the
// rest. Several later steps read `m.msgtype`, `m.content` or fields set by earlier ones, so their
// order matters.
std::optional<TimelineItemDto> message_item_to_dto(const MappingContext& ctx,
                                                   const std::string& item_key,
                                                   const EventItem& item,
                                                   const Value* local_content, bool retryable) {
  MessageLikeView view = message_like_view(item);
  // State events end here, and the caller then offers them to state_item.
  if (view.kind == MessageLikeKind::None) return std::nullopt;
  // Two contents are in play. `content` follows the latest edit, is null for a removed event and
  // feeds the tamsi readers; `view.content` is never null and feeds the body and media fields.
  const Value* content = raw_event_content(item, local_content);
  const Value* effective = effective_content(content);
  // Answers to questions get no row of their own; note_prompt_answer hands their content to
  // PromptAnswers in a separate call.
  if (ask_user_question_answers_from_content(content)) return std::nullopt;
  SenderTrustClass sender_class = ctx.policy->classify(item.sender);
  bool agent = sender_class == SenderTrustClass::TrustedAgent;
  // These markers hide a message only when it comes from a trusted agent. From anyone else, the
  // same keys leave the message in view.
  if (agent && content) {
    if (is_empty_turn_marker(content) || is_ended_placeholder(content) ||
        has_key(effective, "tamsi.tool_approval")) {
      return std::nullopt;
    }
  }
  // Unlike the agent checks above, this one applies to every sender.
  if (has_key(effective, "tamsi.card_receipt")) return std::nullopt;

  TimelineMessage m;
  bool tasks_deleted = false;
  if (agent && content) {
    m.tasks = tasks_from_content(content);
    m.token_usage = token_usage_from_content(content);
    tasks_deleted = tasks_only_delete(content);
    m.agent_activity = compaction_activity_from_content(content);
    m.agent_error = agent_error_from_content(content);
    m.suggestions = suggestions_from_content(content);
    m.workspace_binding_prompt = workspace_binding_prompt_from_content(content);
    // A block that is announced but yields no value hides the message, so the user does not see a
    // half-read one. A message that only deletes tasks is hidden too, unless it brings token
    // usage, which is kept and blanked further down.
    if ((has_key(content, "tamsi.token_usage") && !m.token_usage) ||
        (!m.token_usage && tasks_deleted) ||
        (has_key(content, "tamsi.agent_activity") && !m.agent_activity) ||
        (has_key(content, "tamsi.suggestions") && !m.suggestions)) {
      return std::nullopt;
    }
  }
  // Kinds without a body of their own are built whole, once the agent's hidden items are out.
  if (view.kind == MessageLikeKind::Message) {
    std::string_view t = view.msgtype;
    bool known = t == "m.text" || t == "m.notice" || t == "m.emote" || t == "m.image" ||
                 t == "m.file" || t == "m.video";
    if (!known) {
      // Builds a complete item, so what was gathered in `m` so far is dropped. A message with
      // msgtype "m.audio" takes this way.
      return timeline_message_from_message_content(ctx, item_key, item, local_content,
                                                   std::string(t), retryable);
    }
  } else if (view.kind == MessageLikeKind::Other) {
    return timeline_message_from_item(ctx, item_key, item, local_content,
                                      std::string(view.event_type), std::nullopt, retryable);
  }
  m.markdown = has_markdown_content(content);

  // All kinds built here share this event type, stickers and polls included; the msgtype below
  // tells them apart.
  m.event_type = "m.room.message";
  const Value* shown = view.content;
  switch (view.kind) {
    case MessageLikeKind::Message:
      m.msgtype = std::string(view.msgtype);
      m.body = item_body_text(view);
      if (view.msgtype == "m.image") {
        m.content = image_media(shown);
      } else if (view.msgtype == "m.file") {
        m.content = content::File{message_media(shown)};
      } else if (view.msgtype == "m.video") {
        // A video travels as File content and differs from a plain file by its width, height and
        // duration.
        m.content = content::File{video_media_from_content(shown)};
      } else {
        m.formatted_body = formatted_html_body(shown);
        m.content = content::Text{};
      }
      break;
    case MessageLikeKind::Sticker:
      m.msgtype = "m.sticker";
      m.body = "[m.sticker]";
      m.content = content::Unsupported{"[m.sticker]"};
      break;
    case MessageLikeKind::Poll:
      m.msgtype = "m.poll.start";
      m.body = "[m.poll.start]";
      m.content = content::Unsupported{"[m.poll.start]"};
      break;
    case MessageLikeKind::Redacted:
      m.msgtype = "m.redacted";
      m.body = "[redacted]";
      m.content = content::Redacted{};
      break;
    case MessageLikeKind::UnableToDecrypt:
      m.msgtype = "m.room.encrypted";
      m.body = "[unable to decrypt]";
      m.content = content::Unsupported{"[unable to decrypt]"};
      break;
    case MessageLikeKind::LiveLocation:
      m.msgtype = "m.beacon_info";
      m.body = "[m.beacon_info]";
      m.content = content::Unsupported{"[m.beacon_info]"};
      break;
    default:
      break;
  }
  // Here the message survived only for its usage. Clearing the body leaves an empty notice with
  // the usage attached, in place of text about deleted tasks.
  if (tasks_deleted && m.token_usage) {
    m.msgtype = "m.notice";
    m.body.clear();
    m.formatted_body.reset();
    m.content = content::Text{};
  }
  if (content) {
    std::optional<BotCardContent> bot_card;
    std::optional<ServiceNotificationDto> notification;
    // At most one of the three replaces the content set above. Bot cards and service notifications
    // are read only from their own class of sender; a meeting is read from any sender, once the
    // other two gave nothing.
    if (sender_class == SenderTrustClass::OrganizationBot)
      bot_card = bot_card_from_content(content);
    if (!bot_card && sender_class == SenderTrustClass::ServiceNotification) {
      notification = service_notification_from_content(content);
    }
    if (bot_card) {
      m.content = std::move(*bot_card);
    } else if (notification) {
      m.content = std::move(*notification);
    } else if (auto meeting = meeting_from_content(content)) {
      m.content = std::move(*meeting);
    }
  }
  // One's own text that is still being sent is treated as markdown when it has no formatted body.
  // This comes after the replacement above, so an echo whose content became a card or a meeting is
  // left alone.
  if (item.is_local_echo() && std::holds_alternative<content::Text>(m.content) &&
      (!m.formatted_body || base::text::is_blank(*m.formatted_body))) {
    m.markdown = true;
  }
  m.markdown_html = markdown_html_from_content(content);
  // Mentions are set only when the content has the key. A present but empty list therefore differs
  // from no mentions at all.
  if (view.kind == MessageLikeKind::Message && member(effective_content(shown), "m.mentions")) {
    MessageMentionsDto mentions{item.mentions.user_ids, item.mentions.room};
    // Sorting gives the same mentions the same order, however the item listed them.
    std::sort(mentions.user_ids.begin(), mentions.user_ids.end());
    m.mentions = std::move(mentions);
  }
  if (agent && content) {
    m.tool_call = tool_call_from_content(content);
    // Tests the final msgtype, so a message blanked to a notice above gets no agent session.
    if (m.msgtype == "m.text") m.agent_session = agent_session_from_content(content);
    m.process_sse = process_sse_from_content(content);
    m.process_ref = process_ref_from_content(content);
  }
  // Sets the identity, reply, thread and send state in one place.
  fill_common(m, ctx, item_key, item, local_content, content, sender_class, retryable);
  // Process and error messages are never marked as edited, even when an edit carries their current
  // content. Both fields must therefore be filled before this line.
  m.edited = !item.is_local_echo() && item.is_edited() && !m.process_sse && !m.agent_error;
  // Anyone can copy a schedule block; the relay check accepts the claim only when the schedule
  // bot sent the message, so every sender's claim is kept here.
  m.schedule_relay_claim = schedule_from_content(item);
  if (agent && content) {
    m.diff = diff_from_content(content);
    m.workspace_assistant_invite_prompt = workspace_assistant_invite_prompt_from_content(content);
    m.schedule_proposal = schedule_proposal_from_content(content);
    m.reasoning = reasoning_from_content(content);
    // The profile may not be loaded, in which case the question goes out with the sender's id and
    // no display name.
    std::optional<std::string> display_name;
    if (item.sender_profile) display_name = item.sender_profile->display_name;
    m.ask_user = ask_user_from_content(content, item.sender, display_name);
    m.card = card_from_content(content);
  }
  return timeline_item::Message{std::move(m)};
}

namespace {

// The content a local echo was queued with: by item id, else by the id a send answers for an
// echo it has not seen yet ("local:" and the send transaction).
const Value* local_content_of(const MappingContext& ctx, const mxc::ui::TimelineItem& t,
                              const EventItem& item) {
  // The pointer returned leads into the caller's map, so the map must not change while the item is
  // being mapped. Without a map, or without an entry, the answer is null.
  if (!ctx.local_contents) return nullptr;
  auto it = ctx.local_contents->find(t.unique_id);
  // Only an echo is tried under its transaction: for the transaction "abc" the second key is
  // "local:abc". An item that is already sent is looked up by its id alone.
  if (it == ctx.local_contents->end() && item.is_local_echo()) {
    if (auto txn = send_transaction(item)) it = ctx.local_contents->find("local:" + *txn);
  }
  return it != ctx.local_contents->end() ? &it->second : nullptr;
}

}  // namespace

// Hands the sender, the time and the content of each event item to `answers`. The content may be
// null, for instance after a removal, and items that are not events are skipped.
void note_prompt_answer(const MappingContext& ctx, const mxc::ui::TimelineItem& t,
                        PromptAnswers& answers) {
  const EventItem* item = t.as_event();
  if (!item) return;
  answers.note(item->sender, static_cast<std::int64_t>(item->timestamp),
               raw_event_content(*item, local_content_of(ctx, t, *item)));
}

// Entry point for a single item. Items that are not events, which have no sender or content to
// map, give no DTO.
std::optional<TimelineItemDto> timeline_item_to_dto_with_local_content(
    const MappingContext& ctx, const mxc::ui::TimelineItem& t) {
  const EventItem* item = t.as_event();
  if (!item) return std::nullopt;
  const Value* local = local_content_of(ctx, t, *item);
  // An item with no entry in the map, or a context without the map, counts as not retryable.
  bool retryable = false;
  if (ctx.retryable) {
    if (auto it = ctx.retryable->find(t.unique_id); it != ctx.retryable->end())
      retryable = it->second;
  }
  // A message hidden on purpose also reaches state_item, which returns nothing for it because it
  // accepts only membership changes, room names and topics.
  if (auto message = message_item_to_dto(ctx, t.unique_id, *item, local, retryable)) return message;
  return state_item(ctx, t, *item);
}

}  // namespace matrix_core::mapping

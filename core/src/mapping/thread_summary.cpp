/*
 * Builds and repairs the summary of a room thread: its root, first reply, newest reply, reply
 * count and who owns them. A summary starts from a thread list item or from raw events; a raw root
 * with its bundled newest reply is reduced to the second case. The backfill, merge and use-root
 * functions then change such a summary in place. Root content passes through thread_root_as_shown
 * before it becomes a body or preview, so an edited root appears with its edited text. The trust
 * policy decides whose content may supply relay owners and cards.
 */
#include "matrix_core/mapping/thread_summary.hpp"

#include <fmt/format.h>

#include <limits>

#include "base/text/text.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/agent_readers.hpp"
#include "matrix_core/mapping/card_readers.hpp"
#include "matrix_core/mapping/content_access.hpp"
#include "matrix_core/mapping/event_preview.hpp"
#include "matrix_core/mapping/json_rules.hpp"
#include "matrix_core/mapping/task_readers.hpp"
#include "matrix_core/mapping/thread_item.hpp"
#include "matrix_core/mention_preview/mention_preview.hpp"
#include "matrix_core/message_forwarding/forwarding.hpp"
#include "matrix_core/trust/sender_trust.hpp"

namespace matrix_core::mapping::thread_summary {

namespace {

using trust::SenderTrustClass;

// The newest and earliest orders over candidates in list order.
bool replaces_as_newest(const std::optional<std::int64_t>& current,
                        const std::optional<std::int64_t>& later) {
  // A missing current timestamp gives way to whatever comes later, and a missing later one never
  // displaces a known one. Equal timestamps go to the later candidate: with 5, 9, 9 in list order
  // the second 9 ends up newest.
  return !current || (later && *later >= *current);
}
bool replaces_as_earliest(const std::optional<std::int64_t>& current,
                          const std::optional<std::int64_t>& later) {
  // Here a missing timestamp sorts before every known one: it replaces a known current one and is
  // itself never replaced. The comparison is strict, so with 9, 5, 5 in list order the first 5 is
  // kept.
  return current && (!later || *later < *current);
}

// Only root bodies lose the leading topic prefix. It is stripped before mentions are rendered, so
// it is matched against the unrendered text.
std::string root_body_of(std::string_view body) {
  return mention_preview::render_matrix_mentions_for_preview(
      mention_preview::strip_leading_thread_topic_prefix(body));
}

const Value* content_of(const Value& event) {
  const Value* c = event.find("content");
  return c;
}

}  // namespace

// Yields the content that a bundled edit puts in the root's place, or null when the root stands as
// it is. The result points into `root` and is valid only while that value lives unchanged.
const Value* thread_root_edit_content(const Value& root) {
  const Value* u = member(&root, "unsigned");
  // A redacted root gives no edit content even if its unsigned part still bundles an edit;
  // otherwise the withdrawn message would show text again.
  if (!u || !u->is_object() || u->find("redacted_because")) return nullptr;
  const Value* edit = member(member(u, "m.relations"), "m.replace");
  if (!edit || !edit->is_object()) return nullptr;
  // An edit counts only if it has the root's own sender and event type. A replacement by another
  // user is ignored and the root keeps its content.
  if (!string_equals(edit->find("sender"), json_text(root.find("sender")).value_or("")) ||
      !string_equals(edit->find("type"), json_text(root.find("type")).value_or(""))) {
    return nullptr;
  }
  const Value* fresh = member(member(edit, "content"), "m.new_content");
  return fresh && fresh->is_object() ? fresh : nullptr;
}

// Works on a copy and touches nothing but the content. The unsigned part stays, so running this on
// its own result finds the same edit and gives the same content again.
Value thread_root_as_shown(const Value& root) {
  const Value* fresh = thread_root_edit_content(root);
  if (!fresh) return root;
  // The edit's new content, still related as the root was (a root that replies keeps its quote).
  Value shown_content = *fresh;
  // Erased before the root's relation is put in, so a root without a relation ends up without one,
  // whatever the edit carried. A root "a" replying to X, edited to "b", becomes "b" replying to X.
  shown_content.erase("m.relates_to");
  if (const Value* rel = member(root.find("content"), "m.relates_to")) {
    shown_content.set("m.relates_to", *rel);
  }
  Value shown = root;
  shown.set("content", std::move(shown_content));
  return shown;
}

// Gives an id only for an m.thread relation with a string event_id; a plain reply yields nullopt.
// The backfill functions use it to pick out the events of their own thread.
std::optional<std::string> thread_relation_root_event_id(const Value& event) {
  // An edit's relation to its thread stands in its new content.
  const Value* rel = member(effective_content(content_of(event)), "m.relates_to");
  if (!rel || !rel->is_object() || !string_equals(rel->find("rel_type"), "m.thread")) {
    return std::nullopt;
  }
  const Value* id = rel->find("event_id");
  if (!id || !id->as_string()) return std::nullopt;
  return *id->as_string();
}

bool is_replacement_event(const Value& event) {
  const Value* rel = member(content_of(event), "m.relates_to");
  return rel && rel->is_object() && string_equals(rel->find("rel_type"), "m.replace");
}

std::optional<AgentTurnStatus> agent_turn_status(const Value& event) {
  // Matching is exact: a status outside the four strings gives nullopt, not a default state.
  const Value* turn = effective_key_object(content_of(event), "tamsi.agent_turn");
  const Value* status = member(turn, "status");
  if (string_equals(status, "in_progress")) return AgentTurnStatus::InProgress;
  if (string_equals(status, "waiting_for_user")) return AgentTurnStatus::WaitingForUser;
  if (string_equals(status, "completed")) return AgentTurnStatus::Completed;
  if (string_equals(status, "failed")) return AgentTurnStatus::Failed;
  return std::nullopt;
}

std::optional<std::string> initial_human_sender(const Value& event) {
  auto text = json_text(member(effective_content(content_of(event)), "tamsi.initial_human_sender"));
  if (!text) return std::nullopt;
  return std::string(base::text::trim(*text));
}

// All checks must pass: a string id and sender, and effective content marked as an agent's final
// message, not marked as an error, with a body. If one fails, the partly filled result is dropped
// and nullopt returned.
std::optional<TimelineStageConclusion> thread_stage_conclusion(const Value& event) {
  const Value* id = event.find("event_id");
  if (!id || !id->as_string()) return std::nullopt;
  const Value* sender = event.find("sender");
  if (!sender || !sender->as_string()) return std::nullopt;
  TimelineStageConclusion out;
  out.event_id = *id->as_string();
  out.sender = *sender->as_string();
  // A timestamp that is not an integer becomes 0 and does not reject the event, unlike a missing
  // id or sender.
  if (const Value* ts = event.find("origin_server_ts"))
    out.origin_server_ts = ts->as_i64().value_or(0);
  const Value* content = content_of(event);
  if (!content) return std::nullopt;
  const Value* effective = effective_content(content);
  // The error mark wins: content holding both keys is not a conclusion.
  if (!effective || has_key(effective, "tamsi.agent_error") ||
      !has_key(effective, "tamsi.agent_final")) {
    return std::nullopt;
  }
  auto body = json_string(member(effective, "body"));
  if (!body) return std::nullopt;
  out.body = std::move(*body);
  if (auto html = json_text(member(effective, "formatted_body"))) {
    out.formatted_body = std::string(base::text::trim(*html));
  }
  if (const Value* m = member(effective, "m.mentions"); m && m->is_object()) {
    MessageMentionsDto mentions;
    if (const Value* ids = m->find("user_ids"); ids && ids->as_array()) {
      for (const Value& u : *ids->as_array()) {
        if (u.as_string()) mentions.user_ids.push_back(*u.as_string());
      }
    }
    mentions.room = flag_member(m, "room").value_or(false);
    // Set only when somebody is mentioned. An m.mentions object without the room flag, whose
    // user_ids are empty or hold no strings, leaves the field unset.
    if (!mentions.user_ids.empty() || mentions.room) out.mentions = std::move(mentions);
  }
  out.markdown = has_markdown_content(effective);
  out.markdown_html = markdown_html_from_content(effective);
  out.agent_session = agent_session_from_content(effective);
  return out;
}

// Works without a trust policy, so ownership is a plain comparison of user ids and the relay owner
// fields are not filled. merge_thread_relay_metadata_from_root can add both from the raw root
// event.
RoomThreadSummary thread_list_item_to_summary(std::string_view room_id,
                                              const mxc::ui::ThreadListItem& item,
                                              std::string_view own_user_id) {
  RoomThreadSummary s;
  s.room_id = std::string(room_id);
  s.thread_root_event_id = item.root.event_id;
  // Without a newest reply the root stands in for it, and the latest fields then describe the
  // root.
  const auto& latest = item.latest_event ? *item.latest_event : item.root;
  static const Value kEmpty = Value::empty_object();
  // Held in a named local because the view made from it is read further down and must not outlive
  // the value. A root without a raw event is read as an empty object.
  const Value shown_root = thread_root_as_shown(item.root.raw ? *item.root.raw : kEmpty);
  MessageLikeView root = message_like_view_of_raw(shown_root);
  if (root.kind != MessageLikeKind::None) {
    s.root_body = root_body_of(item_preview_body_text(root));
    // A notice root still gets its body but no preview, while a newest message that is a notice
    // gets neither body nor preview.
    bool notice = root.kind == MessageLikeKind::Message && root.msgtype == "m.notice";
    if (!notice) s.root_preview = item_message_preview(root);
  }
  s.root_sender = item.root.sender;
  if (item.root.sender_profile) {
    s.root_sender_display_name = item.root.sender_profile->display_name;
    s.root_sender_avatar_url = item.root.sender_profile->avatar_url;
  }
  s.root_ts = to_signed_ts(item.root.timestamp);
  const Value shown_latest = thread_root_as_shown(latest.raw ? *latest.raw : kEmpty);
  MessageLikeView last = item.latest_event ? message_like_view_of_raw(shown_latest) : root;
  bool last_notice = last.kind == MessageLikeKind::Message && last.msgtype == "m.notice";
  if (last.kind != MessageLikeKind::None && !last_notice) {
    s.latest_body =
        mention_preview::render_matrix_mentions_for_preview(item_preview_body_text(last));
    s.latest_preview = item_message_preview(last);
  }
  if (last.kind == MessageLikeKind::Message) {
    const Value* room = member(member(last.content, "m.mentions"), "room");
    s.latest_mentions_room = room && room->as_bool() && *room->as_bool();
  }
  s.latest_event_id = latest.event_id;
  s.latest_sender = latest.sender;
  if (latest.sender_profile) {
    s.latest_sender_display_name = latest.sender_profile->display_name;
    s.latest_sender_avatar_url = latest.sender_profile->avatar_url;
  }
  s.latest_is_own = latest.sender == own_user_id;
  s.latest_ts = to_signed_ts(latest.timestamp);
  s.reply_count = to_count32(item.reply_count);
  // With one reply, the newest is also the first, so its values are reused. With two or more, the
  // item does not tell who replied first; the fields stay unset until backfill_thread_first_reply
  // fills them.
  if (item.reply_count == 1) {
    s.first_reply_sender = latest.sender;
    s.first_reply_sender_display_name = s.latest_sender_display_name;
    s.first_reply_sender_avatar_url = s.latest_sender_avatar_url;
    s.first_reply_is_own = s.latest_is_own;
  }
  return s;
}

std::optional<RoomThreadSummary> timeline_events_to_thread_summary(
    std::string_view room_id, const Value& root_event, std::span<const Value> events,
    std::uint32_t reply_count, std::string_view own_user_id,
    const trust::SenderTrustPolicy& policy) {
  // Only a root that gives no record, or a record without an event id, makes the whole result
  // nullopt. Events that give no record are just left out.
  auto root = room_latest_preview_from_event(thread_root_as_shown(root_event), policy);
  if (!root || !root->event_id) return std::nullopt;
  std::vector<RoomLatestPreview> records;
  for (const Value& e : events) {
    if (auto r = room_latest_preview_from_event(e, policy)) records.push_back(std::move(*r));
  }
  // This pointer and `latest` refer into `records`, which must not grow from here on or they would
  // dangle.
  const RoomLatestPreview* first = nullptr;
  // The first reply can be told only if the events cover the thread. Three events are enough for a
  // reply_count of 3; for a count of 5 the earliest of the three may not be the thread's first, so
  // `first` stays null.
  if (reply_count == 1 || events.size() >= reply_count) {
    for (const auto& r : records) {
      if (!first || replaces_as_earliest(first->timestamp, r.timestamp)) first = &r;
    }
  }
  const RoomLatestPreview* latest = nullptr;
  for (const auto& r : records) {
    if (!latest || replaces_as_newest(latest->timestamp, r.timestamp)) latest = &r;
  }
  if (!latest) latest = &*root;
  RoomThreadSummary s;
  s.room_id = std::string(room_id);
  s.thread_root_event_id = *root->event_id;
  s.root_body = root_body_of(root->body);
  s.root_preview = root->preview;
  // A text preview is rebuilt from root_body, so both show the same text, without the topic prefix
  // and with mentions rendered. Other preview kinds stay as they came.
  if (std::holds_alternative<preview::Text>(*s.root_preview))
    s.root_preview = preview::Text{*s.root_body};
  s.root_sender = root->sender;
  s.root_sender_display_name = root->sender_display_name;
  s.root_dingtalk_relay_owner_id = root->relay_owner;
  s.root_ts = root->timestamp;
  if (first) {
    s.first_reply_sender = first->sender;
    s.first_reply_sender_display_name = first->sender_display_name;
    s.first_reply_dingtalk_relay_owner_id = first->relay_owner;
    s.first_reply_is_own = is_own_sender(first->sender, first->relay_owner, own_user_id);
  }
  s.latest_event_id = latest->event_id;
  s.latest_body = mention_preview::render_matrix_mentions_for_preview(latest->body);
  s.latest_preview = latest->preview;
  s.latest_sender = latest->sender;
  s.latest_sender_display_name = latest->sender_display_name;
  s.latest_dingtalk_relay_owner_id = latest->relay_owner;
  s.latest_is_own = is_own_sender(latest->sender, latest->relay_owner, own_user_id);
  s.latest_mentions_room = latest->mentions_room;
  s.latest_ts = latest->timestamp;
  s.reply_count = reply_count;
  return s;
}

std::optional<RoomThreadSummary> thread_root_event_to_summary(
    std::string_view room_id, const Value& root, std::string_view own_user_id,
    const trust::SenderTrustPolicy& policy) {
  // The bundled thread relation holds at most the newest reply and a count, so the list passed on
  // has zero or one event.
  const Value* thread = member(member(root.find("unsigned"), "m.relations"), "m.thread");
  std::vector<Value> events;
  if (const Value* latest = member(thread, "latest_event"); latest && latest->is_object()) {
    events.push_back(thread_root_as_shown(*latest));
  }
  // A missing count is taken as 0. With a count of 1 the bundled event becomes both first and
  // newest reply; with a count of 4 one event does not cover the thread and the first reply stays
  // unset.
  std::uint32_t count = 0;
  if (auto n = unsigned_member(thread, "count")) count = to_count32(*n);
  return timeline_events_to_thread_summary(room_id, root, events, count, own_user_id, policy);
}

// Takes the earliest event of this thread among `events` as the first reply, so the events given
// should reach back to the thread's start. Returns false, with the summary untouched, when no
// event qualifies.
bool backfill_thread_first_reply(RoomThreadSummary& summary, std::span<const Value> events,
                                 std::string_view own_user_id,
                                 const trust::SenderTrustPolicy& policy) {
  const Value* best = nullptr;
  std::int64_t best_ts = 0;
  for (const Value& e : events) {
    if (thread_relation_root_event_id(e) != summary.thread_root_event_id) continue;
    const Value* sender = e.find("sender");
    const Value* ts = e.find("origin_server_ts");
    // Unlike in replaces_as_earliest, an event without an integer timestamp is passed over and
    // cannot win as earliest.
    if (!sender || !sender->as_string() || !ts || !ts->as_i64()) continue;
    if (!best || *ts->as_i64() < best_ts) {
      best = &e;
      best_ts = *ts->as_i64();
    }
  }
  if (!best) return false;
  // Can be dereferenced unchecked, since the loop keeps only events whose sender is a string.
  const std::string& sender = *best->find("sender")->as_string();
  std::optional<std::string> owner;
  // An owner id in the content counts only if the policy classes the sender as a relay. For other
  // senders `owner` stays empty, which also clears an older owner id in the summary.
  if (policy.classify(sender) == SenderTrustClass::DingtalkRelay) {
    if (const Value* c = content_of(*best)) owner = dingtalk_relay_owner_id(c);
  }
  summary.first_reply_sender = sender;
  // The name and avatar may belong to the sender recorded before, so they are cleared rather than
  // shown beside the new one.
  summary.first_reply_sender_display_name.reset();
  summary.first_reply_sender_avatar_url.reset();
  summary.first_reply_dingtalk_relay_owner_id = owner;
  summary.first_reply_is_own = is_own_sender(sender, owner, own_user_id);
  return true;
}

// Replaces the latest fields as a group with the newest event of this thread, so nothing of the
// former message is left beside it. Events may come in any order when their timestamps differ.
// Returns false, with the summary untouched, when no event gives a record.
bool backfill_thread_latest_preview(RoomThreadSummary& summary, std::span<const Value> events,
                                    std::string_view own_user_id,
                                    const trust::SenderTrustPolicy& policy) {
  std::optional<RoomLatestPreview> best;
  for (const Value& e : events) {
    if (thread_relation_root_event_id(e) != summary.thread_root_event_id) continue;
    auto r = room_latest_preview_from_event(e, policy);
    if (r && (!best || replaces_as_newest(best->timestamp, r->timestamp))) best = std::move(r);
  }
  if (!best) return false;
  summary.latest_event_id = best->event_id;
  summary.latest_body = best->body;
  summary.latest_preview = best->preview;
  summary.latest_sender = best->sender;
  summary.latest_sender_display_name = best->sender_display_name;
  summary.latest_sender_avatar_url.reset();
  summary.latest_dingtalk_relay_owner_id = best->relay_owner;
  summary.latest_is_own = is_own_sender(best->sender, best->relay_owner, own_user_id);
  summary.latest_mentions_room = best->mentions_room;
  summary.latest_ts = best->timestamp;
  // The former latest message may have left a failed or retryable state, which must not stick to
  // the event now shown.
  summary.latest_send_state = MessageSendState::Sent;
  summary.latest_send_state_retryable = false;
  return true;
}

// Copies from the root fields, so these must be filled first, the relay owner included, because
// latest_is_own depends on it. The reply count and first reply stay as they are.
void use_thread_root_as_latest(RoomThreadSummary& s, std::string_view own_user_id) {
  s.latest_event_id = s.thread_root_event_id;
  s.latest_body = s.root_body;
  s.latest_preview = s.root_preview;
  s.latest_sender = s.root_sender;
  s.latest_sender_display_name = s.root_sender_display_name;
  s.latest_sender_avatar_url = s.root_sender_avatar_url;
  s.latest_dingtalk_relay_owner_id = s.root_dingtalk_relay_owner_id;
  s.latest_ts = s.root_ts;
  s.latest_is_own =
      s.root_sender && is_own_sender(*s.root_sender, s.root_dingtalk_relay_owner_id, own_user_id);
  s.latest_mentions_room = false;
  s.latest_send_state_retryable = false;
  s.latest_send_state = MessageSendState::Sent;
}

void merge_thread_relay_metadata_from_root(RoomThreadSummary& s, const Value& root,
                                           std::string_view own_user_id,
                                           const trust::SenderTrustPolicy& policy) {
  // Rebuilds a throwaway summary and takes from it only relay owners and the ownership flags that
  // go with them; bodies, previews and names are kept. The root's owner is copied even when empty,
  // which clears a stale one.
  auto rebuilt = thread_root_event_to_summary(s.room_id, root, own_user_id, policy);
  if (!rebuilt) return;
  s.root_dingtalk_relay_owner_id = rebuilt->root_dingtalk_relay_owner_id;
  // Ownership belongs to one message. If the summary already shows a newer reply than the one
  // bundled with the root, the rebuilt values describe another event and are not copied.
  if (rebuilt->latest_event_id == s.latest_event_id) {
    s.latest_dingtalk_relay_owner_id = rebuilt->latest_dingtalk_relay_owner_id;
    s.latest_is_own = rebuilt->latest_is_own;
  }
  if (rebuilt->first_reply_sender == s.first_reply_sender) {
    s.first_reply_dingtalk_relay_owner_id = rebuilt->first_reply_dingtalk_relay_owner_id;
    s.first_reply_is_own = rebuilt->first_reply_is_own;
  }
}

std::optional<ThreadLatestPreviewUpdate> timeline_item_thread_latest_preview(
    std::string_view room_id, const mxc::ui::EventItem& item,
    const trust::SenderTrustPolicy& policy) {
  auto id = item.known_event_id();
  if (!id || !item.thread_summary) return std::nullopt;
  ThreadLatestPreviewUpdate u;
  u.room_id = std::string(room_id);
  u.thread_root_event_id = *id;
  u.reply_count = to_count32(item.thread_summary->reply_count);
  // Without a reply record the update still goes out, with the reply count alone.
  // timeline_item_thread_preview_backfill_root names the root to load in that case, provided the
  // count is above 0.
  if (auto r = thread_newest_reply_record(item, policy)) {
    u.latest_event_id = r->event_id;
    u.latest_body = mention_preview::render_matrix_mentions_for_preview(r->body);
    u.latest_preview = r->preview;
    u.latest_mentions_room = r->mentions_room;
  }
  return u;
}

std::optional<std::string> timeline_item_thread_preview_backfill_root(
    const mxc::ui::EventItem& item, const trust::SenderTrustPolicy& policy) {
  if (!item.thread_summary || item.thread_summary->reply_count == 0) return std::nullopt;
  if (thread_newest_reply_record(item, policy)) return std::nullopt;
  return item.known_event_id();
}

TimelineMessage thread_list_item_to_root_message(std::string_view room_id,
                                                 const mxc::ui::ThreadListItem& item,
                                                 const Value* root_event,
                                                 std::string_view own_user_id,
                                                 const trust::SenderTrustPolicy& policy) {
  TimelineMessage m;
  const auto& root = item.root;
  // For the event id $a the keys are "thread-root:$a" and "event:$a"; the second has the form that
  // fill_message_identity gives to items that are not local echoes.
  m.item_id = "thread-root:" + root.event_id;
  m.event_id = root.event_id;
  m.render_key = "event:" + root.event_id;
  m.room_id = std::string(room_id);
  m.sender = root.sender;
  if (root.sender_profile) {
    m.sender_display_name = root.sender_profile->display_name;
    m.sender_avatar_url = root.sender_profile->avatar_url;
  }
  m.origin_server_ts = m.display_order_ts = to_signed_ts(root.timestamp);
  m.event_type = "m.room.message";
  static const Value kEmpty = Value::empty_object();
  const Value shown = thread_root_as_shown(root.raw ? *root.raw : kEmpty);
  MessageLikeView view = message_like_view_of_raw(shown);
  switch (view.kind) {
    case MessageLikeKind::Message: {
      std::string_view t = view.msgtype;
      m.body = item_body_text(view);
      if (t == "m.text" || t == "m.notice" || t == "m.emote") {
        m.msgtype = std::string(t);
        m.formatted_body = formatted_html_body(view.content);
        m.content = content::Text{};
      } else if (t == "m.image") {
        m.msgtype = "m.image";
        m.content = image_media(view.content);
      } else if (t == "m.file") {
        m.msgtype = "m.file";
        m.content = content::File{message_media(view.content)};
      } else if (t == "m.video") {
        m.msgtype = "m.video";
        m.content = content::File{video_media_from_content(view.content)};
      } else {
        // The original msgtype survives only in the fallback text: m.location becomes m.other with
        // the text "[m.location]".
        m.msgtype = "m.other";
        m.content = content::Unsupported{fmt::format("[{}]", t)};
      }
      break;
    }
    case MessageLikeKind::None:
      m.body = "[unsupported message]";
      m.msgtype = "m.other";
      m.content = content::Unsupported{"[unsupported message]"};
      break;
    default: {
      m.body = item_body_text(view);
      // Indexed by the numeric value of MessageLikeKind, so its order must follow the enum. Kind
      // Other does not use the table and reports the event's own type.
      static constexpr std::string_view kTypes[] = {
          "", "m.sticker", "m.poll.start", "m.redacted", "m.room.encrypted", "m.beacon_info"};
      auto index = static_cast<std::size_t>(view.kind);
      m.msgtype = view.kind == MessageLikeKind::Other ? std::string(view.event_type)
                                                      : std::string(kTypes[index]);
      if (view.kind == MessageLikeKind::Redacted) {
        m.content = content::Redacted{};
      } else {
        m.content = content::Unsupported{m.body};
      }
      break;
    }
  }
  // Edited when the root shows an edit: one the root's own sender made in its own event type.
  m.edited = view.kind == MessageLikeKind::Message && root.raw &&
             thread_root_edit_content(*root.raw) != nullptr;
  SenderTrustClass sender_class = policy.classify(root.sender);
  // The custom keys are read from the content of the root's raw event itself; none of a redacted
  // root (a withdrawn message shows nothing it carried), and none at all without the raw event.
  const Value* content = root_event ? member(root_event, "content") : nullptr;
  // Redaction is seen in the item's own raw root, so it also holds back the keys of a separately
  // passed `root_event`.
  if (view.kind == MessageLikeKind::Redacted) content = nullptr;
  if (content) {
    m.markdown = has_markdown_content(content);
    m.markdown_html = markdown_html_from_content(content);
    m.forward_bundle = message_forwarding::forward_bundle_from_content(*content);
    if (sender_class == SenderTrustClass::TrustedAgent) m.card = card_from_content(content);
    m.card_receipt = card_receipt_from_content(content);
    if (sender_class == SenderTrustClass::DingtalkRelay) {
      m.dingtalk_relay_owner_id = dingtalk_relay_owner_id(content);
    }
    // Overwrites the content chosen by the switch, so it has to come after it. The body and
    // msgtype set there are kept.
    if (sender_class == SenderTrustClass::OrganizationBot) {
      if (auto card = bot_card_from_content(content)) m.content = std::move(*card);
    }
  }
  m.send_state = MessageSendState::Sent;
  m.is_own = root.sender == own_user_id;
  return m;
}

}  // namespace matrix_core::mapping::thread_summary

/*
 * Builds the summary of a thread from its root item in the timeline. Root fields come from the
 * item itself, while the latest-reply fields come from one record that merges two sources: the
 * reply held in the item's thread summary and the one attached to the raw event. Both replies pass
 * through thread_root_as_shown first, so an edited reply shows its newest text.
 */
#include "matrix_core/mapping/thread_item.hpp"

#include <limits>

#include "matrix_core/mapping/json_rules.hpp"
#include "matrix_core/mapping/thread_summary.hpp"
#include "matrix_core/mention_preview/mention_preview.hpp"
#include "matrix_core/trust/sender_trust.hpp"

namespace matrix_core::mapping {

namespace {

// Follows the path where Matrix servers bundle a thread's latest event with its root.
const Value* attached_thread_event(const Value* raw) {
  return member(member(member(member(raw, "unsigned"), "m.relations"), "m.thread"), "latest_event");
}

}  // namespace

// A message still being sent is dated by when its send handle was created; without a handle the
// item's own timestamp is used.
std::int64_t item_display_ts(const mxc::ui::EventItem& item) {
  if (item.is_local_echo() && item.send_handle)
    return item.send_handle->created_at();
  return to_signed_ts(item.timestamp);
}

// Prefers the embedded reply and falls back to the attached one, for example when the embedded
// reply is missing, not message-like or a notice.
std::optional<RoomLatestPreview> thread_newest_reply_record(
    const mxc::ui::EventItem& item, const trust::SenderTrustPolicy& policy) {
  std::optional<RoomLatestPreview> embedded;
  if (item.thread_summary && item.thread_summary->latest_event &&
      item.thread_summary->latest_event->raw) {
    const auto& latest = *item.thread_summary->latest_event;
    // The reply as it shows: its newest edit's text.
    const Value shown = thread_summary::thread_root_as_shown(*latest.raw);
    MessageLikeView view = message_like_view_of_raw(shown);
    bool notice = view.kind == MessageLikeKind::Message && view.msgtype == "m.notice";
    if (view.kind != MessageLikeKind::None && !notice) {
      RoomLatestPreview r;
      r.sender = latest.sender;
      r.body = item_preview_body_text(view);
      r.preview = item_message_preview(view);
      r.event_id = latest.event_id;
      if (latest.sender_profile) r.sender_display_name = latest.sender_profile->display_name;
      if (view.kind == MessageLikeKind::Message) {
        const Value* room = member(member(view.content, "m.mentions"), "room");
        // Needs a boolean true; a missing or non-boolean value counts as no room mention.
        r.mentions_room = room && room->as_bool() && *room->as_bool();
      }
      r.timestamp = to_signed_ts(latest.timestamp);
      embedded = std::move(r);
    }
  }
  std::optional<RoomLatestPreview> attached;
  if (!item.is_local_echo()) {
    if (const Value* event = attached_thread_event(item.raw.get()); event && event->is_object()) {
      attached =
          room_latest_preview_from_event(thread_summary::thread_root_as_shown(*event), policy);
    }
  }
  if (!embedded) return attached;
  // The embedded record is built without a relay owner, so it borrows the attached one's, but just
  // when both describe the same event. With $b embedded and $a attached, the owner of $a would be
  // credited to the wrong reply.
  if (attached && embedded->event_id && attached->event_id &&
      *embedded->event_id == *attached->event_id && attached->relay_owner) {
    embedded->relay_owner = attached->relay_owner;
  }
  return embedded;
}

// Needs a root with a known event id, message-like content and a thread summary. When no reply
// record can be built, the summary is still returned with its latest-reply fields unset.
std::optional<RoomThreadSummary> thread_summary_from_item(std::string_view room_id,
                                                          const mxc::ui::EventItem& item,
                                                          const trust::SenderTrustPolicy& policy) {
  auto event_id = item.known_event_id();
  MessageLikeView view = message_like_view(item);
  if (!event_id || view.kind == MessageLikeKind::None || !item.thread_summary) return std::nullopt;
  RoomThreadSummary s;
  s.room_id = std::string(room_id);
  s.thread_root_event_id = *event_id;
  std::string root_body = mention_preview::render_matrix_mentions_for_preview(
      mention_preview::strip_leading_thread_topic_prefix(item_preview_body_text(view)));
  s.root_preview = item_message_preview(view);
  // A text preview is replaced with the cleaned root body, so both show the same rendered mentions
  // and no topic prefix. Other preview kinds stay as they are. This copy must come before
  // root_body is moved below.
  if (std::holds_alternative<preview::Text>(*s.root_preview))
    s.root_preview = preview::Text{root_body};
  s.root_body = std::move(root_body);
  s.root_sender = item.sender;
  if (item.sender_profile) {
    s.root_sender_display_name = item.sender_profile->display_name;
    s.root_sender_avatar_url = item.sender_profile->avatar_url;
  }
  if (!item.is_local_echo() &&
      policy.classify(item.sender) == trust::SenderTrustClass::DingtalkRelay) {
    // The newest edit's content wins over the original's when looking for the relay owner.
    const Value* content = member(item.latest_edit_raw.get(), "content");
    if (!content) content = member(item.raw.get(), "content");
    if (content) s.root_dingtalk_relay_owner_id = dingtalk_relay_owner_id(content);
  }
  s.root_ts = item_display_ts(item);
  std::uint64_t count = item.thread_summary->reply_count;
  s.reply_count = to_count32(count);
  if (auto record = thread_newest_reply_record(item, policy)) {
    s.latest_event_id = record->event_id;
    s.latest_body = mention_preview::render_matrix_mentions_for_preview(record->body);
    s.latest_preview = record->preview;
    s.latest_sender = record->sender;
    s.latest_sender_display_name = record->sender_display_name;
    s.latest_dingtalk_relay_owner_id = record->relay_owner;
    s.latest_ts = record->timestamp;
    s.latest_mentions_room = record->mentions_room;
    // With a single reply the newest is also the first, so the record serves for both. For higher
    // counts the first reply is not known here and its fields stay unset.
    if (count == 1) {
      s.first_reply_sender = record->sender;
      s.first_reply_sender_display_name = record->sender_display_name;
      s.first_reply_dingtalk_relay_owner_id = record->relay_owner;
    }
  }
  return s;
}

}  // namespace matrix_core::mapping

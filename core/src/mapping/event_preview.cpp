/*
 * Builds the short previews shown for a room's latest event and for a replied-to message, working
 * on raw event JSON. The content mapper turns a message content into a body string and a typed
 * preview, and the event-level function adds the checks and fields that need the whole event. A
 * reply summary starts from that event-level preview and then puts the sender's newest edit over
 * it, taken from the events handed in. An empty result means that the event has nothing to
 * preview.
 */
#include "matrix_core/mapping/event_preview.hpp"

#include <fmt/format.h>

#include "base/text/text.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/agent_readers.hpp"
#include "matrix_core/mapping/content_access.hpp"
#include "matrix_core/mapping/json_rules.hpp"
#include "matrix_core/mapping/notice_readers.hpp"
#include "matrix_core/mention_preview/mention_preview.hpp"
#include "matrix_core/mention_preview/message_text.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::mapping {

namespace {

bool is_redacted(const Value& raw) {
  const Value* u = raw.find("unsigned");
  return u && u->is_object() && u->find("redacted_because");
}

std::optional<std::int64_t> timestamp_of(const Value& raw) {
  const Value* ts = raw.find("origin_server_ts");
  return ts ? ts->as_i64() : std::nullopt;
}

}  // namespace

// The process check comes first, so content that yields a process gets a Process preview with an
// empty body whatever its msgtype.
std::optional<PreviewText> preview_text_from_content(const Value& content) {
  if (process_sse_from_content(&content)) return PreviewText{"", preview::Process{}};
  std::string msgtype = "m.other";
  // A missing msgtype ends at the last line as "[m.other]" with an Unsupported preview.
  if (const Value* t = content.find("msgtype"); t && t->as_string()) msgtype = *t->as_string();
  const Value* body = content.find("body");
  const auto* body_text = body ? body->as_string() : nullptr;
  if (msgtype == "m.text" || msgtype == "m.emote") {
    if (!body_text) return std::nullopt;
    // A reply's quote of what it answers is not the sender's words: the timeline shows the body
    // without it, and so does its preview.
    std::string shown(message_text::is_reply(&content)
                          ? message_text::strip_reply_fallback(*body_text)
                          : std::string_view(*body_text));
    auto text = mention_preview::render_matrix_mentions_for_preview(shown);
    // The body keeps the mentions as written and only the typed preview has them rendered. `text`
    // is computed above because `shown` is moved away here.
    return PreviewText{std::move(shown), preview::Text{std::move(text)}};
  }
  if (msgtype == "m.notice") {
    // Notices are mostly silent: one without the service notification key, or without a string
    // body, gives no preview.
    if (!content.find("tamsi.service_notification") || !body_text) return std::nullopt;
    MessagePreview kind = preview::Text{*body_text};
    if (auto n = service_notification_from_content(&content); n && n->meeting_action) {
      // The state changes only the typed preview; the body stays the notice's own. "completed"
      // gives MeetingMinutesReady, and a state not named here keeps the plain Text preview.
      const std::string& state = n->meeting_action->state;
      if (state == "completed") kind = preview::MeetingMinutesReady{*body_text};
      if (state == "failed") kind = preview::MeetingMinutesFailed{*body_text};
      if (state == "no_transcript") kind = preview::MeetingMinutesNoTranscript{*body_text};
    }
    return PreviewText{*body_text, std::move(kind)};
  }
  if (msgtype == "m.file") {
    // The body stands in as file name only when `filename` is absent. A name of " a.pdf " shows as
    // "[m.file] a.pdf", and a blank one as "[m.file]" alone.
    const Value* name = content.find("filename");
    if (!name) name = body;
    std::optional<std::string> filename;
    if (name && name->as_string() && !base::text::is_blank(*name->as_string())) {
      filename = std::string(base::text::trim(*name->as_string()));
    }
    std::string text = filename ? fmt::format("[m.file] {}", *filename) : std::string("[m.file]");
    return PreviewText{std::move(text), preview::Media{"m.file", std::move(filename)}};
  }
  if (msgtype == "m.image" || msgtype == "m.video" || msgtype == "m.audio") {
    return PreviewText{fmt::format("[{}]", msgtype), preview::Media{msgtype, std::nullopt}};
  }
  return PreviewText{fmt::format("[{}]", msgtype), preview::Unsupported{msgtype}};
}

// Returns nothing for event types it does not handle and for events without a string sender. The
// event id and timestamp are optional and are left unset when unusable.
std::optional<RoomLatestPreview> room_latest_preview_from_event(
    const Value& raw, const trust::SenderTrustPolicy& policy) {
  const Value* type_v = raw.find("type");
  if (!type_v || !type_v->as_string()) return std::nullopt;
  const std::string& type = *type_v->as_string();
  const Value* content = raw.find("content");
  RoomLatestPreview out;
  if (is_redacted(raw)) {
    // A removed reaction leaves no "[redacted]" line, since a reaction was never previewed in the
    // first place.
    if (type == "m.reaction") return std::nullopt;
    out.body = "[redacted]";
    out.preview = preview::Redacted{};
  } else if (type == "m.sticker") {
    out.body = "[m.sticker]";
    out.preview = preview::Media{"m.sticker", std::nullopt};
  } else if (type == "m.room.encrypted") {
    // Still sealed: whatever relation it shows in the clear, what it holds is not known yet.
    out.body = "[unable to decrypt]";
    out.preview = preview::Encrypted{};
  } else if (type == "m.room.message") {
    if (!content) return std::nullopt;
    // Suggestions and edits are not messages of their own. Without the edit check, correcting an
    // old message would make it the room's latest text.
    if (has_key(content, "tamsi.suggestions")) return std::nullopt;
    if (string_equals(member(member(content, "m.relates_to"), "rel_type"), "m.replace")) {
      return std::nullopt;
    }
    auto text = preview_text_from_content(*content);
    if (!text) return std::nullopt;
    out.body = std::move(text->body);
    out.preview = std::move(text->preview);
  } else {
    return std::nullopt;
  }
  // An id that does not parse is left out but does not cost the preview;
  // reply_summary_from_timeline_event is the one that insists on it.
  if (const Value* id = raw.find("event_id");
      id && id->as_string() && mxc::EventId::parse(*id->as_string())) {
    out.event_id = *id->as_string();
  }
  const Value* sender = raw.find("sender");
  if (!sender || !sender->as_string()) return std::nullopt;
  out.sender = *sender->as_string();
  // The owner is read only when the policy classes the sender as the relay, so other senders
  // cannot name an owner through the same key.
  if (policy.classify(out.sender) == trust::SenderTrustClass::DingtalkRelay) {
    out.relay_owner = dingtalk_relay_owner_id(content);
  }
  if (!is_redacted(raw)) {
    // Only a literal true counts as mentioning the room.
    const Value* room = member(member(content, "m.mentions"), "room");
    out.mentions_room = room && room->as_bool() && *room->as_bool();
  }
  out.timestamp = timestamp_of(raw);
  return out;
}

// Accepts a candidate only if it replaces exactly the given event. Who sent it is not checked
// here; latest_edit_preview does that.
std::optional<EditPreview> edit_preview_for_event(std::string_view edited_event_id,
                                                  const Value& candidate) {
  const Value* content = candidate.find("content");
  const Value* rel = member(content, "m.relates_to");
  if (!rel || !rel->is_object() || !string_equals(rel->find("rel_type"), "m.replace") ||
      !string_equals(rel->find("event_id"), edited_event_id)) {
    return std::nullopt;
  }
  // `content` needs no null check: a relation was found in it above.
  const Value* new_content = content->find("m.new_content");
  if (!new_content) return std::nullopt;
  auto text = preview_text_from_content(*new_content);
  auto ts = timestamp_of(candidate);
  // A timestamp is required because the newest edit is chosen by it.
  if (!text || !ts) return std::nullopt;
  return EditPreview{*ts, std::move(*text)};
}

std::optional<PreviewText> latest_edit_preview(std::string_view edited_event_id,
                                               std::string_view sender,
                                               std::span<const Value> events) {
  std::optional<EditPreview> best;
  for (const Value& e : events) {
    // Only the sender's own edits count: anyone else's replacement is not the message's text.
    if (!string_equals(e.find("sender"), sender) ||
        !string_equals(e.find("type"), "m.room.message") || is_redacted(e)) {
      continue;
    }
    auto edit = edit_preview_for_event(edited_event_id, e);
    // On equal timestamps the later entry in `events` wins: with edits at 100, 200 and 200 the
    // third is taken.
    if (edit && (!best || edit->timestamp >= best->timestamp)) best = std::move(edit);
  }
  if (!best) return std::nullopt;
  return std::move(best->text);
}

std::optional<TimelineReplySummary> reply_summary_from_timeline_event(
    const Value& replied_to, std::span<const Value> events,
    const trust::SenderTrustPolicy& policy) {
  auto preview = room_latest_preview_from_event(replied_to, policy);
  if (!preview || !preview->event_id) return std::nullopt;
  TimelineReplySummary out;
  out.event_id = *preview->event_id;
  out.sender = preview->sender;
  out.dingtalk_relay_owner_id = preview->relay_owner;
  out.body = preview->body;
  out.preview = preview->preview;
  // Returns before edits are looked up; otherwise an edit still in `events` would bring back the
  // words of a removed message.
  if (std::holds_alternative<preview::Redacted>(preview->preview)) return out;
  // An edit replaces the body and preview only. The sender and relay owner stay those of the
  // original event.
  if (auto edited = latest_edit_preview(out.event_id, preview->sender, events)) {
    out.body = std::move(edited->body);
    out.preview = std::move(edited->preview);
  }
  return out;
}

// A relayed message also counts as the user's own when the relay names that user as its owner.
bool is_own_sender(std::string_view sender, const std::optional<std::string>& relay_owner,
                   std::string_view own_user_id) {
  return sender == own_user_id || (relay_owner && *relay_owner == own_user_id);
}

}  // namespace matrix_core::mapping

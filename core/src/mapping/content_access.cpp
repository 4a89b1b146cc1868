/*
 * Reduces Matrix events to the values that previews and timeline messages are built from: a
 * classified view, a body text, an HTML body and media fields. One builder reads a timeline item
 * and the other raw event JSON, and both fill the same MessageLikeView. The body and preview
 * functions then switch on the view's kind and never go back to the event. The view points at the
 * event's content instead of owning it, so the event has to outlive the view. A missing or wrongly
 * typed field gives an empty string or no value, not an error.
 */
#include "matrix_core/mapping/content_access.hpp"

#include <fmt/format.h>

#include "base/text/text.hpp"
#include "matrix_core/dto/timeline_content.hpp"
#include "matrix_core/mapping/json_rules.hpp"
#include "matrix_core/mention_preview/mention_preview.hpp"
#include "matrix_core/mention_preview/message_text.hpp"

namespace matrix_core::mapping {

namespace {

// Stands in for content that is missing or not an object. It is static so that a view can keep its
// address after the builder returns.
const Value& empty_object() {
  static const Value empty = Value::empty_object();
  return empty;
}

// Accepts both the stable type and the one used while polls were still a proposal, since clients
// may send either.
bool is_poll_start(std::string_view type) {
  return type == "m.poll.start" || type == "org.matrix.msc3381.poll.start";
}

// Null and non-string values both come back as an empty view, so a caller cannot tell them from a
// real empty string. The result points into `v` and is valid only as long as it is.
std::string_view string_or_empty(const Value* v) {
  const auto* s = v ? v->as_string() : nullptr;
  return s ? std::string_view(*s) : std::string_view();
}

// Keeps missing apart from empty: a member holding "" returns a present, empty string. Media
// lookup depends on this, because an empty "url" still counts as a url.
std::optional<std::string> string_member(const Value* v, std::string_view key) {
  const Value* m = member(v, key);
  if (!m || !m->as_string()) return std::nullopt;
  return *m->as_string();
}

// The body a preview shows: a reply's without the quoted copy of what it answers (a preview of
// the reply would otherwise show the message it answers).
std::string_view preview_body(const Value* content) {
  // Only a message that is a reply gets stripped, so an ordinary message that opens with quoted
  // lines keeps them.
  std::string_view body = string_or_empty(member(content, "body"));
  return message_text::is_reply(content) ? message_text::strip_reply_fallback(body) : body;
}

}  // namespace

// Sorts a timeline item by its content kind. Kinds the switch does not name leave the view's
// initial kind, and only Message sets a msgtype.
MessageLikeView message_like_view(const mxc::ui::EventItem& item) {
  using mxc::ui::ContentKind;
  MessageLikeView v;
  v.event_type = item.event_type;
  v.content = &item.content();
  switch (item.kind) {
    case ContentKind::Message:
      v.kind = MessageLikeKind::Message;
      v.msgtype = item.msgtype;
      break;
    case ContentKind::Sticker:
      v.kind = MessageLikeKind::Sticker;
      break;
    case ContentKind::Poll:
      v.kind = MessageLikeKind::Poll;
      break;
    case ContentKind::Redacted:
      // A redacted state event is not a removed message. Giving it None makes message_item_to_dto
      // pass on it, which leaves it to the state event mapping.
      v.kind = item.state_key ? MessageLikeKind::None : MessageLikeKind::Redacted;
      break;
    case ContentKind::UnableToDecrypt:
      v.kind = MessageLikeKind::UnableToDecrypt;
      break;
    case ContentKind::OtherState:
      // Tested before the state_key check below: a beacon event is itself a state event and would
      // otherwise get no kind at all.
      if (item.event_type == "m.beacon_info" ||
          item.event_type == "org.matrix.msc3672.beacon_info") {
        v.kind = MessageLikeKind::LiveLocation;
      } else if (!item.state_key && !item.event_type.empty()) {
        v.kind = MessageLikeKind::Other;
      }
      break;
    default:
      break;
  }
  return v;
}

// The same sorting for raw JSON. Redaction is tested before the type, because a redacted event
// still names its type but has lost the content the later branches read.
MessageLikeView message_like_view_of_raw(const Value& raw) {
  MessageLikeView v;
  v.event_type = string_or_empty(raw.find("type"));
  const Value* content = raw.find("content");
  // Guarantees that the view's content is never null, so readers of the view need no check of
  // their own.
  v.content = content && content->is_object() ? content : &empty_object();
  if (const Value* u = raw.find("unsigned"); u && u->is_object() && u->find("redacted_because")) {
    v.kind = raw.find("state_key") ? MessageLikeKind::None : MessageLikeKind::Redacted;
    return v;
  }
  if (v.event_type == "m.room.message") {
    const Value* effective = effective_content(v.content);
    const Value* msgtype = member(effective, "msgtype");
    const Value* body = member(effective, "body");
    // The msgtype and the body are taken as a pair from one place. If the effective content has a
    // body but no msgtype, both come from the outer content, and the view keeps pointing there
    // too.
    if (!msgtype || !msgtype->as_string() || !body || !body->as_string()) {
      // An edit that names no msgtype keeps the original's.
      msgtype = member(v.content, "msgtype");
      body = member(v.content, "body");
      // With no complete pair in either place the event type is set but the kind stays at its
      // initial value.
      if (!msgtype || !msgtype->as_string() || !body || !body->as_string()) return v;
    } else {
      v.content = effective;
    }
    v.kind = MessageLikeKind::Message;
    v.msgtype = *msgtype->as_string();
  } else if (v.event_type == "m.sticker") {
    v.kind = MessageLikeKind::Sticker;
  } else if (is_poll_start(v.event_type)) {
    v.kind = MessageLikeKind::Poll;
  } else if (v.event_type == "m.room.encrypted") {
    v.kind = MessageLikeKind::UnableToDecrypt;
  } else if (v.event_type == "m.beacon_info") {
    v.kind = MessageLikeKind::LiveLocation;
  } else if (!raw.find("state_key") && !v.event_type.empty()) {
    v.kind = MessageLikeKind::Other;
  }
  return v;
}

// Picks the content to read tamsi keys and relations from. Null is a normal answer, given for a
// removed event and for an echo without queued content.
const Value* raw_event_content(const mxc::ui::EventItem& item, const Value* local_content) {
  // A removed event keeps nothing of what it said, though the timeline may still hold the event
  // as it came before its redaction.
  if (item.is_redacted()) return nullptr;
  if (item.is_local_echo()) return local_content;
  // The newest edit's content, or the event's own when it has no edit; never the original's
  // words behind an edit whose content cannot be read.
  const Value* raw = item.is_edited() ? item.latest_edit_raw.get() : item.raw.get();
  // When the chosen event has no content, what the item was queued with stands in, and that may be
  // null as well.
  if (const Value* content = member(raw, "content")) return content;
  return local_content;
}

std::optional<std::string> dingtalk_relay_owner_id(const Value* content) {
  const Value* d = effective_key_object(content, "tamsi.dingtalk");
  auto owner = json_text(member(d, "owner_matrix_user_id"));
  if (!owner) return std::nullopt;
  return std::string(base::text::trim(*owner));
}

// A formatted body counts only when the content declares it as Matrix HTML; in any other format it
// is ignored.
std::optional<std::string> formatted_html_body(const Value* content) {
  if (!string_equals(member(content, "format"), "org.matrix.custom.html")) return std::nullopt;
  return text_member(content, "formatted_body");
}

// A plain url wins over an encrypted file's url. The keys are parameters because thumbnails store
// the same pair under other names, "thumbnail_url" and "thumbnail_file".
std::optional<std::string> media_source_text(const Value* content, std::string_view url_key,
                                             std::string_view file_key) {
  if (auto url = string_member(content, url_key)) return url;
  return string_member(member(content, file_key), "url");
}

// Answers only when there is no plain url, mirroring the choice in media_source_text. With just
// `file.url` present, that function returns the url and this one the whole file object; with `url`
// present, this one returns nothing.
std::optional<Value> encrypted_media_file(const Value* content, std::string_view url_key,
                                          std::string_view file_key) {
  if (string_member(content, url_key)) return std::nullopt;
  const Value* file = member(content, file_key);
  if (!file || !file->is_object() || !string_member(file, "url")) return std::nullopt;
  return *file;
}

// Fields shared by file and video messages. A content without any url gets an empty source, and
// one without `info` simply leaves the fields read from it unset.
TimelineMedia message_media(const Value* content) {
  TimelineMedia m;
  m.source = media_source_text(content, "url", "file").value_or("");
  m.encrypted_file = encrypted_media_file(content);
  m.filename = string_member(content, "filename");
  const Value* info = member(content, "info");
  m.mimetype = string_member(info, "mimetype");
  m.size = unsigned_member(info, "size");
  m.thumbnail_source = media_source_text(info, "thumbnail_url", "thumbnail_file");
  m.thumbnail_encrypted_file = encrypted_media_file(info, "thumbnail_url", "thumbnail_file");
  const Value* thumb = member(info, "thumbnail_info");
  m.thumbnail_mimetype = string_member(thumb, "mimetype");
  m.thumbnail_width = unsigned_member(thumb, "w");
  m.thumbnail_height = unsigned_member(thumb, "h");
  return m;
}

content::Image image_media(const Value* content) {
  content::Image image;
  image.media.source = media_source_text(content, "url", "file").value_or("");
  image.media.encrypted_file = encrypted_media_file(content);
  // The protocol's rule: without a `filename` the body is the image's file name.
  image.media.filename = string_member(content, "filename");
  if (!image.media.filename) image.media.filename = string_member(content, "body");
  const Value* info = member(content, "info");
  image.media.mimetype = string_member(info, "mimetype");
  image.media.size = unsigned_member(info, "size");
  image.width = unsigned_member(info, "w");
  image.height = unsigned_member(info, "h");
  image.blurhash = string_member(info, "blurhash");
  if (!image.blurhash) image.blurhash = string_member(info, "xyz.amorgan.blurhash");
  return image;
}

// Adds to message_media the dimensions and duration that a plain file has no use for.
TimelineMedia video_media_from_content(const Value* content) {
  TimelineMedia m = message_media(content);
  const Value* info = member(content, "info");
  m.width = unsigned_member(info, "w");
  m.height = unsigned_member(info, "h");
  m.duration_ms = unsigned_member(info, "duration");
  return m;
}

namespace {

// `message_body` is used for the Message kind alone. A kind without its own text shows its event
// type, so "m.call.invite" becomes "[m.call.invite]".
std::string body_text(const MessageLikeView& v, std::string_view message_body) {
  switch (v.kind) {
    case MessageLikeKind::Message:
      return std::string(message_body);
    case MessageLikeKind::Sticker:
      return "[m.sticker]";
    case MessageLikeKind::Poll:
      return "[m.poll.start]";
    case MessageLikeKind::Redacted:
      return "[redacted]";
    case MessageLikeKind::UnableToDecrypt:
      return "[unable to decrypt]";
    case MessageLikeKind::LiveLocation:
      return "[m.beacon_info]";
    case MessageLikeKind::Other:
    case MessageLikeKind::None:
      break;
  }
  return fmt::format("[{}]", v.event_type);
}

}  // namespace

// Keeps a reply's quoted fallback, unlike the preview variant below.
std::string item_body_text(const MessageLikeView& v) {
  return body_text(v, string_or_empty(member(v.content, "body")));
}

std::string item_preview_body_text(const MessageLikeView& v) {
  return body_text(v, preview_body(v.content));
}

// Text-like messages have their mentions rendered for reading. An image carries no name, while a
// file or video passes its body along as the name. Any other msgtype, such as "m.audio", becomes
// Unsupported under that msgtype.
MessagePreview item_message_preview(const MessageLikeView& v) {
  switch (v.kind) {
    case MessageLikeKind::Message: {
      std::string_view body = preview_body(v.content);
      if (v.msgtype == "m.text" || v.msgtype == "m.notice" || v.msgtype == "m.emote") {
        return preview::Text{mention_preview::render_matrix_mentions_for_preview(body)};
      }
      if (v.msgtype == "m.image") return preview::Media{"m.image", std::nullopt};
      if (v.msgtype == "m.file" || v.msgtype == "m.video") {
        return preview::Media{std::string(v.msgtype), std::string(body)};
      }
      return preview::Unsupported{std::string(v.msgtype)};
    }
    case MessageLikeKind::Sticker:
      return preview::Media{"m.sticker", std::nullopt};
    case MessageLikeKind::Poll:
      return preview::Unsupported{"m.poll.start"};
    case MessageLikeKind::Redacted:
      return preview::Redacted{};
    case MessageLikeKind::UnableToDecrypt:
      return preview::Encrypted{};
    case MessageLikeKind::LiveLocation:
      return preview::Unsupported{"m.beacon_info"};
    case MessageLikeKind::Other:
    case MessageLikeKind::None:
      break;
  }
  return preview::Unsupported{std::string(v.event_type)};
}

}  // namespace matrix_core::mapping

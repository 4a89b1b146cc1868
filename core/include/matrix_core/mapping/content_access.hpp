// How every mapper reads a timeline item of the Matrix client library: which message-like kind it
// is, its content (the latest edit's, else the original's; for a local echo the content being
// sent), the relay owner of a relayed message, the formatted body, media descriptions, and the
// one-line body text and preview of a message. Pure functions; nothing fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json/value.hpp"
#include "matrix_core/dto/room_summary.hpp"
#include "matrix_core/dto/timeline_fwd.hpp"
#include "mxc/ui/timeline_item.hpp"

namespace matrix_core::mapping {

using base::json::Value;
// The one-line preview object of a message, tagged by `kind`.
using MessagePreview = matrix_core::RoomLatestPreview;

enum class MessageLikeKind {
  Message,
  Sticker,
  Poll,
  Redacted,
  UnableToDecrypt,
  LiveLocation,
  // Another message-like event type (not state).
  Other,
  // State, membership and profile changes, events that failed to parse.
  None,
};

// What the readers of body and preview look at, for a timeline item or a raw event.
struct MessageLikeView {
  MessageLikeKind kind = MessageLikeKind::None;
  std::string_view event_type;
  std::string_view msgtype;
  // The content shown (an edit's new content applied); never null for message-like kinds.
  const Value* content = nullptr;
};

MessageLikeView message_like_view(const mxc::ui::EventItem& item);
// A raw event (its own content; an "unsigned.redacted_because" makes it redacted).
MessageLikeView message_like_view_of_raw(const Value& raw_event);

// The content the custom-content readers read: the `content` of the latest edit's raw JSON, else
// of the event as first received; for a local echo the local content when one is given, else the
// content it was queued with. Null when there is none, and for a redacted event.
const Value* raw_event_content(const mxc::ui::EventItem& item, const Value* local_content);

// The trimmed, non-blank "tamsi.dingtalk"."owner_matrix_user_id" of the effective content.
std::optional<std::string> dingtalk_relay_owner_id(const Value* content);
// The formatted body, as sent, when its format is "org.matrix.custom.html" and it is not blank.
std::optional<std::string> formatted_html_body(const Value* content);

std::optional<std::string> media_source_text(const Value* content, std::string_view url_key,
                                             std::string_view file_key);
// The content's "file" object when the attachment is encrypted: it has no plain "url", and the
// object names its own; none otherwise. The keys name another pair of the same kind, such as the
// thumbnail's "thumbnail_url" and "thumbnail_file" of the file info.
std::optional<Value> encrypted_media_file(const Value* content, std::string_view url_key = "url",
                                          std::string_view file_key = "file");
TimelineMedia message_media(const Value* content);
content::Image image_media(const Value* content);
TimelineMedia video_media_from_content(const Value* content);

// The one-line body text of a message: its body as sent, or the kind in square brackets.
std::string item_body_text(const MessageLikeView& view);
// The body text and preview a preview shows: a reply's without the quoted fallback of the message
// it answers.
std::string item_preview_body_text(const MessageLikeView& view);
MessagePreview item_message_preview(const MessageLikeView& view);
inline std::string item_body_text(const mxc::ui::EventItem& item) {
  return item_body_text(message_like_view(item));
}
inline std::string item_preview_body_text(const mxc::ui::EventItem& item) {
  return item_preview_body_text(message_like_view(item));
}
inline MessagePreview item_message_preview(const mxc::ui::EventItem& item) {
  return item_message_preview(message_like_view(item));
}

}  // namespace matrix_core::mapping

// The one-line preview of one event, for the room list, reply quotes and thread summaries: its
// body, its MessagePreview kind, its sender and relay owner. Reactions, edits, suggestion
// messages, plain notices and state events have none. Also the reply quote of a replied-to event,
// with the newest edit of it applied.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/json/value.hpp"
#include "matrix_core/dto/timeline_fwd.hpp"
#include "matrix_core/mapping/content_access.hpp"

namespace matrix_core::trust {
struct SenderTrustPolicy;
}  // namespace matrix_core::trust

namespace matrix_core::mapping {

struct RoomLatestPreview {
  std::optional<std::int64_t> timestamp;
  std::string body;
  std::string sender;
  std::optional<std::string> event_id;
  // Filled by the room and thread builders.
  std::optional<std::string> sender_display_name;
  std::optional<std::string> relay_owner;
  MessagePreview preview;
  bool is_own = false;
  bool mentions_room = false;
};

struct PreviewText {
  std::string body;
  MessagePreview preview;
};

// `raw_event` is the event's JSON (cleartext for a decrypted event).
std::optional<RoomLatestPreview> room_latest_preview_from_event(
    const Value& raw_event, const trust::SenderTrustPolicy& policy);
std::optional<PreviewText> preview_text_from_content(const Value& content);

struct EditPreview {
  std::int64_t timestamp = 0;
  PreviewText text;
};
std::optional<EditPreview> edit_preview_for_event(std::string_view edited_event_id,
                                                  const Value& candidate);
// The newest edit among `events` that `sender` made of `edited_event_id` (by its server time; the
// later of two at the same time), or none.
std::optional<PreviewText> latest_edit_preview(std::string_view edited_event_id,
                                               std::string_view sender,
                                               std::span<const Value> events);
std::optional<TimelineReplySummary> reply_summary_from_timeline_event(
    const Value& replied_to, std::span<const Value> events, const trust::SenderTrustPolicy& policy);

// The own test: the sender, or the relay owner of a relayed message, is the own user.
bool is_own_sender(std::string_view sender, const std::optional<std::string>& relay_owner,
                   std::string_view own_user_id);

}  // namespace matrix_core::mapping

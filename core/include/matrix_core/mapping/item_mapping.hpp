// Every item a timeline shows passes through here: a timeline item of the Matrix client library
// becomes the front end's TimelineItemDto (a message with all its custom content, or a membership,
// room name or topic change), or nothing when it must not be shown. The mapping is a pure function
// of the item and of the caller's per-timeline state, so the same item always maps to the same
// record; content that a reader cannot read leaves its field out and never drops the item.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/json/value.hpp"
#include "matrix_core/dto/timeline_fwd.hpp"
#include "matrix_core/mapping/prompt_answers.hpp"
#include "mxc/ui/timeline_item.hpp"

namespace matrix_core::trust {
struct SenderTrustPolicy;
}  // namespace matrix_core::trust

namespace matrix_core::mapping {

// Contents of messages this client is sending, by the item's unique id or, for an echo its send
// did not see in time, by "local:" and the send transaction id of its local echo.
using LocalContentMap = std::unordered_map<std::string, base::json::Value>;
// Whether a failed send of a local echo may be retried, by the item's unique id.
using RetryableMap = std::unordered_map<std::string, bool>;

struct MappingContext {
  std::string_view room_id;
  // The signed-in user: their reactions set hasOwnReaction.
  std::string_view own_user_id;
  const LocalContentMap* local_contents = nullptr;
  const RetryableMap* retryable = nullptr;
  const trust::SenderTrustPolicy* policy = nullptr;
};

std::optional<TimelineItemDto> timeline_item_to_dto_with_local_content(
    const MappingContext& context, const mxc::ui::TimelineItem& item);

// Takes note of the item when it answers an agent's prompt (its local content for an echo), so
// that apply_prompt_answers can show the prompt answered.
void note_prompt_answer(const MappingContext& context, const mxc::ui::TimelineItem& item,
                        PromptAnswers& answers);

// A message item, or nothing for hidden items and items that are not message-like.
std::optional<TimelineItemDto> message_item_to_dto(const MappingContext& context,
                                                   const std::string& item_key,
                                                   const mxc::ui::EventItem& item,
                                                   const base::json::Value* local_content,
                                                   bool retryable);

// Messages of msgtypes shown as unsupported (audio, location, server notices, verification
// requests, custom ones), and message-like events of other types: a message item of the
// "unsupported" kind.
TimelineItemDto timeline_message_from_message_content(const MappingContext& context,
                                                      const std::string& item_key,
                                                      const mxc::ui::EventItem& item,
                                                      const base::json::Value* local_content,
                                                      std::optional<std::string> msgtype,
                                                      bool retryable);
TimelineItemDto timeline_message_from_item(const MappingContext& context,
                                           const std::string& item_key,
                                           const mxc::ui::EventItem& item,
                                           const base::json::Value* local_content,
                                           std::string event_type,
                                           std::optional<std::string> msgtype, bool retryable);

// The replied-to event of the content as first received: m.in_reply_to unless it is a thread's
// fallback, else a fork's origin.
std::optional<TimelineReplySummary> reply_to_event_id(const base::json::Value* content);
// The same of an item's content; none for a redacted item.
std::optional<TimelineReplySummary> item_reply_to_event_id(const mxc::ui::EventItem& item,
                                                           const base::json::Value* local_content);

}  // namespace matrix_core::mapping

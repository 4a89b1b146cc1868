/*
 * Turns raw timeline items and messages into what lists and previews show. Incoming items are
 * matched to stored ones by identity and replace them or are appended, after which sorting and
 * reply filling make a timeline presentable. Replies are filled through an index of pointers from
 * event id to message, so the messages it refers to must stay in place while it is in use. The
 * same content-to-preview rules serve quoted messages and thread summaries, with a few more cases
 * for the latter. The copy helpers at the end move groups of thread fields that belong together.
 */
#include "matrix_core/read_model/timeline_items.hpp"

#include <algorithm>

#include "base/text/text.hpp"
#include "matrix_core/mention_preview/mention_preview.hpp"
#include "matrix_core/mention_preview/message_text.hpp"
#include "matrix_core/orderings/read_model_orderings.hpp"

namespace matrix_core::store {
namespace {

// Gives null for an item that is not a message, which callers use as the test for state events.
const TimelineMessage* as_message(const TimelineItemDto& item) {
  const auto* m = std::get_if<timeline_item::Message>(&item);
  return m ? &m->message : nullptr;
}
TimelineMessage* as_message(TimelineItemDto& item) {
  auto* m = std::get_if<timeline_item::Message>(&item);
  return m ? &m->message : nullptr;
}

bool same_item(const TimelineItemDto& stored, const TimelineItemDto& incoming) {
  const auto* a = as_message(stored);
  const auto* b = as_message(incoming);
  if (a && b) return same_message(*a, *b);
  // A message and a state event do not match, even if their ids were equal.
  if (a || b) return false;
  // Neither item is a message here, and std::get throws if one holds something other than a state
  // event.
  const auto& x = std::get<timeline_item::StateEvent>(stored).event;
  const auto& y = std::get<timeline_item::StateEvent>(incoming).event;
  return x.item_id == y.item_id || x.event_id == y.event_id;
}

// A text message's preview is its body with mentions rendered; a reply's without the quoted copy
// of the message it answers, which would otherwise be all the preview shows.
std::string shown_text(const TimelineMessage& m) {
  std::string_view body = m.reply_summary ? message_text::strip_reply_fallback(m.body)
                                          : std::string_view(m.body);
  return mention_preview::render_matrix_mentions_for_preview(body);
}

// A filename that is present wins, even over a body with other text. Without one, a body of
// "report.pdf" becomes the name, while a blank body gives no name at all.
std::optional<std::string> file_preview_name(const TimelineMessage& m, const content::File& file) {
  if (file.media.filename) return file.media.filename;
  if (!base::text::is_blank(m.body)) return m.body;
  return std::nullopt;
}

}  // namespace

// One shared id is enough. The transaction id ties a locally sent message to the copy the server
// returns under its own event id; both sides must have one, or two messages lacking it would count
// as the same.
bool same_message(const TimelineMessage& a, const TimelineMessage& b) {
  if (a.item_id == b.item_id || a.event_id == b.event_id) return true;
  return a.transaction_id && b.transaction_id && *a.transaction_id == *b.transaction_id;
}

// Works on its own copy of the list, and fills replies only from messages within that list.
std::vector<TimelineItemDto> prepare_timeline_items(std::vector<TimelineItemDto> items) {
  if (items.size() > 1) orderings::sort_timeline_items(items);
  fill_reply_summaries(items);
  return items;
}

// Keeps the order of the items and leaves out state events.
std::vector<TimelineMessage> timeline_messages(std::span<const TimelineItemDto> items) {
  std::vector<TimelineMessage> out;
  for (const auto& item : items) {
    if (const auto* m = as_message(item)) out.push_back(*m);
  }
  return out;
}

// A match is replaced at its position and the rest goes to the end, so the result is not sorted;
// prepare_timeline_items does that. Items already appended are searched too, so when two incoming
// items match each other, the second replaces the first.
std::vector<TimelineItemDto> merge_timeline_items(std::vector<TimelineItemDto> base,
                                                  std::vector<TimelineItemDto> incoming) {
  for (auto& item : incoming) {
    auto it = std::find_if(base.begin(), base.end(),
                           [&](const TimelineItemDto& stored) { return same_item(stored, item); });
    if (it != base.end()) {
      *it = std::move(item);
    } else {
      base.push_back(std::move(item));
    }
  }
  return base;
}

std::vector<TimelineMessage> merge_thread_messages(std::vector<TimelineMessage> stored,
                                                   std::vector<TimelineMessage> incoming) {
  for (auto& m : incoming) {
    auto it = std::find_if(stored.begin(), stored.end(),
                           [&](const TimelineMessage& s) { return same_message(s, m); });
    if (it != stored.end()) {
      *it = std::move(m);
    } else {
      stored.push_back(std::move(m));
    }
  }
  // Sorting comes after the merge because a replacement may carry another time than the message
  // whose place it took.
  if (stored.size() > 1) orderings::sort_messages(stored);
  return stored;
}

// A reply whose original is not in the index keeps the summary it had. From the original only its
// own fields are read, and of its reply summary merely whether there is one, so in a chain of
// replies the order of filling makes no difference.
void fill_reply_summary(TimelineMessage& message, const MessagesById& by_id) {
  if (!message.reply_summary || by_id.empty()) return;
  auto& reply = *message.reply_summary;
  auto found = by_id.find(reply.event_id);
  if (found == by_id.end()) return;
  const TimelineMessage& r = *found->second;
  reply.sender = r.sender;
  reply.sender_display_name = r.sender_display_name;
  reply.dingtalk_relay_owner_id = r.dingtalk_relay_owner_id;
  // The body is copied unchanged, mentions and quoted text included; the cleaned form goes into
  // the preview alone.
  reply.body = r.body;
  reply.preview = std::visit(
      [&](const auto& c) -> MessagePreview {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, content::Text>) {
          return preview::Text{shown_text(r)};
        } else if constexpr (std::is_same_v<C, content::Image>) {
          return preview::Media{"m.image", std::nullopt};
        } else if constexpr (std::is_same_v<C, content::File>) {
          return preview::Media{"m.file", file_preview_name(r, c)};
        } else if constexpr (std::is_same_v<C, content::Redacted>) {
          return preview::Redacted{};
        } else if constexpr (std::is_same_v<C, content::Unsupported>) {
          // Without a msgtype the quoted message is labelled "m.other"; the event type is not
          // consulted here, unlike in message_preview.
          return preview::Unsupported{r.msgtype.value_or("m.other")};
        } else {
          return preview::Text{r.body};
        }
      },
      r.content);
}

namespace {

// Only replies are filled: a list without one needs no index of its messages.
bool any_reply(const std::vector<TimelineItemDto>& items) {
  return std::ranges::any_of(items, [](const TimelineItemDto& item) {
    const auto* m = as_message(item);
    return m && m->reply_summary;
  });
}

}  // namespace

// Takes the originals from a separate list, so a reply can be filled although the message it
// answers is not among the items. The span must stay alive and unmoved during the call.
void fill_reply_summaries(std::vector<TimelineItemDto>& items,
                          std::span<const TimelineMessage> messages) {
  if (!any_reply(items)) return;
  MessagesById by_id;
  by_id.reserve(messages.size());
  // If an event id occurs twice, the later message in the list is used.
  for (const auto& m : messages) by_id.insert_or_assign(m.event_id, &m);
  for (auto& item : items) {
    if (auto* m = as_message(item)) fill_reply_summary(*m, by_id);
  }
}

void fill_reply_summaries(std::vector<TimelineItemDto>& items) {
  if (!any_reply(items)) return;
  MessagesById by_id;
  by_id.reserve(items.size());
  for (const auto& item : items) {
    if (const auto* m = as_message(item)) by_id.insert_or_assign(m->event_id, m);
  }
  // Filling changes messages in place without adding or removing items, so the pointers gathered
  // above remain valid.
  for (auto& item : items) {
    if (auto* m = as_message(item)) fill_reply_summary(*m, by_id);
  }
}

void fill_reply_summaries(std::vector<TimelineMessage>& messages) {
  // Filling writes only reply summaries and reads only the other fields of the replied-to
  // message, so the map may point into the list it fills.
  auto is_reply = [](const TimelineMessage& m) { return m.reply_summary.has_value(); };
  if (std::ranges::none_of(messages, is_reply)) return;
  MessagesById by_id;
  by_id.reserve(messages.size());
  for (const auto& m : messages) by_id.insert_or_assign(m.event_id, &m);
  for (auto& m : messages) fill_reply_summary(m, by_id);
}

// Copies from the first argument to the second, overwriting even with absent values, so that text,
// sender, time and send state all describe one reply. A new field about the latest reply has to be
// added here, or a merge would mix two replies. Reply and unread counts are not part of the group.
void copy_thread_latest_preview(const RoomThreadSummary& s, RoomThreadSummary& t) {
  t.latest_event_id = s.latest_event_id;
  t.latest_body = s.latest_body;
  t.latest_preview = s.latest_preview;
  t.latest_sender = s.latest_sender;
  t.latest_sender_display_name = s.latest_sender_display_name;
  t.latest_sender_avatar_url = s.latest_sender_avatar_url;
  t.latest_dingtalk_relay_owner_id = s.latest_dingtalk_relay_owner_id;
  t.latest_is_own = s.latest_is_own;
  t.latest_mentions_room = s.latest_mentions_room;
  t.latest_send_state = s.latest_send_state;
  t.latest_send_state_retryable = s.latest_send_state_retryable;
  t.latest_ts = s.latest_ts;
}

// As above for the first reply: the sender's id, name, avatar, relay owner and own flag change
// together, so they cannot come from different people.
void copy_thread_first_reply(const RoomThreadSummary& s, RoomThreadSummary& t) {
  t.first_reply_sender = s.first_reply_sender;
  t.first_reply_sender_display_name = s.first_reply_sender_display_name;
  t.first_reply_sender_avatar_url = s.first_reply_sender_avatar_url;
  t.first_reply_dingtalk_relay_owner_id = s.first_reply_dingtalk_relay_owner_id;
  t.first_reply_is_own = s.first_reply_is_own;
}

MessagePreview message_preview(const TimelineMessage& m) {
  // Checked before the content, so a message with this field set shows as a process whatever its
  // content holds.
  if (m.process_sse) return preview::Process{};
  return std::visit(
      [&](const auto& c) -> MessagePreview {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, content::Text>) {
          return preview::Text{shown_text(m)};
        } else if constexpr (std::is_same_v<C, ServiceNotificationDto>) {
          return service_notification::minutes_status_entry(c, m.body);
        } else if constexpr (std::is_same_v<C, content::Image>) {
          return preview::Media{"m.image", std::nullopt};
        } else if constexpr (std::is_same_v<C, content::File>) {
          return preview::Media{"m.file", file_preview_name(m, c)};
        } else if constexpr (std::is_same_v<C, content::Redacted>) {
          return preview::Redacted{};
        } else if constexpr (std::is_same_v<C, content::Unsupported>) {
          // The msgtype comes first and the event type stands in for it. An event without msgtype
          // and of type "m.sticker" becomes sticker media, while a msgtype of "m.location" ends as
          // unsupported with that label.
          const std::string& type = m.msgtype ? *m.msgtype : m.event_type;
          if (type == "m.room.encrypted") return preview::Encrypted{};
          if (type == "m.sticker") return preview::Media{"m.sticker", std::nullopt};
          return preview::Unsupported{type};
        } else {
          return preview::Text{m.body};
        }
      },
      m.content);
}

}  // namespace matrix_core::store

namespace matrix_core::service_notification {

// The body travels along in each outcome. No meeting action, or a state other than the three
// tested, gives a plain text preview, so an unfamiliar state still shows its message.
store::MessagePreview minutes_status_entry(const ServiceNotificationDto& content,
                                           std::string_view body) {
  std::string text(body);
  if (content.meeting_action) {
    const std::string& state = content.meeting_action->state;
    if (state == "completed") return preview::MeetingMinutesReady{std::move(text)};
    if (state == "failed") return preview::MeetingMinutesFailed{std::move(text)};
    if (state == "no_transcript") return preview::MeetingMinutesNoTranscript{std::move(text)};
  }
  return preview::Text{std::move(text)};
}

}  // namespace matrix_core::service_notification

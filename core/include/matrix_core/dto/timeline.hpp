// One timeline item (a message, or a room state change) as the front end renders it, the records
// nested in a message that belong nowhere else (reactions, reply summary, forward bundle), and the
// two snapshot envelopes that carry a list of items with their pagination state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/dto/agent_run.hpp"
#include "matrix_core/dto/ask_user.hpp"
#include "matrix_core/dto/bot_card.hpp"
#include "matrix_core/dto/mentions.hpp"
#include "matrix_core/dto/references.hpp"
#include "matrix_core/dto/room_summary.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/dto/timeline_content.hpp"
#include "matrix_core/dto/timeline_fwd.hpp"
#include "matrix_core/dto/timeline_schedule.hpp"
#include "matrix_core/dto/tool_call.hpp"

namespace matrix_core {

// One reaction key on a message with those who sent it. The count and the sender list are separate
// members and nothing in the type ties them together, so code that adds or removes a sender has to
// change both, and has_own_reaction too when the sender is the current user.
struct TimelineReaction {
  std::string key;
  std::uint32_t count = 0;
  std::vector<std::string> sender_ids;
  bool has_own_reaction = false;
};

// The message a message replies to. Copy, move and destruction are defined once in
// summary_members.cpp (they reach into the preview variant).
struct TimelineReplySummary {
  // Declared because the other constructors suppress the implicit default one. It leaves the id
  // empty and the optional members absent.
  TimelineReplySummary();
  // A reply known only by the id of the message it replies to.
  explicit TimelineReplySummary(std::string replied_event_id);
  TimelineReplySummary(const TimelineReplySummary&);
  // The noexcept matters to containers: std::vector moves its elements on growth only when the
  // move cannot throw, and would otherwise copy them, since this type is copyable.
  TimelineReplySummary(TimelineReplySummary&&) noexcept;
  TimelineReplySummary& operator=(const TimelineReplySummary&);
  TimelineReplySummary& operator=(TimelineReplySummary&&) noexcept;
  ~TimelineReplySummary();

  std::string event_id;
  // This and the members below are optional because a reply can be known before the replied-to
  // message is. A summary made from an id alone has event_id set and the rest absent, which
  // differs from a message with no reply_summary at all.
  std::optional<std::string> sender;
  std::optional<std::string> sender_display_name;
  std::optional<std::string> dingtalk_relay_owner_id;
  std::optional<std::string> body;
  std::optional<RoomLatestPreview> preview;
};

// One forwarded message; also read back out of received message content.
struct ForwardBundleItem {
  // Sender, name and avatar are stored with each item, so a bundle can be shown without looking up
  // the room the message came from.
  std::string sender;
  std::optional<std::string> sender_display_name;
  std::optional<std::string> sender_avatar_url;
  // Matrix gives this time in milliseconds since the Unix epoch. 0 is only the starting value of a
  // default-made item.
  std::int64_t origin_server_ts = 0;
  // The forwarded content as it was; a JSON null is a value here.
  base::json::Value content;
};

// Messages forwarded together under one title, with the items kept in list order. Since it holds
// ForwardBundleItem by value, copying a bundle copies every item and its JSON content.
struct ForwardBundle {
  // Eight bits wide, so a version has to fit 0 to 255.
  std::uint8_t version = 0;
  std::string title;
  std::vector<ForwardBundleItem> items;
};

// Its copy, move and destruction are defined in source files of their own
// (timeline_message_copy.cpp, _assign.cpp, _move.cpp), not generated in every file that handles a
// message: they reach into every record nested here, the content and preview variants included,
// and cost more to compile than most files' own code.
struct TimelineMessage {
  // Needed because declaring the copy and move constructors suppresses the implicit default one.
  // The flags, times and send state then take the initial values given below, and the optional
  // records start absent.
  TimelineMessage();
  TimelineMessage(const TimelineMessage&);
  // Keep this noexcept. A snapshot holds its items in a vector, and a move that might throw would
  // make the vector copy whole messages, with their nested records, each time it grows.
  TimelineMessage(TimelineMessage&&) noexcept;
  TimelineMessage& operator=(const TimelineMessage&);
  TimelineMessage& operator=(TimelineMessage&&) noexcept;
  ~TimelineMessage();

  // "event:" + event id for a server event, "local:" + the echo's id for a local echo.
  std::string item_id;
  // The bare id, without the prefix that item_id carries. A server event with id "$abc" has
  // item_id "event:$abc", so the two must not be compared with each other directly.
  std::string event_id;
  std::string render_key;
  std::string room_id;
  std::string sender;
  std::optional<std::string> sender_display_name;
  std::optional<std::string> sender_avatar_url;
  std::int64_t origin_server_ts = 0;
  // Held apart from origin_server_ts and written under its own key. Setting one does not update
  // the other, so code that builds a message fills in both.
  std::int64_t display_order_ts = 0;
  bool local_origin = false;
  std::string event_type;
  // Optional because in Matrix only message events carry a msgtype; other event types shown as
  // messages have none.
  std::optional<std::string> msgtype;
  std::string body;
  std::optional<std::string> formatted_body;
  bool markdown = false;
  // Has three states, unlike the plain markdown flag: absent leaves the key out of the JSON, while
  // false and true are both written. Testing only whether the optional is set would take false for
  // true.
  std::optional<bool> markdown_html;
  bool edited = false;
  std::optional<MessageMentionsDto> mentions;
  TimelineMessageContent content;
  std::optional<ForwardBundle> forward_bundle;
  std::optional<TimelineReplySummary> reply_summary;
  std::optional<RoomThreadSummary> thread_summary;
  std::optional<FileReferenceDto> file_reference;
  std::optional<TaskReferenceDto> task_reference;
  std::optional<TimelineDiff> diff;
  std::optional<TimelineTasks> tasks;
  std::optional<TimelineTokenUsage> token_usage;
  std::optional<TimelineAgentActivity> agent_activity;
  std::optional<TimelineAgentError> agent_error;
  std::optional<TimelineSuggestions> suggestions;
  std::optional<TimelineWorkspaceBindingPrompt> workspace_binding_prompt;
  std::optional<TimelineWorkspaceAssistantInvitePrompt> workspace_assistant_invite_prompt;
  std::optional<TimelineAgentSession> agent_session;
  std::optional<TimelineToolCall> tool_call;
  std::optional<TimelineScheduleProposal> schedule_proposal;
  // Paired with the claim below, but only this half reaches the front end. The claim stays in the
  // process, so setting one does not stand in for setting the other.
  std::optional<ScheduleRelayDisplay> schedule_relay_display;
  // The content's schedule relay claim; not part of the JSON form.
  std::optional<ScheduleRelayClaim> schedule_relay_claim;
  std::optional<std::string> dingtalk_relay_owner_id;
  std::optional<TimelineReasoning> reasoning;
  std::optional<TimelineProcessSse> process_sse;
  std::optional<TimelineProcessRef> process_ref;
  std::optional<TimelineAskUser> ask_user;
  std::optional<TimelineAskUserAnswer> ask_user_answer;
  std::optional<TimelineCard> card;
  std::optional<TimelineCardReceipt> card_receipt;
  std::vector<TimelineReaction> reactions;
  bool agent_acknowledged = false;
  // Starts as Sent and not retryable, so a message built without touching these two counts as
  // delivered. Code that builds a local echo still in flight has to set the state itself.
  MessageSendState send_state = MessageSendState::Sent;
  bool send_state_retryable = false;
  bool is_own = false;
  std::optional<LocalDisplayOrder> local_display_order;  // not part of the JSON form
  // The send transaction of a local echo; not part of the JSON form.
  std::optional<std::string> transaction_id;
};

// Tells which room state an event changed. It is written inside the event's own object, apart from
// the item-level "kind" that tells messages from state events.
enum class TimelineStateKind { Member, RoomName, RoomTopic };

// Finer than the five Matrix membership values join, leave, invite, ban and knock. Left, Kicked
// and InvitationRejected, for instance, all arrive as "leave", and only the previous membership
// and who sent the event tell them apart. The first thirteen values concern membership, the next
// two the room name and the last two the topic.
enum class TimelineStateChange {
  Joined,
  Left,
  Invited,
  InvitationRejected,
  InvitationRevoked,
  Banned,
  Unbanned,
  Kicked,
  KickedAndBanned,
  Knocked,
  KnockAccepted,
  KnockRetracted,
  KnockDenied,
  RoomNameChanged,
  RoomNameRemoved,
  RoomTopicChanged,
  RoomTopicRemoved,
};

// A room state change as a timeline item. It repeats the id, sender and time members of
// TimelineMessage but shares no base with it, so code that handles both kinds of item has to treat
// each alternative separately.
struct TimelineStateEvent {
  std::string item_id;
  std::string event_id;
  std::string room_id;
  std::string sender;
  std::optional<std::string> sender_display_name;
  std::int64_t origin_server_ts = 0;
  std::string event_type;
  // Readable text of the change, made by the timeline mapping.
  std::string body;
  // Member is just the starting value. An event whose kind was never set looks like a membership
  // change, so the mapping has to set it for name and topic changes.
  TimelineStateKind kind = TimelineStateKind::Member;
  // Absent and empty are different here: Matrix uses an empty state key for the room name and
  // topic, and the user id for a membership event.
  std::optional<std::string> state_key;
  std::optional<std::string> target;
  std::optional<std::string> target_display_name;
  // Absent when no listed change applies. Nothing in the type checks it against kind, so a pair
  // such as RoomTopic with Joined can be built and has to be avoided by the code that fills it.
  std::optional<TimelineStateChange> change;
  // Text rather than a parsed value, so the front end receives a JSON string or null, not an
  // object as it does for a forwarded item's content.
  std::optional<std::string> content;
};

namespace timeline_item {
// The two wrappers give each alternative of the item variant a type and a member name of its own.
// That puts the payload under "message" or "event" in the JSON instead of mixing its keys with the
// item's tag.
struct Message {
  TimelineMessage message;
};
struct StateEvent {
  TimelineStateEvent event;
};
}  // namespace timeline_item

// The live view: one pagination state for the list, unlike the focused snapshot below, which
// tracks both directions.
struct TimelineSnapshotDto {
  std::vector<TimelineItemDto> items;
  TimelinePaginationState pagination;
  std::optional<std::string> latest_live_event_id;
  std::optional<std::string> gap_after_event_id;
};

// State of the link between a focused view and the live timeline.
enum class TimelineBridgeState { Seeking, Bridged, Unavailable };

// Pagination of a view opened in the middle of a timeline. Each direction has its own running
// flag, end flag and error, so a failed load forward leaves the backward state as it was.
struct FocusedPaginationState {
  bool is_back_paginating = false;
  bool has_reached_start = false;
  std::optional<std::string> back_pagination_error;
  bool is_forward_paginating = false;
  bool has_reached_end = false;
  std::optional<std::string> forward_pagination_error;
};

// The view around one target event. Its items have the same type as the live snapshot's, so the
// same rendering serves both; what differs is the two-way pagination and the bridge to the live
// timeline.
struct FocusedTimelineSnapshotDto {
  std::uint64_t focus_id = 0;
  std::string room_id;
  std::string target_event_id;
  std::optional<std::string> thread_root_event_id;
  std::vector<TimelineItemDto> items;
  FocusedPaginationState pagination;
  std::optional<std::string> latest_live_event_id;
  // A new snapshot starts as Seeking. bridge_error is a separate member, so a change of state does
  // not clear or set it.
  TimelineBridgeState bridge_state = TimelineBridgeState::Seeking;
  std::optional<std::string> bridge_error;
};

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::TimelineReaction> : Record<matrix_core::TimelineReaction> {
  using R = matrix_core::TimelineReaction;
  static constexpr std::string_view name = "TimelineReaction";
  // Each entry ties a JSON key to a member. Renaming the member in C++ leaves the JSON as it was,
  // while changing the text here changes what the front end receives.
  static constexpr auto fields = Fields{
      field("key", &R::key),
      field("count", &R::count),
      field("senderIds", &R::sender_ids),
      field("hasOwnReaction", &R::has_own_reaction),
  };
};
// Keeps each including file from instantiating this record again. One source file has to hold the
// matching explicit instantiation, or the program does not link; the same goes for the other
// extern template lines below.
extern template struct Record<matrix_core::TimelineReaction>;

template <>
struct Codec<matrix_core::TimelineReplySummary> : Record<matrix_core::TimelineReplySummary> {
  using R = matrix_core::TimelineReplySummary;
  static constexpr std::string_view name = "TimelineReplySummary";
  // No entry has omit_when_absent, so a reply known only by its id still carries every key. That
  // includes dingtalkRelayOwnerId, which the message record leaves out when absent.
  static constexpr auto fields = Fields{
      field("eventId", &R::event_id),
      field("sender", &R::sender),
      field("senderDisplayName", &R::sender_display_name),
      field("dingtalkRelayOwnerId", &R::dingtalk_relay_owner_id),
      field("body", &R::body),
      field("preview", &R::preview),
  };
};
extern template struct Record<matrix_core::TimelineReplySummary>;

template <>
struct Codec<matrix_core::ForwardBundleItem> : Record<matrix_core::ForwardBundleItem> {
  using R = matrix_core::ForwardBundleItem;
  static constexpr std::string_view name = "ForwardBundleItem";
  static constexpr auto fields = Fields{
      field("sender", &R::sender),
      field("senderDisplayName", &R::sender_display_name),
      field("senderAvatarUrl", &R::sender_avatar_url),
      field("originServerTs", &R::origin_server_ts),
      field("content", &R::content),
  };
};
extern template struct Record<matrix_core::ForwardBundleItem>;

// Comes after the item's codec on purpose: a specialization has to be declared before anything
// instantiates it, and this record contains the items.
template <>
struct Codec<matrix_core::ForwardBundle> : Record<matrix_core::ForwardBundle> {
  using R = matrix_core::ForwardBundle;
  static constexpr std::string_view name = "ForwardBundle";
  // No entry is marked defaulted, so received content that lacks "items" is a read error and not
  // an empty bundle.
  static constexpr auto fields = Fields{
      field("version", &R::version),
      field("title", &R::title),
      field("items", &R::items),
  };
};
extern template struct Record<matrix_core::ForwardBundle>;

template <>
struct Codec<matrix_core::TimelineMessage> : Record<matrix_core::TimelineMessage> {
  using R = matrix_core::TimelineMessage;
  static constexpr std::string_view name = "TimelineMessage";
  // Optional members without a flag are written even when absent, so the front end can rely on
  // their keys; those with omit_when_absent have no key then. schedule_relay_claim,
  // local_display_order and transaction_id are not listed, so a message written to JSON and read
  // back loses them. A new member stays out of the JSON until it gets an entry here.
  static constexpr auto fields = Fields{
      field("itemId", &R::item_id),
      field("eventId", &R::event_id),
      field("renderKey", &R::render_key),
      field("roomId", &R::room_id),
      field("sender", &R::sender),
      field("senderDisplayName", &R::sender_display_name),
      field("senderAvatarUrl", &R::sender_avatar_url),
      field("originServerTs", &R::origin_server_ts),
      field("displayOrderTs", &R::display_order_ts),
      field("localOrigin", &R::local_origin),
      field("eventType", &R::event_type),
      field("msgtype", &R::msgtype),
      field("body", &R::body),
      field("formattedBody", &R::formatted_body),
      field("markdown", &R::markdown),
      field("markdownHtml", &R::markdown_html, omit_when_absent),
      field("edited", &R::edited),
      field("mentions", &R::mentions),
      field("content", &R::content),
      field("forwardBundle", &R::forward_bundle, omit_when_absent),
      field("replySummary", &R::reply_summary),
      field("threadSummary", &R::thread_summary),
      field("fileReference", &R::file_reference),
      field("taskReference", &R::task_reference),
      field("diff", &R::diff),
      field("tasks", &R::tasks),
      field("tokenUsage", &R::token_usage),
      field("agentActivity", &R::agent_activity),
      field("agentError", &R::agent_error, omit_when_absent),
      field("suggestions", &R::suggestions),
      field("workspaceBindingPrompt", &R::workspace_binding_prompt),
      field("workspaceAssistantInvitePrompt", &R::workspace_assistant_invite_prompt,
            omit_when_absent),
      field("agentSession", &R::agent_session),
      field("toolCall", &R::tool_call),
      field("scheduleProposal", &R::schedule_proposal),
      field("scheduleRelayDisplay", &R::schedule_relay_display, omit_when_absent),
      field("dingtalkRelayOwnerId", &R::dingtalk_relay_owner_id, omit_when_absent),
      field("reasoning", &R::reasoning),
      field("processSse", &R::process_sse),
      field("processRef", &R::process_ref),
      field("askUser", &R::ask_user),
      field("askUserAnswer", &R::ask_user_answer),
      field("card", &R::card, omit_when_absent),
      field("cardReceipt", &R::card_receipt, omit_when_absent),
      field("reactions", &R::reactions),
      field("agentAcknowledged", &R::agent_acknowledged),
      field("sendState", &R::send_state),
      field("sendStateRetryable", &R::send_state_retryable),
      field("isOwn", &R::is_own),
  };
};
extern template struct Record<matrix_core::TimelineMessage>;

template <>
struct Codec<matrix_core::TimelineStateKind> : UnitEnum<matrix_core::TimelineStateKind> {
  using E = matrix_core::TimelineStateKind;
  static constexpr std::string_view name = "TimelineStateKind";
  static constexpr std::array texts = {text(E::Member, "member"), text(E::RoomName, "roomName"),
                                       text(E::RoomTopic, "roomTopic")};
};
extern template struct UnitEnum<matrix_core::TimelineStateKind>;

template <>
struct Codec<matrix_core::TimelineStateChange> : UnitEnum<matrix_core::TimelineStateChange> {
  using E = matrix_core::TimelineStateChange;
  static constexpr std::string_view name = "TimelineStateChange";
  // Each text is paired with its enumerator by name, so reordering the enum does not alter the
  // JSON. A new enumerator needs its own entry, or it has no text to be written with.
  static constexpr std::array texts = {
      text(E::Joined, "joined"),
      text(E::Left, "left"),
      text(E::Invited, "invited"),
      text(E::InvitationRejected, "invitationRejected"),
      text(E::InvitationRevoked, "invitationRevoked"),
      text(E::Banned, "banned"),
      text(E::Unbanned, "unbanned"),
      text(E::Kicked, "kicked"),
      text(E::KickedAndBanned, "kickedAndBanned"),
      text(E::Knocked, "knocked"),
      text(E::KnockAccepted, "knockAccepted"),
      text(E::KnockRetracted, "knockRetracted"),
      text(E::KnockDenied, "knockDenied"),
      text(E::RoomNameChanged, "roomNameChanged"),
      text(E::RoomNameRemoved, "roomNameRemoved"),
      text(E::RoomTopicChanged, "roomTopicChanged"),
      text(E::RoomTopicRemoved, "roomTopicRemoved"),
  };
};
extern template struct UnitEnum<matrix_core::TimelineStateChange>;

template <>
struct Codec<matrix_core::TimelineStateEvent> : Record<matrix_core::TimelineStateEvent> {
  using R = matrix_core::TimelineStateEvent;
  static constexpr std::string_view name = "TimelineStateEvent";
  static constexpr auto fields = Fields{
      field("itemId", &R::item_id),
      field("eventId", &R::event_id),
      field("roomId", &R::room_id),
      field("sender", &R::sender),
      field("senderDisplayName", &R::sender_display_name),
      field("originServerTs", &R::origin_server_ts),
      field("eventType", &R::event_type),
      field("body", &R::body),
      field("kind", &R::kind),
      field("stateKey", &R::state_key),
      field("target", &R::target),
      field("targetDisplayName", &R::target_display_name),
      field("change", &R::change),
      field("content", &R::content),
  };
};
extern template struct Record<matrix_core::TimelineStateEvent>;

template <>
struct Codec<matrix_core::timeline_item::Message> : Record<matrix_core::timeline_item::Message> {
  static constexpr std::string_view name = "Message";
  static constexpr auto fields =
      Fields{field("message", &matrix_core::timeline_item::Message::message)};
};
extern template struct Record<matrix_core::timeline_item::Message>;
template <>
struct Codec<matrix_core::timeline_item::StateEvent>
    : Record<matrix_core::timeline_item::StateEvent> {
  static constexpr std::string_view name = "StateEvent";
  static constexpr auto fields =
      Fields{field("event", &matrix_core::timeline_item::StateEvent::event)};
};
extern template struct Record<matrix_core::timeline_item::StateEvent>;
// Writes an item as its alternative's record plus the tag. A topic change has the form
// {"kind":"stateEvent","event":{"kind":"roomTopic",...}}: the outer kind picks the alternative,
// the inner one is the state kind.
template <>
struct Codec<matrix_core::TimelineItemDto> : TaggedEnum<matrix_core::TimelineItemDto> {
  static constexpr std::string_view name = "TimelineItemDto";
  static constexpr std::string_view tag = "kind";
  // Matched to the variant's alternatives by position, not by name as in the enum codecs above.
  // Reordering the alternatives without this array would label messages as state events.
  static constexpr std::array<std::string_view, 2> texts = {"message", "stateEvent"};
};
extern template struct TaggedEnum<matrix_core::TimelineItemDto>;

template <>
struct Codec<matrix_core::TimelineSnapshotDto> : Record<matrix_core::TimelineSnapshotDto> {
  using R = matrix_core::TimelineSnapshotDto;
  static constexpr std::string_view name = "TimelineSnapshotDto";
  static constexpr auto fields = Fields{
      field("items", &R::items),
      field("pagination", &R::pagination),
      field("latestLiveEventId", &R::latest_live_event_id),
      field("gapAfterEventId", &R::gap_after_event_id),
  };
};
extern template struct Record<matrix_core::TimelineSnapshotDto>;

template <>
struct Codec<matrix_core::TimelineBridgeState> : UnitEnum<matrix_core::TimelineBridgeState> {
  using E = matrix_core::TimelineBridgeState;
  static constexpr std::string_view name = "TimelineBridgeState";
  static constexpr std::array texts = {text(E::Seeking, "seeking"), text(E::Bridged, "bridged"),
                                       text(E::Unavailable, "unavailable")};
};
extern template struct UnitEnum<matrix_core::TimelineBridgeState>;

template <>
struct Codec<matrix_core::FocusedPaginationState> : Record<matrix_core::FocusedPaginationState> {
  using R = matrix_core::FocusedPaginationState;
  static constexpr std::string_view name = "FocusedPaginationState";
  static constexpr auto fields = Fields{
      field("isBackPaginating", &R::is_back_paginating),
      field("hasReachedStart", &R::has_reached_start),
      field("backPaginationError", &R::back_pagination_error),
      field("isForwardPaginating", &R::is_forward_paginating),
      field("hasReachedEnd", &R::has_reached_end),
      field("forwardPaginationError", &R::forward_pagination_error),
  };
};
extern template struct Record<matrix_core::FocusedPaginationState>;

template <>
struct Codec<matrix_core::FocusedTimelineSnapshotDto>
    : Record<matrix_core::FocusedTimelineSnapshotDto> {
  using R = matrix_core::FocusedTimelineSnapshotDto;
  static constexpr std::string_view name = "FocusedTimelineSnapshotDto";
  // Unflagged throughout, so threadRootEventId and bridgeError keep their keys when absent, and a
  // view outside a thread is told by the value and not by a missing key.
  static constexpr auto fields = Fields{
      field("focusId", &R::focus_id),
      field("roomId", &R::room_id),
      field("targetEventId", &R::target_event_id),
      field("threadRootEventId", &R::thread_root_event_id),
      field("items", &R::items),
      field("pagination", &R::pagination),
      field("latestLiveEventId", &R::latest_live_event_id),
      field("bridgeState", &R::bridge_state),
      field("bridgeError", &R::bridge_error),
  };
};
extern template struct Record<matrix_core::FocusedTimelineSnapshotDto>;

}  // namespace base::json

/*
 * Ties each timeline command's name to a request record and an answer type, then gives the records
 * their JSON keys. Reads come in pairs over one request type, as a list of records or as a
 * snapshot, while paging commands answer null and let the events arrive through the stream. The
 * commands are split into a room group and a timeline group, and for_each_command visits both with
 * one visitor. A new command therefore needs its record, its Codec, its constant and a line in
 * just one of the groups.
 */
#pragma once
// The typed contract of the room timeline's commands: each command's request record (its
// argument keys in the order of the contract) and result type.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/timeline/timeline_ts_names.hpp"
#include "app/ipc/ts_types.hpp"
#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/client/forward_facade/forward_facade.hpp"
#include "matrix_core/client/ui_facade/ui_facade.hpp"
#include "matrix_core/dto/forwarding.hpp"
#include "matrix_core/dto/message_media_requests.hpp"
#include "matrix_core/dto/room_summary.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/read_model/read_model.hpp"

namespace app::commands::timeline_contract {

// Shared by kGetRoom and the two commands that mark a room read, so a field added here changes the
// arguments of all three.
struct RoomRequest {
  std::string room_id;
};
struct ForwardRequest {
  // The core's own request sits under one key, so the arguments read {"request": {...}} and not
  // the core's fields at the top level.
  matrix_core::ForwardMessagesRequest request;
};
// A thread is named by its room and the id of the event it starts from. The thread list contract
// uses this record too, for kGetThreadSummary.
struct ThreadRequest {
  std::string room_id;
  std::string thread_root_event_id;
};
// The newest `limit` records of the room's main timeline (every one without a limit).
struct RoomTimelineRequest {
  std::string room_id;
  // No value and 0 are different requests: only the missing value means every record. With 200
  // records held and a limit of 50, the answer is the newest 50.
  std::optional<std::uint64_t> limit;
};
struct ThreadTimelineRequest {
  std::string room_id;
  std::string thread_root_event_id;
  std::optional<std::uint64_t> limit;
};
struct PaginateRoomTimelineRequest {
  std::string room_id;
  // Backward asks for older events, so a request built in C++ pages into the history unless told
  // otherwise.
  matrix_core::PaginationDirection direction = matrix_core::PaginationDirection::Backward;
  // A plain number, unlike the optional limit of the timeline reads: there is no state for "no
  // limit" here. A request built in C++ starts at 0, so its caller has to set the size it wants.
  std::uint32_t limit = 0;
};
struct PaginateThreadTimelineRequest {
  std::string room_id;
  std::string thread_root_event_id;
  matrix_core::PaginationDirection direction = matrix_core::PaginationDirection::Backward;
  std::uint32_t limit = 0;
};
// A reaction in the main timeline, or in the thread of `thread_root_event_id`.
struct ToggleReactionRequest {
  std::string room_id;
  std::optional<std::string> thread_root_event_id;
  // The message that gets the reaction. For a reply in a thread, this is the reply's id while
  // `thread_root_event_id` names the root; the two are equal only when the root itself is meant.
  std::string event_id;
  // What the reaction says, in Matrix usually an emoji. The command is a toggle on it: sending the
  // same request twice adds the reaction and answers true, then takes it back and answers false.
  std::string key;
};
struct ThreadTopicRequest {
  std::string room_id;
  std::string thread_root_event_id;
  std::string topic;
};
// The source of an event, and of the events merged into its bubble, by their ids.
struct EventSourceRequest {
  std::string room_id;
  std::string event_id;
  // Empty for a bubble made of one event. `event_id` names the main event and these name the
  // others, which come back under `merged_events`.
  std::vector<std::string> merged_event_ids;
};
// The event as the homeserver gave it with the edits that replace it, then each merged event
// the same way.
struct EventSourceResult {
  // Kept as a raw JSON value rather than a typed record, so fields that the core has no member for
  // are still shown.
  base::json::Value event;
  std::vector<base::json::Value> replace_events;
  // Each record has the same two parts as this result, an event and its edits, but no merged
  // events of its own, so the nesting ends after one level.
  std::vector<matrix_core::client::EventSourceRecord> merged_events;
};

// One result per target, in the request's order.
inline constexpr ipc::TypedCommand<ForwardRequest,
                                   std::vector<matrix_core::client::ForwardTargetResult>>
    kForwardMessages{"matrix_forward_messages"};
// Every room of the list, with the read model's two readiness marks.
inline constexpr ipc::TypedCommand<ipc::NoArgs, matrix_core::client::RoomListAnswer> kListRooms{
    "matrix_list_rooms"};
// An empty optional is a regular answer and not an error, so the caller has to handle null.
inline constexpr ipc::TypedCommand<RoomRequest, std::optional<matrix_core::RoomSummary>> kGetRoom{
    "matrix_get_room"};
// True when the read marker moved.
inline constexpr ipc::TypedCommand<RoomRequest, bool> kMarkRoomTimelineRead{
    "matrix_mark_room_timeline_read"};
// Takes the room alone: the threads it covers are not listed by the caller.
// kMarkThreadTimelineRead is the one to use for a single thread.
inline constexpr ipc::TypedCommand<RoomRequest, bool> kMarkRoomAndThreadsRead{
    "matrix_mark_room_and_threads_read"};
inline constexpr ipc::TypedCommand<ThreadRequest, bool> kMarkThreadTimelineRead{
    "matrix_mark_thread_timeline_read"};
inline constexpr ipc::TypedCommand<RoomTimelineRequest, std::vector<matrix_core::TimelineMessage>>
    kGetRoomTimeline{"matrix_get_room_timeline"};
// The same request as kGetRoomTimeline, answered as one snapshot object instead of a bare list of
// messages.
inline constexpr ipc::TypedCommand<RoomTimelineRequest, matrix_core::TimelineSnapshotDto>
    kGetRoomTimelineSnapshot{"matrix_get_room_timeline_snapshot"};
// The thread forms mirror the room's two reads, with the root's id added to the request.
inline constexpr ipc::TypedCommand<ThreadTimelineRequest, std::vector<matrix_core::TimelineMessage>>
    kGetThreadTimeline{"matrix_get_thread_timeline"};
inline constexpr ipc::TypedCommand<ThreadTimelineRequest, matrix_core::TimelineSnapshotDto>
    kGetThreadTimelineSnapshot{"matrix_get_thread_timeline_snapshot"};
// The older events arrive through the timeline's stream.
inline constexpr ipc::TypedCommand<PaginateRoomTimelineRequest, void> kPaginateRoomTimeline{
    "matrix_paginate_room_timeline"};
// Answers null like the room's form, so a caller waits for the stream and not for this answer to
// get the events.
inline constexpr ipc::TypedCommand<PaginateThreadTimelineRequest, void> kPaginateThreadTimeline{
    "matrix_paginate_thread_timeline"};
// True when the reaction was added, false when it was taken back.
inline constexpr ipc::TypedCommand<ToggleReactionRequest, bool> kToggleTimelineReaction{
    "matrix_toggle_timeline_reaction"};
// The answer does not repeat the topic, so a caller that shows it keeps its own text or reads it
// again.
inline constexpr ipc::TypedCommand<ThreadTopicRequest, void> kSetThreadTopic{
    "matrix_set_thread_topic"};
inline constexpr ipc::TypedCommand<EventSourceRequest, EventSourceResult> kGetEventSource{
    "matrix_get_event_source"};

// The commands that read and change a room beside its timelines.
template <class Visit>
void for_each_room_command(Visit&& visit) {
  // Nine commands here and six in the timeline group make up the family. The groups do not
  // overlap, so a full walk meets each command once.
  visit(kGetRoom);
  visit(kListRooms);
  visit(kForwardMessages);
  visit(kMarkRoomAndThreadsRead);
  visit(kMarkRoomTimelineRead);
  visit(kMarkThreadTimelineRead);
  visit(kToggleTimelineReaction);
  visit(kSetThreadTopic);
  visit(kGetEventSource);
}

// The commands that answer timelines.
template <class Visit>
void for_each_timeline_command(Visit&& visit) {
  // The four reads come before the two paging commands; `visit` has to accept both the commands
  // with an answer and those of void.
  visit(kGetRoomTimeline);
  visit(kGetRoomTimelineSnapshot);
  visit(kGetThreadTimeline);
  visit(kGetThreadTimelineSnapshot);
  visit(kPaginateRoomTimeline);
  visit(kPaginateThreadTimeline);
}

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  // `visit` has a name here and so is passed as an lvalue: both groups work on the same visitor
  // object, and a count or table it gathers in the first call is still there in the second.
  for_each_room_command(visit);
  for_each_timeline_command(visit);
}

}  // namespace app::commands::timeline_contract

namespace base::json {

// Record is given the request type and not this Codec, and the keys are listed here by member
// pointer. The order of `fields` is part of the contract, as it is the order of the command's
// arguments.
template <>
struct Codec<app::commands::timeline_contract::RoomRequest>
    : Record<app::commands::timeline_contract::RoomRequest> {
  using R = app::commands::timeline_contract::RoomRequest;
  static constexpr std::string_view name = "RoomRequest";
  static constexpr auto fields = Fields{field("roomId", &R::room_id)};
};
extern template struct Record<app::commands::timeline_contract::RoomRequest>;

template <>
struct Codec<app::commands::timeline_contract::ForwardRequest>
    : Record<app::commands::timeline_contract::ForwardRequest> {
  using R = app::commands::timeline_contract::ForwardRequest;
  static constexpr std::string_view name = "ForwardRequest";
  // The inner object is handled by the codec of ForwardMessagesRequest; this one only adds the
  // outer key.
  static constexpr auto fields = Fields{field("request", &R::request)};
};
extern template struct Record<app::commands::timeline_contract::ForwardRequest>;

template <>
struct Codec<app::commands::timeline_contract::ThreadRequest>
    : Record<app::commands::timeline_contract::ThreadRequest> {
  using R = app::commands::timeline_contract::ThreadRequest;
  static constexpr std::string_view name = "ThreadRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("threadRootEventId", &R::thread_root_event_id),
  };
};
extern template struct Record<app::commands::timeline_contract::ThreadRequest>;

template <>
struct Codec<app::commands::timeline_contract::RoomTimelineRequest>
    : Record<app::commands::timeline_contract::RoomTimelineRequest> {
  using R = app::commands::timeline_contract::RoomTimelineRequest;
  static constexpr std::string_view name = "RoomTimelineRequest";
  // `limit` is an optional member, so the contract has a form for "not given" beside a number.
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("limit", &R::limit),
  };
};
extern template struct Record<app::commands::timeline_contract::RoomTimelineRequest>;

template <>
struct Codec<app::commands::timeline_contract::ThreadTimelineRequest>
    : Record<app::commands::timeline_contract::ThreadTimelineRequest> {
  using R = app::commands::timeline_contract::ThreadTimelineRequest;
  static constexpr std::string_view name = "ThreadTimelineRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("threadRootEventId", &R::thread_root_event_id),
      field("limit", &R::limit),
  };
};
extern template struct Record<app::commands::timeline_contract::ThreadTimelineRequest>;

template <>
struct Codec<app::commands::timeline_contract::PaginateRoomTimelineRequest>
    : Record<app::commands::timeline_contract::PaginateRoomTimelineRequest> {
  using R = app::commands::timeline_contract::PaginateRoomTimelineRequest;
  static constexpr std::string_view name = "PaginateRoomTimelineRequest";
  // `direction` goes through the codec of PaginationDirection, so its accepted texts are set there
  // and not in this record.
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("direction", &R::direction),
      field("limit", &R::limit),
  };
};
extern template struct Record<app::commands::timeline_contract::PaginateRoomTimelineRequest>;

template <>
struct Codec<app::commands::timeline_contract::PaginateThreadTimelineRequest>
    : Record<app::commands::timeline_contract::PaginateThreadTimelineRequest> {
  using R = app::commands::timeline_contract::PaginateThreadTimelineRequest;
  static constexpr std::string_view name = "PaginateThreadTimelineRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("threadRootEventId", &R::thread_root_event_id),
      field("direction", &R::direction),
      field("limit", &R::limit),
  };
};
extern template struct Record<app::commands::timeline_contract::PaginateThreadTimelineRequest>;

template <>
struct Codec<app::commands::timeline_contract::ToggleReactionRequest>
    : Record<app::commands::timeline_contract::ToggleReactionRequest> {
  using R = app::commands::timeline_contract::ToggleReactionRequest;
  static constexpr std::string_view name = "ToggleReactionRequest";
  // `threadRootEventId` is the only optional key of the four, and it alone decides between the
  // main timeline and a thread.
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("threadRootEventId", &R::thread_root_event_id),
      field("eventId", &R::event_id),
      field("key", &R::key),
  };
};
extern template struct Record<app::commands::timeline_contract::ToggleReactionRequest>;

template <>
struct Codec<app::commands::timeline_contract::ThreadTopicRequest>
    : Record<app::commands::timeline_contract::ThreadTopicRequest> {
  using R = app::commands::timeline_contract::ThreadTopicRequest;
  static constexpr std::string_view name = "ThreadTopicRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("threadRootEventId", &R::thread_root_event_id),
      field("topic", &R::topic),
  };
};
extern template struct Record<app::commands::timeline_contract::ThreadTopicRequest>;

template <>
struct Codec<app::commands::timeline_contract::EventSourceRequest>
    : Record<app::commands::timeline_contract::EventSourceRequest> {
  using R = app::commands::timeline_contract::EventSourceRequest;
  static constexpr std::string_view name = "EventSourceRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("eventId", &R::event_id),
      field("mergedEventIds", &R::merged_event_ids),
  };
};
extern template struct Record<app::commands::timeline_contract::EventSourceRequest>;

// Declared before the codec of EventSourceResult, whose `mergedEvents` is a list of these records.
template <>
struct Codec<matrix_core::client::EventSourceRecord>
    : Record<matrix_core::client::EventSourceRecord> {
  using R = matrix_core::client::EventSourceRecord;
  static constexpr std::string_view name = "EventSourceRecord";
  static constexpr auto fields = Fields{
      field("event", &R::event),
      field("replaceEvents", &R::replace_events),
  };
};
extern template struct Record<matrix_core::client::EventSourceRecord>;

template <>
struct Codec<app::commands::timeline_contract::EventSourceResult>
    : Record<app::commands::timeline_contract::EventSourceResult> {
  using R = app::commands::timeline_contract::EventSourceResult;
  static constexpr std::string_view name = "EventSourceResult";
  // The first two keys match those of EventSourceRecord, so the front end can treat the main event
  // and each merged one with the same code.
  static constexpr auto fields = Fields{
      field("event", &R::event),
      field("replaceEvents", &R::replace_events),
      field("mergedEvents", &R::merged_events),
  };
};
// As with the other records, this only announces the instantiation; one translation unit has to
// define it, or the link fails where its non-inline members are used.
extern template struct Record<app::commands::timeline_contract::EventSourceResult>;

}  // namespace base::json

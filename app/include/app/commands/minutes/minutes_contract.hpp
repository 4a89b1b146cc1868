/*
 * Each command here is a constant that ties a name string to a C++ request type and a result type.
 * The request structs are plain data, and the Codec specializations at the end map their members
 * to the camelCase keys of the JSON. Two visitor templates walk the command constants and the
 * event payload types, so code that needs the whole set can take it from one place. A new command
 * therefore needs a constant and a visitor line, plus a struct and a codec unless it reuses an
 * existing request.
 */
#pragma once
// The typed contract of the Minutes meetings: the list, one meeting's lifecycle (create, stop,
// abandon, delete), its detail, share link, insight, context and regenerated artifacts. Each
// answers the record the Minutes service's answer is read into. It also lists the events Minutes
// emits for the contract module.

#include <cstdint>
#include <optional>
#include <string>

#include "app/commands/minutes/minutes_actions_contract.hpp"
#include "app/commands/minutes/minutes_export_contract.hpp"
#include "app/commands/minutes/minutes_pen_contract.hpp"
#include "app/commands/minutes/minutes_recorder_sync_contract.hpp"
#include "app/commands/minutes/minutes_recording_contract.hpp"
#include "app/commands/minutes/minutes_session_contract.hpp"
#include "app/commands/minutes/minutes_upload_contract.hpp"
#include "app/events/event_payload.hpp"
#include "app/events/events.hpp"
#include "app/ipc/typed_command.hpp"
#include "minutes/coordinator/meeting_app_watcher.hpp"
#include "minutes/upload/offline_upload_session.hpp"
#include "base/json/codec.hpp"
#include "minutes/records/minutes_meetings.hpp"
#include "minutes/records/minutes_results.hpp"
#include "minutes/records/minutes_share_export.hpp"

namespace app::commands::minutes_contract {

// The list's filters, each left out for none.
struct ListMeetingsRequest {
  std::optional<std::string> cursor;
  std::optional<std::string> keyword;
  std::optional<std::string> status;
  // Both bounds are plain strings, so the type itself rejects neither a malformed bound nor a
  // start that lies after the end.
  std::optional<std::string> created_from;
  std::optional<std::string> created_to;
};
// `command_id`, when the page gives one, is the creation's own and goes again with each retry of
// it: the retry names the same meeting, so the service makes it once.
struct CreateMeetingRequest {
  std::optional<std::string> title;
  std::optional<std::string> command_id;
};
// Shared by the detail, share link and insight commands, which name a meeting without a revision.
// A field added here changes the input of all three.
struct MeetingIdRequest {
  std::string meeting_id;
};
// A change of the meeting at the revision the caller holds.
// A user's action on one meeting. `command_id`, when the page gives one, is the action's own and
// goes again with each retry of it, so that the service carries the action out once; without it
// every call makes a fresh one.
struct MeetingRevisionRequest {
  std::string meeting_id;
  // The 0 is what a request built in C++ holds until a revision is set. The type cannot tell it
  // from a revision given as 0.
  std::uint64_t revision = 0;
  std::optional<std::string> command_id;
};
// Stop does not reuse MeetingRevisionRequest because it also carries a stream and an artifact
// sequence. The two are separate optionals, so the type admits one without the other.
struct StopMeetingRequest {
  std::string meeting_id;
  std::uint64_t revision = 0;
  std::optional<std::string> stream_id;
  // Optional, so that no sequence stays distinct from sequence 0, a difference the plain
  // `revision` above cannot express.
  std::optional<std::uint64_t> artifact_sequence;
  std::optional<std::string> command_id;
};
struct UpdateMeetingContextRequest {
  std::string meeting_id;
  std::uint64_t revision = 0;
  // An absent text and an empty one are different values: an optional holding "" has a value,
  // while an unset one has none. Code that applies the change must test for presence, not for
  // emptiness.
  std::optional<std::string> title;
  std::optional<std::string> background;
};
struct RegenerateViewpointTreeRequest {
  std::string meeting_id;
  // Two counters of the same type stand side by side, one for the meeting and one for the
  // artifact. Swapping them in a positional initializer still compiles: {"m1", 7, 2} means
  // revision 7 and artifact version 2.
  std::uint64_t revision = 0;
  std::uint64_t artifact_version = 0;
};
// `artifact` is "minutes" or "chapters".
struct RegenerateArtifactRequest {
  std::string meeting_id;
  // A plain string, so the type does not hold it to the two values named above. The viewpoint tree
  // is not one of them, as it has a command and a request of its own.
  std::string artifact;
  std::uint64_t revision = 0;
  std::uint64_t artifact_version = 0;
};

namespace r = minutes::records;

// Being inline constexpr, these constants can be defined in a header that many source files
// include. The string is the command's name at run time and is independent of the constant's name,
// so renaming the constant does not rename the command.
inline constexpr ipc::TypedCommand<ListMeetingsRequest, r::MeetingsData> kListMeetings{
    "minutes_list_meetings"};
inline constexpr ipc::TypedCommand<CreateMeetingRequest, r::MinutesMeetingSummary> kCreateMeeting{
    "minutes_create_meeting"};
inline constexpr ipc::TypedCommand<StopMeetingRequest, r::MinutesMeetingSummary> kStopMeeting{
    "minutes_stop_meeting"};
// Abandon and delete answer void, so a success brings back no summary and no new revision, unlike
// create, stop and the context update.
inline constexpr ipc::TypedCommand<MeetingRevisionRequest, void> kAbandonMeeting{
    "minutes_abandon_meeting"};
inline constexpr ipc::TypedCommand<MeetingRevisionRequest, void> kDeleteMeeting{
    "minutes_delete_meeting"};
inline constexpr ipc::TypedCommand<MeetingIdRequest, r::MinutesMeetingDetail> kGetMeetingDetail{
    "minutes_get_meeting_detail"};
inline constexpr ipc::TypedCommand<MeetingIdRequest, r::MinutesMeetingShare> kShareMeetingSummary{
    "minutes_share_meeting_summary"};
inline constexpr ipc::TypedCommand<MeetingIdRequest, r::MinutesMeetingInsight>
    kGenerateMeetingInsight{"minutes_generate_meeting_insight"};
// Answers the meeting as changed.
inline constexpr ipc::TypedCommand<UpdateMeetingContextRequest, r::MinutesMeetingSummary>
    kUpdateMeetingContext{"minutes_update_meeting_context"};
// Both regenerate commands answer the same record, so a caller can treat their results alike
// although the requests differ.
inline constexpr ipc::TypedCommand<RegenerateArtifactRequest, r::MinutesArtifactRegenerateResult>
    kRegenerateArtifact{"minutes_regenerate_artifact"};
inline constexpr ipc::TypedCommand<RegenerateViewpointTreeRequest,
                                   r::MinutesArtifactRegenerateResult>
    kRegenerateViewpointTree{"minutes_regenerate_viewpoint_tree"};

// Calls `visit` with each command of the meetings' lifecycle.
template <class Visit>
void for_each_meeting_command(Visit&& visit) {
  // The constants have different types, so `visit` must accept them all, as a lambda with an auto
  // parameter does. It is called as an lvalue and never forwarded, so one visitor object receives
  // every call and can keep state between them. A command declared above but missing from this
  // list still compiles, and users of the visitor then do not see it. The pen, export and recorder
  // sync commands are not visited here, since their contracts have visitors of their own.
  visit(kListMeetings);
  visit(kCreateMeeting);
  visit(kStopMeeting);
  visit(kAbandonMeeting);
  visit(kDeleteMeeting);
  visit(kGetMeetingDetail);
  visit(kShareMeetingSummary);
  visit(kGenerateMeetingInsight);
  visit(kUpdateMeetingContext);
  visit(kRegenerateArtifact);
  visit(kRegenerateViewpointTree);
}

// Calls `visit` with the events::EventPayload of each event of Minutes that carries a record.
template <class Visit>
void for_each_event_payload(Visit&& visit) {
  // The exit and close requests are listed with a void payload type, as no record goes with them.
  visit(events::EventPayload<void>{events::kMinutesExitRequested});
  visit(events::EventPayload<void>{events::kMinutesCloseRequested});
  // This record is defined by the recording contract, whereas the payloads below are the types of
  // the Minutes domain code itself. Changing one of those types therefore also changes what its
  // event is declared to carry.
  visit(events::EventPayload<minutes_recording_contract::ReminderSettingsChanged>{
      events::kMinutesAppReminderSettingsChanged});
  visit(events::EventPayload<minutes::app_watcher::MeetingAppActivity>{events::kMinutesAppActivity});
  visit(events::EventPayload<minutes::upload::AudioUploadProgress>{events::kMinutesAudioUploadProgress});
  visit(events::EventPayload<minutes::recorder_sync::RecorderSyncPhase>{events::kMinutesRecorderSyncPhase});
  visit(events::EventPayload<minutes::recorder_sync::FileProgress>{events::kMinutesRecorderSyncProgress});
  visit(events::EventPayload<minutes::upload::RecorderSyncUploadProgress>{
      events::kMinutesRecorderSyncUploadProgress});
}

}  // namespace app::commands::minutes_contract

namespace base::json {

// The codecs stand outside the application's namespace because a template can be specialized only
// in a namespace that encloses its primary template.
template <>
struct Codec<app::commands::minutes_contract::ListMeetingsRequest>
    : Record<app::commands::minutes_contract::ListMeetingsRequest> {
  using R = app::commands::minutes_contract::ListMeetingsRequest;
  // The codec's name is a string of its own and differs from the C++ type's name, here by the
  // added "Minutes". Renaming the struct leaves it unchanged.
  static constexpr std::string_view name = "ListMinutesMeetingsRequest";
  // Each entry pairs a JSON key with a pointer to a member, as "createdFrom" with `created_from`.
  // Renaming the member breaks the build here while the key stays the same. A member added to the
  // struct without an entry compiles, but the codec's list does not know it.
  static constexpr auto fields =
      Fields{field("cursor", &R::cursor),           field("keyword", &R::keyword),
             field("status", &R::status),           field("createdFrom", &R::created_from),
             field("createdTo", &R::created_to)};
};
// Declares that the instantiation is made elsewhere, which spares each including file from
// compiling it. One source file must hold the matching definition without `extern`, or uses of its
// non-inline members fail to link.
extern template struct Record<app::commands::minutes_contract::ListMeetingsRequest>;

template <>
struct Codec<app::commands::minutes_contract::CreateMeetingRequest>
    : Record<app::commands::minutes_contract::CreateMeetingRequest> {
  using R = app::commands::minutes_contract::CreateMeetingRequest;
  static constexpr std::string_view name = "CreateMinutesMeetingRequest";
  static constexpr auto fields = Fields{field("title", &R::title), field("commandId", &R::command_id)};
};
extern template struct Record<app::commands::minutes_contract::CreateMeetingRequest>;

template <>
struct Codec<app::commands::minutes_contract::MeetingIdRequest>
    : Record<app::commands::minutes_contract::MeetingIdRequest> {
  using R = app::commands::minutes_contract::MeetingIdRequest;
  static constexpr std::string_view name = "MinutesMeetingIdRequest";
  static constexpr auto fields = Fields{field("meetingId", &R::meeting_id)};
};
extern template struct Record<app::commands::minutes_contract::MeetingIdRequest>;

template <>
struct Codec<app::commands::minutes_contract::MeetingRevisionRequest>
    : Record<app::commands::minutes_contract::MeetingRevisionRequest> {
  using R = app::commands::minutes_contract::MeetingRevisionRequest;
  static constexpr std::string_view name = "MinutesMeetingRevisionRequest";
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id), field("revision", &R::revision),
             field("commandId", &R::command_id)};
};
extern template struct Record<app::commands::minutes_contract::MeetingRevisionRequest>;

template <>
struct Codec<app::commands::minutes_contract::StopMeetingRequest>
    : Record<app::commands::minutes_contract::StopMeetingRequest> {
  using R = app::commands::minutes_contract::StopMeetingRequest;
  static constexpr std::string_view name = "StopMinutesMeetingRequest";
  // The list does not mark which keys are optional. That is stated only by the std::optional
  // members of the struct.
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id), field("revision", &R::revision),
             field("streamId", &R::stream_id), field("artifactSequence", &R::artifact_sequence),
             field("commandId", &R::command_id)};
};
extern template struct Record<app::commands::minutes_contract::StopMeetingRequest>;

template <>
struct Codec<app::commands::minutes_contract::UpdateMeetingContextRequest>
    : Record<app::commands::minutes_contract::UpdateMeetingContextRequest> {
  using R = app::commands::minutes_contract::UpdateMeetingContextRequest;
  static constexpr std::string_view name = "UpdateMinutesMeetingContextRequest";
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id), field("revision", &R::revision),
             field("title", &R::title), field("background", &R::background)};
};
extern template struct Record<app::commands::minutes_contract::UpdateMeetingContextRequest>;

template <>
struct Codec<app::commands::minutes_contract::RegenerateViewpointTreeRequest>
    : Record<app::commands::minutes_contract::RegenerateViewpointTreeRequest> {
  using R = app::commands::minutes_contract::RegenerateViewpointTreeRequest;
  static constexpr std::string_view name = "RegenerateMinutesViewpointTreeRequest";
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id), field("revision", &R::revision),
             field("artifactVersion", &R::artifact_version)};
};
extern template struct Record<app::commands::minutes_contract::RegenerateViewpointTreeRequest>;

template <>
struct Codec<app::commands::minutes_contract::RegenerateArtifactRequest>
    : Record<app::commands::minutes_contract::RegenerateArtifactRequest> {
  using R = app::commands::minutes_contract::RegenerateArtifactRequest;
  static constexpr std::string_view name = "RegenerateMinutesArtifactRequest";
  // Compared with the viewpoint tree's codec, the one extra key is "artifact", which selects what
  // to regenerate.
  static constexpr auto fields =
      Fields{field("meetingId", &R::meeting_id), field("artifact", &R::artifact),
             field("revision", &R::revision), field("artifactVersion", &R::artifact_version)};
};
extern template struct Record<app::commands::minutes_contract::RegenerateArtifactRequest>;

}  // namespace base::json

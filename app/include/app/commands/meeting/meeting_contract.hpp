/*
 * Pairs each Meeting command's wire name with a request type and an answer type, at compile time
 * and without any handler code. The request structs hold the arguments, and the Codec
 * specializations in base::json tie their members to JSON keys. The two for_each templates hand
 * the commands and the event payload to a caller's visitor, so code can walk the family without
 * naming its members. A new command with its own arguments therefore needs four matching
 * additions: struct, TypedCommand constant, visit line and codec.
 */
#pragma once
// The typed contract of the Meeting windows: the meeting window itself, the pickers that choose
// invitees for a meeting being created or running, the invitation message sent to a room, and
// the small window that lists the invitations received; the meeting origin in force, and the
// meeting service's minutes and records of the user's meetings.

#include <optional>
#include <string>
#include <vector>

#include "app/commands/meeting/meeting_config_commands.hpp"
#include "app/events/event_payload.hpp"
#include "app/events/events.hpp"
#include "app/ipc/typed_command.hpp"
#include "app/ipc_codecs/meeting_window_request.hpp"
#include "app/ipc_codecs/requests.hpp"
#include "app/ipc_codecs/window_payloads.hpp"
#include "base/json/codec.hpp"

namespace app::commands::meeting_contract {

// Keyed by the event, not by a call or meeting. MeetingInvitationState::dismiss_event removes only
// the first entry of an event, so a second entry with the same event id would stay listed.
struct DismissInvitationRequest {
  std::string event_id;
};
// No operation id here, unlike ActiveInviteesRequest: this selection belongs to the one pending
// creation. The struct itself puts no limit on the list; the limit of 50 entries and the dropping
// of repeated users are rules of normalize_meeting_invitees.
struct InviteesRequest {
  std::vector<ipc::MeetingInviteeSelection> invitees;
};
// The invitees for the running meeting's invitation operation `operation_id`.
struct ActiveInviteesRequest {
  // MeetingState issues this id in prepare_active_invitation and takes it again in
  // select_active_invitees, which ties a selection to one operation of the running meeting.
  std::string operation_id;
  std::vector<ipc::MeetingInviteeSelection> invitees;
};
// A wrapper with a single member, so the arguments arrive one level deeper than in the flat
// requests: {"request": {...}} rather than {"eventId": ...}. OpenMeetingRequest and
// RoomPickerRequest have the same shape.
struct SendInvitationRequest {
  ipc::SendMeetingInvitationRequest request;
};
struct OpenMeetingRequest {
  ipc::OpenMeetingWindowRequest request;
};
struct RoomPickerRequest {
  ipc::RoomMeetingPickerRequest request;
};
// What the homeserver advertises, if anything.
struct EffectiveConfigRequest {
  // The codec of the nested record comes from meeting_config_commands.hpp, so that include must
  // stay even though this file only names the type.
  std::optional<AdvertisedMeetingConfig> advertised;
};
// Shared by the get, status and retry commands, so a field added here changes the arguments of all
// three.
struct MeetingMinutesRequest {
  std::string meeting_origin;
  std::string meeting_id;
};
// A type of its own because syncing also takes a workspace; adding workspace_id to
// MeetingMinutesRequest would put it on commands that do not use it.
struct SyncMeetingMinutesRequest {
  std::string meeting_origin;
  std::string meeting_id;
  std::string workspace_id;
};
// Only the cursor may be absent; the origin is a plain string and so has no separate "not given"
// state.
struct MeetingRecordsRequest {
  std::string meeting_origin;
  std::optional<std::string> history_cursor;
};

using ipc::NoArgs;
using ipc::TypedCommand;
using Invitations = std::vector<ipc::MeetingInvitation>;

// Both answer the invitations the window lists.
inline constexpr TypedCommand<NoArgs, Invitations> kInvitationWindowReady{
    "meeting_invitation_window_ready"};
inline constexpr TypedCommand<NoArgs, Invitations> kInvitationSnapshot{
    "meeting_invitation_snapshot"};
// Answers whether an invitation of the event was listed.
inline constexpr TypedCommand<DismissInvitationRequest, bool> kDismissInvitation{
    "meeting_invitation_dismiss"};
// Concerns the picker of a meeting being created. The member-invite window of a running meeting
// has a complete command but no cancel command in this family.
inline constexpr TypedCommand<NoArgs, void> kCancelInviteeSelection{
    "cancel_meeting_invitee_selection"};
inline constexpr TypedCommand<InviteesRequest, void> kCompleteInviteeSelection{
    "complete_meeting_invitee_selection"};
inline constexpr TypedCommand<ActiveInviteesRequest, void> kCompleteActiveInviteeSelection{
    "complete_active_meeting_invitee_selection"};
inline constexpr TypedCommand<SendInvitationRequest, void> kSendInvitation{
    "send_meeting_invitation"};
// Answers false when the window was not opened (another meeting operation took over).
inline constexpr TypedCommand<OpenMeetingRequest, bool> kOpenMeetingWindow{"open_meeting_window"};
inline constexpr TypedCommand<RoomPickerRequest, void> kOpenRoomInviteePicker{
    "open_room_meeting_invitee_picker"};
// Request and answer are not the same shape: the advertised record carries "baseUrl", the
// effective one "origin".
inline constexpr TypedCommand<EffectiveConfigRequest, EffectiveMeetingConfig> kEffectiveConfig{
    "matrix_get_effective_meeting_config"};
// The meeting service's own answers, passed on as it gave them.
inline constexpr TypedCommand<MeetingMinutesRequest, base::json::Value> kGetMeetingMinutes{
    "matrix_get_meeting_minutes"};
// The answer is a raw JSON value, so no codec here describes its fields, and a change in the
// service's answer will not show up as a compile error.
inline constexpr TypedCommand<MeetingMinutesRequest, base::json::Value> kGetMeetingMinutesStatus{
    "matrix_get_meeting_minutes_status"};
inline constexpr TypedCommand<MeetingMinutesRequest, base::json::Value> kRetryMeetingMinutes{
    "matrix_retry_meeting_minutes"};
inline constexpr TypedCommand<SyncMeetingMinutesRequest, base::json::Value> kSyncMeetingMinutes{
    "matrix_sync_meeting_minutes"};
inline constexpr TypedCommand<MeetingRecordsRequest, base::json::Value> kGetMeetingRecords{
    "matrix_get_meeting_records"};

// Calls `visit` with the events::EventPayload of each event of the Meeting windows.
template <class Visit>
void for_each_event_payload(Visit&& visit) {
  // The payload type is the same list the two invitation commands answer, so a reader can treat
  // the event as a fresh snapshot. Keep the events:: qualifier: app::commands declares a constant
  // of the same name in another header, which unqualified lookup could find.
  visit(events::EventPayload<Invitations>{events::kMeetingInvitationsUpdated});
}

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  // The list is kept by hand: a command left out still compiles but is never seen by a visitor.
  // The constants differ in type, so `visit` must be generic, and it is called as an lvalue each
  // time rather than forwarded, since it is used repeatedly.
  visit(kInvitationWindowReady);
  visit(kInvitationSnapshot);
  visit(kDismissInvitation);
  visit(kCancelInviteeSelection);
  visit(kCompleteInviteeSelection);
  visit(kCompleteActiveInviteeSelection);
  visit(kSendInvitation);
  visit(kOpenMeetingWindow);
  visit(kOpenRoomInviteePicker);
  visit(kEffectiveConfig);
  visit(kGetMeetingMinutes);
  visit(kGetMeetingMinutesStatus);
  visit(kRetryMeetingMinutes);
  visit(kSyncMeetingMinutes);
  visit(kGetMeetingRecords);
}

}  // namespace app::commands::meeting_contract

namespace base::json {

// A specialization must be declared before anything would instantiate the primary template for
// this type, which is why the codecs sit in the same header as their structs.
template <>
struct Codec<app::commands::meeting_contract::DismissInvitationRequest>
    : Record<app::commands::meeting_contract::DismissInvitationRequest> {
  using R = app::commands::meeting_contract::DismissInvitationRequest;
  // This string is independent of the C++ type name, here DismissInvitationRequest, so renaming
  // the struct does not change it.
  static constexpr std::string_view name = "DismissMeetingInvitationRequest";
  static constexpr auto fields = Fields{field("eventId", &R::event_id)};
};
// Stops including files from instantiating the Record base implicitly. One source file must hold
// the matching explicit instantiation, or linking can fail.
extern template struct Record<app::commands::meeting_contract::DismissInvitationRequest>;

template <>
struct Codec<app::commands::meeting_contract::InviteesRequest>
    : Record<app::commands::meeting_contract::InviteesRequest> {
  using R = app::commands::meeting_contract::InviteesRequest;
  static constexpr std::string_view name = "MeetingInviteesRequest";
  static constexpr auto fields = Fields{field("invitees", &R::invitees)};
};
extern template struct Record<app::commands::meeting_contract::InviteesRequest>;

template <>
struct Codec<app::commands::meeting_contract::ActiveInviteesRequest>
    : Record<app::commands::meeting_contract::ActiveInviteesRequest> {
  using R = app::commands::meeting_contract::ActiveInviteesRequest;
  static constexpr std::string_view name = "ActiveMeetingInviteesRequest";
  // For example, {"operationId": "op-1", "invitees": []} stands for operation_id "op-1" with an
  // empty selection.
  static constexpr auto fields =
      Fields{field("operationId", &R::operation_id), field("invitees", &R::invitees)};
};
extern template struct Record<app::commands::meeting_contract::ActiveInviteesRequest>;

template <>
struct Codec<app::commands::meeting_contract::SendInvitationRequest>
    : Record<app::commands::meeting_contract::SendInvitationRequest> {
  using R = app::commands::meeting_contract::SendInvitationRequest;
  // Ends in Args because the inner C++ type is already called SendMeetingInvitationRequest; the
  // two names denote different levels of the same message.
  static constexpr std::string_view name = "SendMeetingInvitationArgs";
  static constexpr auto fields = Fields{field("request", &R::request)};
};
extern template struct Record<app::commands::meeting_contract::SendInvitationRequest>;

template <>
struct Codec<app::commands::meeting_contract::OpenMeetingRequest>
    : Record<app::commands::meeting_contract::OpenMeetingRequest> {
  using R = app::commands::meeting_contract::OpenMeetingRequest;
  static constexpr std::string_view name = "OpenMeetingWindowArgs";
  static constexpr auto fields = Fields{field("request", &R::request)};
};
extern template struct Record<app::commands::meeting_contract::OpenMeetingRequest>;

template <>
struct Codec<app::commands::meeting_contract::RoomPickerRequest>
    : Record<app::commands::meeting_contract::RoomPickerRequest> {
  using R = app::commands::meeting_contract::RoomPickerRequest;
  static constexpr std::string_view name = "RoomMeetingPickerArgs";
  static constexpr auto fields = Fields{field("request", &R::request)};
};
extern template struct Record<app::commands::meeting_contract::RoomPickerRequest>;

template <>
struct Codec<app::commands::meeting_contract::EffectiveConfigRequest>
    : Record<app::commands::meeting_contract::EffectiveConfigRequest> {
  using R = app::commands::meeting_contract::EffectiveConfigRequest;
  static constexpr std::string_view name = "EffectiveMeetingConfigRequest";
  static constexpr auto fields = Fields{field("advertised", &R::advertised)};
};
extern template struct Record<app::commands::meeting_contract::EffectiveConfigRequest>;

template <>
struct Codec<app::commands::meeting_contract::MeetingMinutesRequest>
    : Record<app::commands::meeting_contract::MeetingMinutesRequest> {
  using R = app::commands::meeting_contract::MeetingMinutesRequest;
  static constexpr std::string_view name = "MeetingServiceMinutesRequest";
  static constexpr auto fields =
      Fields{field("meetingOrigin", &R::meeting_origin), field("meetingId", &R::meeting_id)};
};
extern template struct Record<app::commands::meeting_contract::MeetingMinutesRequest>;

template <>
struct Codec<app::commands::meeting_contract::SyncMeetingMinutesRequest>
    : Record<app::commands::meeting_contract::SyncMeetingMinutesRequest> {
  using R = app::commands::meeting_contract::SyncMeetingMinutesRequest;
  static constexpr std::string_view name = "SyncMeetingServiceMinutesRequest";
  static constexpr auto fields =
      Fields{field("meetingOrigin", &R::meeting_origin), field("meetingId", &R::meeting_id),
             field("workspaceId", &R::workspace_id)};
};
extern template struct Record<app::commands::meeting_contract::SyncMeetingMinutesRequest>;

template <>
struct Codec<app::commands::meeting_contract::MeetingRecordsRequest>
    : Record<app::commands::meeting_contract::MeetingRecordsRequest> {
  using R = app::commands::meeting_contract::MeetingRecordsRequest;
  static constexpr std::string_view name = "MeetingServiceRecordsRequest";
  // The member pointer carries the optional type, so the codec needs no separate mark that
  // "historyCursor" may be absent.
  static constexpr auto fields =
      Fields{field("meetingOrigin", &R::meeting_origin), field("historyCursor", &R::history_cursor)};
};
extern template struct Record<app::commands::meeting_contract::MeetingRecordsRequest>;

}  // namespace base::json

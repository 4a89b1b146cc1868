/*
 * Instantiates the JSON codecs for opening a meeting window, sending invitations and picking a
 * room's meeting. The window request as a whole is a TaggedEnum, while shapes such as
 * OpenMeetingJoin have a Record codec of their own.
 */
#include "app/ipc_codecs/meeting_window_request.hpp"

// The codecs declared in meeting_window_request.hpp, generated once, here.
template struct base::json::UnitEnum<app::ipc::MeetingCreationSource>;
template struct base::json::Record<app::ipc::OpenMeetingHome>;
template struct base::json::Record<app::ipc::OpenMeetingMyMeetings>;
template struct base::json::Record<app::ipc::OpenMeetingJoinHome>;
template struct base::json::Record<app::ipc::OpenMeetingCreate>;
template struct base::json::Record<app::ipc::OpenMeetingJoin>;
template struct base::json::TaggedEnum<app::ipc::OpenMeetingWindowRequest>;
template struct base::json::Record<app::ipc::SendMeetingInvitationRequest>;
template struct base::json::Record<app::ipc::RoomMeetingPickerRequest>;

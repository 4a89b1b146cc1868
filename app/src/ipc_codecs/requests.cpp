/*
 * Instantiates the JSON codecs for several unrelated requests: room schedule actions, avatar
 * upload, meeting invitees and tool call details.
 */
#include "app/ipc_codecs/requests.hpp"

// The codecs declared in requests.hpp, generated once, here.
template struct base::json::Record<app::ipc::RoomScheduleActionRequest>;
template struct base::json::Record<app::ipc::RoomScheduleResourceRequest>;
template struct base::json::Record<app::ipc::RoomScheduleConfirmProposalRequest>;
template struct base::json::Record<app::ipc::AvatarUploadDto>;
template struct base::json::Record<app::ipc::MeetingInviteeSelection>;
template struct base::json::Record<app::ipc::ToolCallDetailPayload>;

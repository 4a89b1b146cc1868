#pragma once
// The typed contract of the room schedule commands: each takes its request under the "request"
// key (its request id, its room and what it asks for) and answers the schedule service's record
// as the core reads it: a page of proposals, schedules, calendar items or occurrences, one
// schedule, proposal or the capabilities. The cancellation of a running request takes its id
// and answers whether a running request heard it.

#include <string>

#include "app/ipc/ts_types.hpp"
#include "app/ipc/typed_command.hpp"
#include "app/ipc_codecs/requests.hpp"
#include "app/ipc_codecs/schedule_requests.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/dto/schedule_calendar.hpp"
#include "matrix_core/room_schedule/capabilities.hpp"
#include "matrix_core/room_schedule/paging.hpp"
#include "matrix_core/room_schedule/proposal.hpp"
#include "matrix_core/room_schedule/schedule.hpp"

namespace app::commands::room_schedule_contract {

// The argument object of a command that sends one request to the schedule service.
template <class Request>
struct ScheduleCall {
  Request request;
};
struct RequestCancel {
  std::string request_id;
};

namespace mc = matrix_core;
using ListProposals = ScheduleCall<ipc::RoomScheduleIntentListRequest>;
using ListSchedules = ScheduleCall<ipc::RoomScheduleRoomRequest<mc::ScheduleListQuery>>;
using ListCalendar = ScheduleCall<ipc::RoomScheduleRoomRequest<mc::CalendarQuery>>;
using ListOccurrences = ScheduleCall<ipc::RoomScheduleRoomRequest<mc::OccurrenceQuery>>;
using OneResource = ScheduleCall<ipc::RoomScheduleResourceRequest>;
using ProposalDecision = ScheduleCall<ipc::RoomScheduleConfirmProposalRequest>;
using LifecycleAction = ScheduleCall<ipc::RoomScheduleActionRequest>;

inline constexpr ipc::TypedCommand<ListProposals, mc::Page<mc::ScheduleProposalDto>>
    kListProposals{"room_schedule_proposals"};
inline constexpr ipc::TypedCommand<ListSchedules, mc::Page<mc::ScheduleDto>> kListSchedules{
    "room_schedule_list"};
inline constexpr ipc::TypedCommand<ListCalendar, mc::Page<mc::CalendarItemDto>> kCalendar{
    "room_schedule_calendar"};
inline constexpr ipc::TypedCommand<ListOccurrences, mc::Page<mc::OccurrenceHistoryItemDto>>
    kOccurrences{"room_schedule_occurrences"};
inline constexpr ipc::TypedCommand<OneResource, mc::ScheduleDto> kGetSchedule{
    "room_schedule_get"};
// `resourceId` must be there; which text it holds does not matter.
inline constexpr ipc::TypedCommand<OneResource, mc::ScheduleCapabilitiesDto> kCapabilities{
    "room_schedule_capabilities"};
inline constexpr ipc::TypedCommand<OneResource, mc::ScheduleProposalDto> kGetProposal{
    "room_schedule_proposal"};
inline constexpr ipc::TypedCommand<ProposalDecision, mc::ScheduleProposalDto> kDismissProposal{
    "room_schedule_dismiss_proposal"};
inline constexpr ipc::TypedCommand<ProposalDecision, mc::ScheduleDto> kConfirmProposal{
    "room_schedule_confirm_proposal"};
inline constexpr ipc::TypedCommand<LifecycleAction, mc::ScheduleDto> kPause{
    "room_schedule_pause"};
inline constexpr ipc::TypedCommand<LifecycleAction, mc::ScheduleDto> kResume{
    "room_schedule_resume"};
inline constexpr ipc::TypedCommand<LifecycleAction, mc::ScheduleDto> kCancel{
    "room_schedule_cancel"};
inline constexpr ipc::TypedCommand<RequestCancel, bool> kCancelRequest{
    "room_schedule_request_cancel"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kListProposals);
  visit(kListSchedules);
  visit(kCalendar);
  visit(kOccurrences);
  visit(kGetSchedule);
  visit(kCapabilities);
  visit(kGetProposal);
  visit(kDismissProposal);
  visit(kConfirmProposal);
  visit(kPause);
  visit(kResume);
  visit(kCancel);
  visit(kCancelRequest);
}

}  // namespace app::commands::room_schedule_contract

namespace app::ipc {

// The pages and room requests share one codec name; each instance is named after its item.
template <class Item>
struct TsRecordName<matrix_core::Page<Item>> {
  static std::string name() { return std::string(base::json::Codec<Item>::name) + "Page"; }
};
template <class Input>
struct TsRecordName<RoomScheduleRoomRequest<Input>> {
  static std::string name() {
    return std::string(base::json::Codec<Input>::name) + "RoomRequest";
  }
};

}  // namespace app::ipc

namespace base::json {

template <class Request>
struct Codec<app::commands::room_schedule_contract::ScheduleCall<Request>>
    : Record<app::commands::room_schedule_contract::ScheduleCall<Request>> {
  using R = app::commands::room_schedule_contract::ScheduleCall<Request>;
  static constexpr std::string_view name = "RoomScheduleCall";
  static constexpr auto fields = Fields{field("request", &R::request)};
};

template <>
struct Codec<app::commands::room_schedule_contract::RequestCancel>
    : Record<app::commands::room_schedule_contract::RequestCancel> {
  using R = app::commands::room_schedule_contract::RequestCancel;
  static constexpr std::string_view name = "RoomScheduleRequestCancel";
  static constexpr auto fields = Fields{field("requestId", &R::request_id)};
};
extern template struct Record<app::commands::room_schedule_contract::RequestCancel>;

}  // namespace base::json

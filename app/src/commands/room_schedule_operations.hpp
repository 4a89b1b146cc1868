#pragma once
// The room schedule commands that run one service operation, each as a function that reads the
// command's "request" argument and describes the operation and how its answer is taken in.
// Defined in room_schedule_operations.cpp, the one file that generates the argument and answer
// codecs; room_schedule_commands.cpp runs them all through one tracked request.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "app/ipc/command_table.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/room_schedule_service/service.hpp"

namespace app::commands {

// An operation's answer read as the command's record (so that a malformed answer fails as that
// record's read does), then written back as the command's JSON text.
using ScheduleAnswerText = matrix_core::CoreResult<std::string> (*)(std::string_view body,
                                                                    std::string_view label);

struct ScheduleCommandOperation {
  std::string request_id;
  std::string room_id;
  matrix_core::ScheduleOperation operation;
  ScheduleAnswerText answer_text = nullptr;
};

// The operation a call asks for, or the call's failure answer (an unreadable "request").
using ScheduleCommandRead = std::expected<ScheduleCommandOperation, std::string>;
using DescribeScheduleCommand = ScheduleCommandRead (*)(const ipc::Call& call);

ScheduleCommandRead describe_room_schedule_proposals(const ipc::Call& call);
ScheduleCommandRead describe_room_schedule_list(const ipc::Call& call);
ScheduleCommandRead describe_room_schedule_calendar(const ipc::Call& call);
ScheduleCommandRead describe_room_schedule_occurrences(const ipc::Call& call);
ScheduleCommandRead describe_room_schedule_get(const ipc::Call& call);
// `resourceId` must be there; which text it holds does not matter.
ScheduleCommandRead describe_room_schedule_capabilities(const ipc::Call& call);
ScheduleCommandRead describe_room_schedule_proposal(const ipc::Call& call);
ScheduleCommandRead describe_room_schedule_dismiss_proposal(const ipc::Call& call);
template <matrix_core::ScheduleLifecycleAction Action>
ScheduleCommandRead describe_room_schedule_lifecycle(const ipc::Call& call);

extern template ScheduleCommandRead
describe_room_schedule_lifecycle<matrix_core::ScheduleLifecycleAction::Pause>(const ipc::Call&);
extern template ScheduleCommandRead
describe_room_schedule_lifecycle<matrix_core::ScheduleLifecycleAction::Resume>(const ipc::Call&);
extern template ScheduleCommandRead
describe_room_schedule_lifecycle<matrix_core::ScheduleLifecycleAction::Cancel>(const ipc::Call&);

// The two commands that run more than one operation, in room_schedule_confirm.cpp: the
// confirmation of a proposal, and the cancellation of a running request by its id.
base::Task<ipc::Outcome> room_schedule_confirm_proposal(std::shared_ptr<ipc::Call> call);
base::Task<ipc::Outcome> room_schedule_request_cancel(std::shared_ptr<ipc::Call> call);

}  // namespace app::commands

// The bodies of the operation templates of service.hpp and tracked_operations.hpp, for the
// sources that instantiate them for the answer types the schedule service reads.
#pragma once

#include <string>
#include <utility>

#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/room_schedule_service/service.hpp"
#include "matrix_core/room_schedule_service/tracked_operations.hpp"

namespace matrix_core {

// The answer type matters only in the last step; sending and error mapping are the same for each
// T. An error from sending is passed on unchanged and nothing is read.
template <class T>
base::Task<CoreResult<T>> run_schedule_operation(MatrixCore core, std::string room_id,
                                                 ScheduleOperation operation) {
  // Copied before the operation is moved into the send, since reading the answer needs the label
  // afterwards.
  std::string label = operation.label;
  auto sending = send_schedule_operation(std::move(core), std::move(room_id), std::move(operation));
  auto body = co_await std::move(sending);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return read_schedule_answer<T>(*body, label);
}

template <class T>
base::Task<CoreResult<T>> run_tracked_schedule_operation(MatrixCore core, std::string request_id,
                                                         std::string room_id,
                                                         ScheduleOperation operation,
                                                         ScheduleRequestLimits limits) {
  // The call gets a copy of core, because the next statement still asks core for the request
  // registry and the clock. The time limit covers this whole call, including the lookup of the
  // service prefix, not just the HTTP exchange.
  auto call = run_schedule_operation<T>(core, std::move(room_id), std::move(operation));
  auto tracked =
      run_tracked_schedule_request<T>(core.schedule_requests(), core.clock(), std::move(request_id),
                                      limits.request, std::move(call));
  co_return co_await std::move(tracked);
}

}  // namespace matrix_core

#pragma once
// The answer of a message send, shared by the message and the agent reply commands: the local
// echo's item id, or the error object. Every send is recorded in usage
// analytics: its kind and time on success, its error otherwise.

#include <chrono>
#include <string>
#include <string_view>

#include "app/ipc/command_table.hpp"
#include "matrix_core/error/core_error.hpp"

namespace app::commands {

ipc::Reply<std::string> answer_send(ipc::Call& call, std::string_view kind,
                                   std::chrono::steady_clock::time_point since,
                                   matrix_core::CoreResult<std::string> result);

}  // namespace app::commands

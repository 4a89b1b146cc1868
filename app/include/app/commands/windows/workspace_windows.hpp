#pragma once
// The task board and the file explorer of a bridge workspace, each in a window of its own: the
// request is normalised into the page's payload, the payload names the window's label, and a
// second request for the same label pushes its payload into the open page instead of opening
// another window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/windows/window_requests.hpp"
#include "app/ipc/command_table.hpp"
#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "matrix_core/error/core_error.hpp"

namespace app::commands {

// Trims the texts (empty optional ones become absent), drops zero integers and checks the
// workspace id, the workspace name and the provider, in that order: InvalidArgument "workspace
// id is required", "workspace name is required", "invalid bridge provider".
matrix_core::CoreResult<OpenTaskBoardWindowRequest> validate_task_board_request(
    OpenTaskBoardWindowRequest request);
matrix_core::CoreResult<OpenBridgeExplorerWindowRequest> validate_bridge_explorer_request(
    OpenBridgeExplorerWindowRequest request);

// The checks shared by the workspace windows' requests, on trimmed texts, in this order.
matrix_core::CoreResult<void> check_workspace_fields(std::string_view workspace_id,
                                                     std::string_view workspace_name,
                                                     std::string_view bridge_provider);

// A text as one part of a window label: ASCII letters and digits stay, every other byte becomes
// "_" and its two upper-case hex digits. Different texts give different parts, and a part never
// holds "-", so labels joined from parts with "-" name one window each.
std::string label_safe(std::string_view text);
std::string task_board_window_label(const OpenTaskBoardWindowRequest& request);
// `active_account_id` only counts for the "wexel" and "tovra" source types.
std::string bridge_explorer_window_label(const OpenBridgeExplorerWindowRequest& request,
                                         std::string_view active_account_id);
bool explorer_label_needs_account(const OpenBridgeExplorerWindowRequest& request);

void register_workspace_window_commands(ipc::CommandTable& table);

}  // namespace app::commands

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
// "task-board-" / "bridge-explorer-", then the source type (or "hosted"), the source id (or
// "default") and the workspace id, each made label-safe, joined by "-".
std::string task_board_window_label(const std::optional<std::string>& source_type,
                                    const std::optional<std::string>& source_id,
                                    std::string_view workspace_id);
std::string bridge_explorer_window_label(const std::optional<std::string>& source_type,
                                         const std::optional<std::string>& source_id,
                                         std::string_view workspace_id);
// The explorer window of a request: its bridge_explorer_window_label, and for the "wexel" and
// "tovra" source types "-", the provider, "-", `active_account_id`, "-" and the room id, each
// made label-safe, so that each account and room has an explorer of its own.
std::string bridge_explorer_window_label_of(const OpenBridgeExplorerWindowRequest& request,
                                            std::string_view active_account_id);
bool explorer_label_needs_account(const OpenBridgeExplorerWindowRequest& request);

void register_workspace_window_commands(ipc::CommandTable& table);

}  // namespace app::commands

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

#include "app/ipc/command_table.hpp"
#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "matrix_core/error/core_error.hpp"

namespace app::commands {

struct OpenTaskBoardWindowRequest {
  std::string workspace_id;
  std::string workspace_name;
  std::string bridge_provider;
  std::optional<std::string> room_id;
  std::optional<std::string> source_type;
  std::optional<std::string> source_id;
  std::optional<std::string> tunnel_id;
  std::optional<std::string> initial_task_slug;
  std::optional<std::string> initial_status;
  std::optional<std::string> initial_view;
};

struct OpenBridgeExplorerWindowRequest {
  std::string workspace_id;
  std::string workspace_name;
  std::optional<std::string> workspace_path;
  std::string bridge_provider;
  std::optional<std::string> room_id;
  std::optional<std::string> conversation_id;
  std::optional<std::string> source_type;
  std::optional<std::string> source_id;
  std::optional<std::string> tunnel_id;
  std::optional<std::uint64_t> upload_max_bytes;
  std::optional<std::string> initial_file_path;
  std::optional<std::string> initial_path_kind;
  std::optional<std::uint32_t> initial_line;
  bool external_file_path = false;
  bool external_file_path_fallback = false;
  std::optional<std::string> source;
  std::optional<std::string> execution_environment_id;
  std::vector<base::json::Value> environment_candidates;
  bool read_only = false;
  std::optional<bool> download_enabled;
  std::optional<std::string> browser_url;
};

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

// ASCII letters, digits, "_" and "-" stay, everything else becomes "-"; leading and trailing
// "-" go.
std::string label_safe(std::string_view text);
std::string task_board_window_label(const OpenTaskBoardWindowRequest& request);
// `active_account_id` only counts for the "wexel" and "tovra" source types.
std::string bridge_explorer_window_label(const OpenBridgeExplorerWindowRequest& request,
                                         std::string_view active_account_id);
bool explorer_label_needs_account(const OpenBridgeExplorerWindowRequest& request);

void register_workspace_window_commands(ipc::CommandTable& table);

}  // namespace app::commands

namespace base::json {

template <>
struct Codec<app::commands::OpenTaskBoardWindowRequest>
    : Record<app::commands::OpenTaskBoardWindowRequest> {
  using R = app::commands::OpenTaskBoardWindowRequest;
  static constexpr std::string_view name = "OpenTaskBoardWindowRequest";
  static constexpr auto fields = Fields{
      field("workspaceId", &R::workspace_id),
      field("workspaceName", &R::workspace_name),
      field("bridgeProvider", &R::bridge_provider),
      field("roomId", &R::room_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
      field("initialTaskSlug", &R::initial_task_slug),
      field("initialStatus", &R::initial_status),
      field("initialView", &R::initial_view),
  };
};
extern template struct Record<app::commands::OpenTaskBoardWindowRequest>;

template <>
struct Codec<app::commands::OpenBridgeExplorerWindowRequest>
    : Record<app::commands::OpenBridgeExplorerWindowRequest> {
  using R = app::commands::OpenBridgeExplorerWindowRequest;
  static constexpr std::string_view name = "OpenBridgeExplorerWindowRequest";
  static constexpr auto fields = Fields{
      field("workspaceId", &R::workspace_id),
      field("workspaceName", &R::workspace_name),
      field("workspacePath", &R::workspace_path),
      field("bridgeProvider", &R::bridge_provider),
      field("roomId", &R::room_id),
      field("conversationId", &R::conversation_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
      field("uploadMaxBytes", &R::upload_max_bytes),
      field("initialFilePath", &R::initial_file_path),
      field("initialPathKind", &R::initial_path_kind),
      field("initialLine", &R::initial_line),
      field("externalFilePath", &R::external_file_path, defaulted),
      field("externalFilePathFallback", &R::external_file_path_fallback, defaulted),
      field("source", &R::source),
      field("executionEnvironmentId", &R::execution_environment_id),
      field("environmentCandidates", &R::environment_candidates, defaulted),
      field("readOnly", &R::read_only, defaulted),
      field("downloadEnabled", &R::download_enabled),
      field("browserUrl", &R::browser_url),
  };
};
extern template struct Record<app::commands::OpenBridgeExplorerWindowRequest>;

}  // namespace base::json

#pragma once
// The typed contract of the bridge explorer's commands: each command's request record (its
// argument keys in the order of the contract) and result type. The commands register with these,
// and the front end's contract module is written from them.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "base/json/enums.hpp"
#include "base/json/value.hpp"
#include "matrix_core/bridge_workspace/explorer_answers.hpp"
#include "matrix_core/platform_api/direct_file_settings.hpp"

namespace app::commands::bridge_explorer_contract {

// The arguments of the explorer commands: the provider and workspace id, the command's own keys,
// then the request context, in the order of the contract.
struct PathRequest {
  std::string provider;
  std::string workspace_id;
  std::string path;
  std::optional<std::string> room_id, conversation_id, source_type, source_id, tunnel_id, source,
      execution_environment_id;
};
struct SearchRequest {
  std::string provider;
  std::string workspace_id;
  std::string keyword;
  std::optional<std::string> room_id, conversation_id, source_type, source_id, tunnel_id, source,
      execution_environment_id;
};
struct GitStatusRequest {
  std::string provider;
  std::string workspace_id;
  std::string path;
  std::optional<std::string> refresh_token;
  std::optional<std::string> room_id, conversation_id, source_type, source_id, tunnel_id, source,
      execution_environment_id;
};
struct SettingsRequest {
  std::string provider;
  std::string workspace_id;
  std::optional<std::string> room_id, conversation_id, source_type, source_id, tunnel_id, source,
      execution_environment_id;
};
struct WriteContentRequest {
  std::string provider;
  std::string workspace_id;
  std::string path;
  std::string content;
  std::string expected_revision;
  std::optional<std::string> room_id, conversation_id, source_type, source_id, tunnel_id, source,
      execution_environment_id;
};

// The upload to give up, by the id its upload command was given.
struct CancelUploadRequest {
  std::string upload_id;
};
// The chosen local files to let go of, by the ids their description gave them.
struct ReleaseLocalFilesRequest {
  std::vector<std::string> selection_ids;
};

// The explorer's settings: the platform's for a platform workspace, else the bridge's answer as
// the bridge gives it.
using ExplorerSettings =
    std::variant<matrix_core::platform_api::DirectFileSettings, base::json::Value>;

namespace bw = matrix_core::bridge_workspace;
inline constexpr ipc::TypedCommand<PathRequest, bw::BridgeExplorerListing> kListFiles{
    "bridge_explorer_list_files"};
inline constexpr ipc::TypedCommand<SearchRequest, bw::BridgeExplorerListing> kSearchFiles{
    "bridge_explorer_search_files"};
inline constexpr ipc::TypedCommand<PathRequest, bw::BridgeExplorerMetadata> kGetMetadata{
    "bridge_explorer_get_metadata"};
inline constexpr ipc::TypedCommand<PathRequest, bw::BridgeExplorerMetadata>
    kGetExternalFileMetadata{"bridge_explorer_get_external_file_metadata"};
inline constexpr ipc::TypedCommand<PathRequest, std::string> kGetContent{
    "bridge_explorer_get_content"};
inline constexpr ipc::TypedCommand<PathRequest, std::string> kGetExternalFileContent{
    "bridge_explorer_get_external_file_content"};
inline constexpr ipc::TypedCommand<GitStatusRequest, bw::BridgeExplorerGitStatus> kGetGitStatus{
    "bridge_explorer_get_git_status"};
inline constexpr ipc::TypedCommand<WriteContentRequest, bw::BridgeExplorerWriteContent>
    kWriteContent{"bridge_explorer_write_content"};
inline constexpr ipc::TypedCommand<SettingsRequest, ExplorerSettings> kGetSettings{
    "bridge_explorer_get_settings"};
inline constexpr ipc::TypedCommand<CancelUploadRequest, void> kCancelUpload{
    "bridge_explorer_cancel_upload"};
inline constexpr ipc::TypedCommand<ReleaseLocalFilesRequest, void> kReleaseLocalFiles{
    "bridge_explorer_release_local_files"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kCancelUpload);
  visit(kGetContent);
  visit(kGetExternalFileContent);
  visit(kGetExternalFileMetadata);
  visit(kGetGitStatus);
  visit(kGetMetadata);
  visit(kGetSettings);
  visit(kListFiles);
  visit(kReleaseLocalFiles);
  visit(kSearchFiles);
  visit(kWriteContent);
}

}  // namespace app::commands::bridge_explorer_contract

namespace base::json {

template <>
struct Codec<app::commands::bridge_explorer_contract::PathRequest>
    : Record<app::commands::bridge_explorer_contract::PathRequest> {
  using R = app::commands::bridge_explorer_contract::PathRequest;
  static constexpr std::string_view name = "ExplorerPathRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("path", &R::path),
      field("roomId", &R::room_id),
      field("conversationId", &R::conversation_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
      field("source", &R::source),
      field("executionEnvironmentId", &R::execution_environment_id),
  };
};
extern template struct Record<app::commands::bridge_explorer_contract::PathRequest>;

template <>
struct Codec<app::commands::bridge_explorer_contract::SearchRequest>
    : Record<app::commands::bridge_explorer_contract::SearchRequest> {
  using R = app::commands::bridge_explorer_contract::SearchRequest;
  static constexpr std::string_view name = "ExplorerSearchRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("keyword", &R::keyword),
      field("roomId", &R::room_id),
      field("conversationId", &R::conversation_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
      field("source", &R::source),
      field("executionEnvironmentId", &R::execution_environment_id),
  };
};
extern template struct Record<app::commands::bridge_explorer_contract::SearchRequest>;

template <>
struct Codec<app::commands::bridge_explorer_contract::GitStatusRequest>
    : Record<app::commands::bridge_explorer_contract::GitStatusRequest> {
  using R = app::commands::bridge_explorer_contract::GitStatusRequest;
  static constexpr std::string_view name = "ExplorerGitStatusRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("path", &R::path),
      field("refreshToken", &R::refresh_token),
      field("roomId", &R::room_id),
      field("conversationId", &R::conversation_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
      field("source", &R::source),
      field("executionEnvironmentId", &R::execution_environment_id),
  };
};
extern template struct Record<app::commands::bridge_explorer_contract::GitStatusRequest>;

template <>
struct Codec<app::commands::bridge_explorer_contract::SettingsRequest>
    : Record<app::commands::bridge_explorer_contract::SettingsRequest> {
  using R = app::commands::bridge_explorer_contract::SettingsRequest;
  static constexpr std::string_view name = "ExplorerSettingsRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("roomId", &R::room_id),
      field("conversationId", &R::conversation_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
      field("source", &R::source),
      field("executionEnvironmentId", &R::execution_environment_id),
  };
};
extern template struct Record<app::commands::bridge_explorer_contract::SettingsRequest>;

template <>
struct Codec<app::commands::bridge_explorer_contract::WriteContentRequest>
    : Record<app::commands::bridge_explorer_contract::WriteContentRequest> {
  using R = app::commands::bridge_explorer_contract::WriteContentRequest;
  static constexpr std::string_view name = "ExplorerWriteContentRequest";
  static constexpr auto fields = Fields{
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("path", &R::path),
      field("content", &R::content),
      field("expectedRevision", &R::expected_revision),
      field("roomId", &R::room_id),
      field("conversationId", &R::conversation_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
      field("source", &R::source),
      field("executionEnvironmentId", &R::execution_environment_id),
  };
};
extern template struct Record<app::commands::bridge_explorer_contract::WriteContentRequest>;

template <>
struct Codec<app::commands::bridge_explorer_contract::CancelUploadRequest>
    : Record<app::commands::bridge_explorer_contract::CancelUploadRequest> {
  using R = app::commands::bridge_explorer_contract::CancelUploadRequest;
  static constexpr std::string_view name = "ExplorerCancelUploadRequest";
  static constexpr auto fields = Fields{field("uploadId", &R::upload_id)};
};
extern template struct Record<app::commands::bridge_explorer_contract::CancelUploadRequest>;

template <>
struct Codec<app::commands::bridge_explorer_contract::ReleaseLocalFilesRequest>
    : Record<app::commands::bridge_explorer_contract::ReleaseLocalFilesRequest> {
  using R = app::commands::bridge_explorer_contract::ReleaseLocalFilesRequest;
  static constexpr std::string_view name = "ExplorerReleaseLocalFilesRequest";
  static constexpr auto fields = Fields{field("selectionIds", &R::selection_ids)};
};
extern template struct Record<app::commands::bridge_explorer_contract::ReleaseLocalFilesRequest>;

template <>
struct Codec<app::commands::bridge_explorer_contract::ExplorerSettings>
    : UntaggedEnum<app::commands::bridge_explorer_contract::ExplorerSettings> {
  static constexpr std::string_view name = "ExplorerSettings";
};
extern template struct UntaggedEnum<app::commands::bridge_explorer_contract::ExplorerSettings>;

}  // namespace base::json

#pragma once
// The typed contract of the bridge explorer's file commands that reach beyond the window: the
// local files chosen for an upload described, a workspace file fetched as a preview or a
// download, saved to the user's disk, uploaded from a chosen local file, or opened as an HTML
// preview. Each command's request record (its argument keys in the order of the contract) and
// result type; the commands register with these, and the front end's contract module is written
// from them.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/commands/core/html_preview_tabs.hpp"
#include "app/ipc/bytes_answer.hpp"
#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "base/json/enums.hpp"
#include "matrix_core/bridge_workspace/workspace_lists.hpp"

namespace app::commands::bridge_explorer_file_contract {

// The local files to describe, by the paths the file chooser gave.
struct DescribeLocalFilesRequest {
  std::vector<std::string> paths;
};
// One chosen local file: the selection id the window refers to it by from now on, the path as it
// was given, its file name and its size in bytes.
struct LocalFileDescription {
  std::string selection_id;
  std::string path;
  std::string name;
  std::uint64_t size = 0;
};

// A file of a workspace to fetch: the explorer's path arguments, then whether the bytes are
// answered raw and the largest file the window takes (a longer one is "PREVIEW_TOO_LARGE").
struct TransferRequest {
  std::string provider;
  std::string workspace_id;
  std::string path;
  std::optional<std::string> room_id, conversation_id, source_type, source_id, tunnel_id, source,
      execution_environment_id;
  std::optional<bool> binary;
  std::optional<std::uint64_t> max_bytes;
};
// A fetched file as JSON: its bytes one number each, and the content type the server gave.
struct FileBytes {
  std::vector<std::uint8_t> bytes;
  std::optional<std::string> content_type;
};
// The raw bytes (with `binary`), or the file as JSON.
using TransferAnswer = std::variant<ipc::BytesAnswer, FileBytes>;

// A workspace file to save: the explorer's path arguments, whether the saved file is shown in the
// file manager (by default it is) and whether it is the temporary copy a preview opens.
struct SaveRequest {
  std::string provider;
  std::string workspace_id;
  std::string path;
  std::optional<std::string> room_id, conversation_id, source_type, source_id, tunnel_id, source,
      execution_environment_id;
  std::optional<bool> reveal;
  std::optional<bool> temporary;
};

// One upload of a chosen local file into a workspace folder, under the upload id the window
// cancels it by; the file is named by the selection id its description gave.
struct UploadFileRequest {
  std::string upload_id;
  std::string provider;
  std::string workspace_id;
  std::string directory_path;
  std::string selection_id;
  bool auto_extract = false;
  bool strip_first_directory = false;
  std::optional<std::string> room_id;
  std::optional<std::string> source_type;
  std::optional<std::string> source_id;
  std::optional<std::string> tunnel_id;
};
struct UploadRequest {
  UploadFileRequest request;
};

struct OpenHtmlPreviewArgs {
  OpenHtmlPreviewRequest request;
};

namespace bw = matrix_core::bridge_workspace;
inline constexpr ipc::TypedCommand<DescribeLocalFilesRequest, std::vector<LocalFileDescription>>
    kDescribeLocalFiles{"bridge_explorer_describe_local_files"};
inline constexpr ipc::TypedCommand<TransferRequest, TransferAnswer> kPreviewFile{
    "bridge_explorer_preview_file"};
inline constexpr ipc::TypedCommand<TransferRequest, TransferAnswer> kDownloadFile{
    "bridge_explorer_download_file"};
inline constexpr ipc::TypedCommand<TransferRequest, TransferAnswer> kDownloadExternalFile{
    "bridge_explorer_download_external_file"};
// The saved file's path.
inline constexpr ipc::TypedCommand<SaveRequest, std::string> kSaveFile{"bridge_explorer_save_file"};
inline constexpr ipc::TypedCommand<UploadRequest, bw::BridgeWorkspaceUploadResult> kUploadFile{
    "bridge_explorer_upload_file"};
inline constexpr ipc::TypedCommand<OpenHtmlPreviewArgs, void> kOpenHtmlPreview{
    "bridge_explorer_open_html_preview"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kDescribeLocalFiles);
  visit(kDownloadExternalFile);
  visit(kDownloadFile);
  visit(kOpenHtmlPreview);
  visit(kPreviewFile);
  visit(kSaveFile);
  visit(kUploadFile);
}

}  // namespace app::commands::bridge_explorer_file_contract

namespace base::json {

template <>
struct Codec<app::commands::bridge_explorer_file_contract::DescribeLocalFilesRequest>
    : Record<app::commands::bridge_explorer_file_contract::DescribeLocalFilesRequest> {
  using R = app::commands::bridge_explorer_file_contract::DescribeLocalFilesRequest;
  static constexpr std::string_view name = "ExplorerDescribeLocalFilesRequest";
  static constexpr auto fields = Fields{field("paths", &R::paths)};
};
extern template struct Record<app::commands::bridge_explorer_file_contract::DescribeLocalFilesRequest>;

template <>
struct Codec<app::commands::bridge_explorer_file_contract::LocalFileDescription>
    : Record<app::commands::bridge_explorer_file_contract::LocalFileDescription> {
  using R = app::commands::bridge_explorer_file_contract::LocalFileDescription;
  static constexpr std::string_view name = "ExplorerLocalFileDescription";
  static constexpr auto fields = Fields{
      field("selectionId", &R::selection_id),
      field("path", &R::path),
      field("name", &R::name),
      field("size", &R::size),
  };
};
extern template struct Record<app::commands::bridge_explorer_file_contract::LocalFileDescription>;

template <>
struct Codec<app::commands::bridge_explorer_file_contract::TransferRequest>
    : Record<app::commands::bridge_explorer_file_contract::TransferRequest> {
  using R = app::commands::bridge_explorer_file_contract::TransferRequest;
  static constexpr std::string_view name = "ExplorerTransferRequest";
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
      field("binary", &R::binary),
      field("maxBytes", &R::max_bytes),
  };
};
extern template struct Record<app::commands::bridge_explorer_file_contract::TransferRequest>;

template <>
struct Codec<app::commands::bridge_explorer_file_contract::FileBytes>
    : Record<app::commands::bridge_explorer_file_contract::FileBytes> {
  using R = app::commands::bridge_explorer_file_contract::FileBytes;
  static constexpr std::string_view name = "ExplorerFileBytes";
  static constexpr auto fields = Fields{
      field("bytes", &R::bytes),
      field("contentType", &R::content_type),
  };
};
extern template struct Record<app::commands::bridge_explorer_file_contract::FileBytes>;

template <>
struct Codec<app::commands::bridge_explorer_file_contract::TransferAnswer>
    : UntaggedEnum<app::commands::bridge_explorer_file_contract::TransferAnswer> {
  static constexpr std::string_view name = "ExplorerTransferAnswer";
};
extern template struct UntaggedEnum<app::commands::bridge_explorer_file_contract::TransferAnswer>;

template <>
struct Codec<app::commands::bridge_explorer_file_contract::SaveRequest>
    : Record<app::commands::bridge_explorer_file_contract::SaveRequest> {
  using R = app::commands::bridge_explorer_file_contract::SaveRequest;
  static constexpr std::string_view name = "ExplorerSaveRequest";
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
      field("reveal", &R::reveal),
      field("temporary", &R::temporary),
  };
};
extern template struct Record<app::commands::bridge_explorer_file_contract::SaveRequest>;

template <>
struct Codec<app::commands::bridge_explorer_file_contract::UploadFileRequest>
    : Record<app::commands::bridge_explorer_file_contract::UploadFileRequest> {
  using R = app::commands::bridge_explorer_file_contract::UploadFileRequest;
  static constexpr std::string_view name = "BridgeExplorerUploadRequest";
  static constexpr auto fields = Fields{
      field("uploadId", &R::upload_id),
      field("provider", &R::provider),
      field("workspaceId", &R::workspace_id),
      field("directoryPath", &R::directory_path),
      field("selectionId", &R::selection_id),
      field("autoExtract", &R::auto_extract),
      field("stripFirstDirectory", &R::strip_first_directory),
      field("roomId", &R::room_id),
      field("sourceType", &R::source_type),
      field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),
  };
};
extern template struct Record<app::commands::bridge_explorer_file_contract::UploadFileRequest>;

template <>
struct Codec<app::commands::bridge_explorer_file_contract::UploadRequest>
    : Record<app::commands::bridge_explorer_file_contract::UploadRequest> {
  using R = app::commands::bridge_explorer_file_contract::UploadRequest;
  static constexpr std::string_view name = "ExplorerUploadArgs";
  static constexpr auto fields = Fields{field("request", &R::request)};
};
extern template struct Record<app::commands::bridge_explorer_file_contract::UploadRequest>;

template <>
struct Codec<app::commands::bridge_explorer_file_contract::OpenHtmlPreviewArgs>
    : Record<app::commands::bridge_explorer_file_contract::OpenHtmlPreviewArgs> {
  using R = app::commands::bridge_explorer_file_contract::OpenHtmlPreviewArgs;
  static constexpr std::string_view name = "ExplorerOpenHtmlPreviewArgs";
  static constexpr auto fields = Fields{field("request", &R::request)};
};
extern template struct Record<app::commands::bridge_explorer_file_contract::OpenHtmlPreviewArgs>;

}  // namespace base::json

/*
 * Defines the data that opens each auxiliary window, as plain structs with a JSON codec for each
 * struct and for the one enum. Values travel both ways through the same codecs: decoded from the
 * front end's call, then encoded again for the window's page, so a changed key affects both ends.
 * Three kinds of member recur: plain ones the sender supplies, `std::optional` ones that may be
 * absent, and plain ones marked `defaulted` in the codec, which fall back to their initial value.
 * The structs check nothing themselves; rules such as a non-empty workspace id belong to the
 * functions that take them.
 */
#pragma once
// The requests of the auxiliary windows' opening commands as the front end sends them, which
// are also the payloads their pages get: a code view, an event's source, a room's schedules, the
// minutes, a workspace's task board, file explorer and tasks, and a media preview.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "matrix_core/dto/window_payloads.hpp"

namespace app::commands {

struct CodeViewPayload {
  std::string title;
  // Kept as a raw JSON value, so its shape is a matter between the sender and the page and C++
  // code must not assume an object, an array or a text.
  base::json::Value diff;
  std::optional<matrix_core::CodeViewBridgeWorkspacePayload> bridge_workspace;
};

struct EventSourceWindowRequest {
  std::string room_id;
  std::string event_id;
  // A plain vector, so a missing list and an empty one look the same to C++ code.
  std::vector<std::string> merged_event_ids;
};

struct OpenScheduleWindowRequest {
  std::string room_id;
  std::string room_name;
};

// A struct for a single optional member, so that the request stays a JSON object and can gain keys
// without changing the form of the call.
struct OpenMinutesWindowRequest {
  std::optional<std::string> workspace_id;
};

// The task list and task detail windows of a workspace on the task platform. After
// normalisation the texts are trimmed, empty optional ones absent, the phase upper case.
struct OpenWexelTaskListWindowRequest {
  std::string workspace_id;
  std::string workspace_name;
  std::string bridge_provider;
  std::optional<std::string> room_id;
  // With the source id and the workspace id, this decides which window a request reaches. Without
  // either source value, workspace "ws1" gives the label "wexel-task-list-wexel-default-ws1". The
  // other members are not part of the label, so a request that differs only in its room or phase
  // goes to the same window.
  std::optional<std::string> source_type;
  std::optional<std::string> source_id;
  std::optional<std::string> tunnel_id;
  // Checked by `validate_wexel_task_list_request`, as is `workspace_url`: a bad value refuses the
  // whole request with InvalidArgument. The detail request has neither member.
  std::optional<std::string> initial_phase;
  std::optional<std::string> workspace_url;
};

// Shares its first seven members with the list request but is a separate type with its own
// validation and label prefix, so a list and a detail window of one workspace can be open side by
// side. A member added to both must be added to both codecs as well.
struct OpenWexelTaskDetailWindowRequest {
  std::string workspace_id;
  std::string workspace_name;
  std::string bridge_provider;
  std::optional<std::string> room_id;
  std::optional<std::string> source_type;
  std::optional<std::string> source_id;
  std::optional<std::string> tunnel_id;
  std::optional<std::string> initial_task_ref;
};

// Unlike the two task requests above, it has no validating function beside it in the window
// commands' header, so its texts should be taken as the front end sent them.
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
  // Absent and 0 are different values here, so test the optional itself and do not fall back
  // through `value_or(0)`. The same holds for `initial_line`.
  std::optional<std::uint64_t> upload_max_bytes;
  std::optional<std::string> initial_file_path;
  std::optional<std::string> initial_path_kind;
  std::optional<std::uint32_t> initial_line;
  // A flag, as is the next one, although the name reads like a path; neither holds any text.
  bool external_file_path = false;
  bool external_file_path_fallback = false;
  std::optional<std::string> source;
  std::optional<std::string> execution_environment_id;
  // Raw JSON values, one for each candidate, so the entries need not share a shape and are passed
  // on without being checked here.
  std::vector<base::json::Value> environment_candidates;
  bool read_only = false;
  // Three states, unlike `read_only`: absent, false and true. Making it a plain bool would merge
  // "not said" with one of the answers.
  std::optional<bool> download_enabled;
  std::optional<std::string> browser_url;
};

// A new kind needs its text in the codec below and a decision in `media_preview_title`, which
// sorts the kinds into media and files.
enum class MediaViewerType { Image, Video, Text, Docx, Xlsx, Pdf };

struct MediaPreviewPayload {
  // The initial value only keeps a payload built in C++ from holding an indeterminate kind. The
  // codec does not mark the field `defaulted`, so senders name the kind themselves.
  MediaViewerType viewer_type = MediaViewerType::Image;
  std::string title;
  std::string src;
  std::optional<std::string> file_path;
  std::optional<std::string> mime_type;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint32_t> duration;
  std::optional<std::string> poster_src;
  // The content can be carried inline as text here or as base64 in the next member. Nothing in the
  // struct makes them exclusive with each other or with `src` and `file_path`, so a reader must
  // settle which one it looks at first.
  std::optional<std::string> content;
  std::optional<std::string> content_base64;
  std::optional<matrix_core::MediaPreviewOpenWith> open_with;
};

}  // namespace app::commands

namespace base::json {

template <>
struct Codec<app::commands::CodeViewPayload> : Record<app::commands::CodeViewPayload> {
  using R = app::commands::CodeViewPayload;
  static constexpr std::string_view name = "CodeViewPayload";
  // `defaulted` stands on "diff" because the member is neither optional nor certain to be sent;
  // "title" has no marker and is expected in each payload.
  static constexpr auto fields = Fields{
      field("title", &R::title),
      field("diff", &R::diff, defaulted),
      field("bridgeWorkspace", &R::bridge_workspace),
  };
};
// Promises that `Record` is instantiated for this type in one source file, which the linker then
// needs. The declaration follows the codec because the specialisation has to be known before the
// record code built on it is instantiated.
extern template struct Record<app::commands::CodeViewPayload>;

template <>
struct Codec<app::commands::EventSourceWindowRequest>
    : Record<app::commands::EventSourceWindowRequest> {
  using R = app::commands::EventSourceWindowRequest;
  static constexpr std::string_view name = "EventSourceWindowRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("eventId", &R::event_id),
      field("mergedEventIds", &R::merged_event_ids, defaulted),
  };
};
extern template struct Record<app::commands::EventSourceWindowRequest>;

template <>
struct Codec<app::commands::OpenScheduleWindowRequest>
    : Record<app::commands::OpenScheduleWindowRequest> {
  using R = app::commands::OpenScheduleWindowRequest;
  static constexpr std::string_view name = "OpenScheduleWindowRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("roomName", &R::room_name),
  };
};
extern template struct Record<app::commands::OpenScheduleWindowRequest>;

template <>
struct Codec<app::commands::OpenMinutesWindowRequest>
    : Record<app::commands::OpenMinutesWindowRequest> {
  using R = app::commands::OpenMinutesWindowRequest;
  static constexpr std::string_view name = "OpenMinutesWindowRequest";
  static constexpr auto fields = Fields{field("workspaceId", &R::workspace_id)};
};
extern template struct Record<app::commands::OpenMinutesWindowRequest>;

template <>
struct Codec<app::commands::OpenWexelTaskListWindowRequest>
    : Record<app::commands::OpenWexelTaskListWindowRequest> {
  using R = app::commands::OpenWexelTaskListWindowRequest;
  static constexpr std::string_view name = "OpenWexelTaskListWindowRequest";
  // `initialPhase` and `workspaceUrl` are the keys that set this record apart from the detail one,
  // which has `initialTaskRef` instead. The column layout has no meaning; each `field` is an entry
  // of its own.
  static constexpr auto fields = Fields{
      field("workspaceId", &R::workspace_id),     field("workspaceName", &R::workspace_name),
      field("bridgeProvider", &R::bridge_provider), field("roomId", &R::room_id),
      field("sourceType", &R::source_type),       field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),           field("initialPhase", &R::initial_phase),
      field("workspaceUrl", &R::workspace_url),
  };
};
extern template struct Record<app::commands::OpenWexelTaskListWindowRequest>;

template <>
struct Codec<app::commands::OpenWexelTaskDetailWindowRequest>
    : Record<app::commands::OpenWexelTaskDetailWindowRequest> {
  using R = app::commands::OpenWexelTaskDetailWindowRequest;
  static constexpr std::string_view name = "OpenWexelTaskDetailWindowRequest";
  static constexpr auto fields = Fields{
      field("workspaceId", &R::workspace_id),     field("workspaceName", &R::workspace_name),
      field("bridgeProvider", &R::bridge_provider), field("roomId", &R::room_id),
      field("sourceType", &R::source_type),       field("sourceId", &R::source_id),
      field("tunnelId", &R::tunnel_id),           field("initialTaskRef", &R::initial_task_ref),
  };
};
extern template struct Record<app::commands::OpenWexelTaskDetailWindowRequest>;

// Stands before the codec of `MediaPreviewPayload`, which has a member of this type; moved below
// it, the specialisation could come after its first use, which the language does not allow.
template <>
struct Codec<app::commands::MediaViewerType> : UnitEnum<app::commands::MediaViewerType> {
  using E = app::commands::MediaViewerType;
  static constexpr std::string_view name = "MediaViewerType";
  // Maps in both directions: `E::Docx` is written as "docx", and "docx" is read as `E::Docx`. The
  // array's length follows from its entries, so the compiler does not notice an enumerator that
  // was forgotten here.
  static constexpr std::array texts = {text(E::Image, "image"), text(E::Video, "video"),
                                       text(E::Text, "text"),   text(E::Docx, "docx"),
                                       text(E::Xlsx, "xlsx"),   text(E::Pdf, "pdf")};
};
extern template struct UnitEnum<app::commands::MediaViewerType>;

template <>
struct Codec<app::commands::MediaPreviewPayload> : Record<app::commands::MediaPreviewPayload> {
  using R = app::commands::MediaPreviewPayload;
  static constexpr std::string_view name = "MediaPreviewPayload";
  // `viewerType`, `title` and `src` are the only members that are not optional, so "src" is sent
  // even when it is empty.
  static constexpr auto fields = Fields{
      field("viewerType", &R::viewer_type),
      field("title", &R::title),
      // Previews of a local file carry an empty address: the page reads `filePath` instead.
      field("src", &R::src),
      field("filePath", &R::file_path),
      field("mimeType", &R::mime_type),
      field("width", &R::width),
      field("height", &R::height),
      field("duration", &R::duration),
      field("posterSrc", &R::poster_src),
      field("content", &R::content),
      field("contentBase64", &R::content_base64),
      field("openWith", &R::open_with),
  };
};
extern template struct Record<app::commands::MediaPreviewPayload>;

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
  // The five fields marked `defaulted` are the three plain flags and the candidate list, with
  // `downloadEnabled` staying unmarked because its optional type already expresses absence.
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

#pragma once
// The auxiliary windows the front end opens for one thing it shows (a code view, an event's
// source, a room's schedules, the minutes, a workspace's tasks, a media preview, a tool call),
// the settings window, and the main window brought forward. Each opening command turns its
// request into the page's payload and opens the window of its label, or pushes the payload into
// the open one.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/ipc/command_table.hpp"
#include "app/ipc_codecs/requests.hpp"
#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "matrix_core/dto/window_payloads.hpp"
#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"

namespace app::commands {

inline constexpr std::string_view kSettingsLabel = "settings";
inline constexpr std::string_view kToolCallDetailLabel = "tool-call-detail";

struct CodeViewPayload {
  std::string title;
  base::json::Value diff;
  std::optional<matrix_core::CodeViewBridgeWorkspacePayload> bridge_workspace;
};

struct EventSourceWindowRequest {
  std::string room_id;
  std::string event_id;
  std::vector<std::string> merged_event_ids;
};

struct OpenScheduleWindowRequest {
  std::string room_id;
  std::string room_name;
};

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
  std::optional<std::string> source_type;
  std::optional<std::string> source_id;
  std::optional<std::string> tunnel_id;
  std::optional<std::string> initial_phase;
  std::optional<std::string> workspace_url;
};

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

// InvalidArgument "workspace id is required", "workspace name is required", "invalid bridge
// provider", then (list) "invalid task phase", "invalid workspace URL".
matrix_core::CoreResult<OpenWexelTaskListWindowRequest> validate_wexel_task_list_request(
    OpenWexelTaskListWindowRequest request);
matrix_core::CoreResult<OpenWexelTaskDetailWindowRequest> validate_wexel_task_detail_request(
    OpenWexelTaskDetailWindowRequest request);
// "wexel-task-list-" / "wexel-task-detail-", then the source type (or "wexel"), the source id
// (or "default") and the workspace id, each made label-safe, joined by "-".
std::string wexel_task_window_label(std::string_view prefix,
                                    const std::optional<std::string>& source_type,
                                    const std::optional<std::string>& source_id,
                                    std::string_view workspace_id);

enum class MediaViewerType { Image, Video, Text, Docx, Xlsx, Pdf };

struct MediaPreviewPayload {
  MediaViewerType viewer_type = MediaViewerType::Image;
  std::string title;
  std::string src;
  std::optional<std::string> file_path;
  std::optional<std::string> mime_type;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint32_t> duration;
  std::optional<std::string> poster_src;
  std::optional<std::string> content;
  std::optional<std::string> content_base64;
  std::optional<matrix_core::MediaPreviewOpenWith> open_with;
};

// "Media Preview" for images and videos, "File Preview" for documents and text.
std::string_view media_preview_title(MediaViewerType type);

using ToolCallDetailPayload = ipc::ToolCallDetailPayload;

// The one tool call the detail window shows. Updates of another session, of an older or equal
// revision, or after a final status ("failed", "completed") are refused.
class ToolCallDetailState {
 public:
  void open(ToolCallDetailPayload payload);
  bool update(ToolCallDetailPayload payload);
  std::optional<ToolCallDetailPayload> latest(std::string_view session_id) const;
  bool clear_if(std::string_view session_id);
  std::optional<std::string> clear();

 private:
  struct Session {
    ToolCallDetailPayload payload;
    bool accepts_updates = false;
  };
  mutable std::mutex mutex_;
  std::optional<Session> session_;
};

// Opens the settings window, or brings the open one forward, centred over the main window; a
// section is also sent as "settings:open-section". On the main thread.
matrix_core::CoreResult<void> open_settings_window_internal(shell::App& app,
                                                            const std::optional<std::string>& section);

// The close handler of the media preview window: the first request is handed to the page, a
// repeated one (or one the page cannot be told of) destroys the window.
void on_media_preview_close_requested(shell::Window& window, std::atomic<bool>& close_requested,
                                      const shell::WindowEvent& event);

// open_code_view_window, open_event_source_window, open_schedule_window, open_minutes_window,
// open_media_preview_window, open_tool_call_detail_window, update_tool_call_detail_window,
// get_tool_call_detail_snapshot, open_settings_window, focus_main_window.
void register_window_open_commands(ipc::CommandTable& table);

}  // namespace app::commands

namespace base::json {

template <>
struct Codec<app::commands::CodeViewPayload> : Record<app::commands::CodeViewPayload> {
  using R = app::commands::CodeViewPayload;
  static constexpr std::string_view name = "CodeViewPayload";
  static constexpr auto fields = Fields{
      field("title", &R::title),
      field("diff", &R::diff, defaulted),
      field("bridgeWorkspace", &R::bridge_workspace),
  };
};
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

template <>
struct Codec<app::commands::MediaViewerType> : UnitEnum<app::commands::MediaViewerType> {
  using E = app::commands::MediaViewerType;
  static constexpr std::string_view name = "MediaViewerType";
  static constexpr std::array texts = {text(E::Image, "image"), text(E::Video, "video"),
                                       text(E::Text, "text"),   text(E::Docx, "docx"),
                                       text(E::Xlsx, "xlsx"),   text(E::Pdf, "pdf")};
};
extern template struct UnitEnum<app::commands::MediaViewerType>;

template <>
struct Codec<app::commands::MediaPreviewPayload> : Record<app::commands::MediaPreviewPayload> {
  using R = app::commands::MediaPreviewPayload;
  static constexpr std::string_view name = "MediaPreviewPayload";
  static constexpr auto fields = Fields{
      field("viewerType", &R::viewer_type),
      field("title", &R::title),
      // Previews of a local file come without an address: the page reads `filePath` instead.
      field("src", &R::src, defaulted),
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

}  // namespace base::json

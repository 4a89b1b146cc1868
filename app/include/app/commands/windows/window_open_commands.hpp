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

#include "app/commands/windows/window_requests.hpp"
#include "app/ipc/command_table.hpp"
#include "app/ipc_codecs/requests.hpp"
#include "app/settings/ui_texts.hpp"
#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"

namespace app::commands {

inline constexpr std::string_view kSettingsLabel = "settings";
inline constexpr std::string_view kToolCallDetailLabel = "tool-call-detail";

// InvalidArgument "workspace id is required", "workspace name is required", "invalid bridge
// provider", then (list) "invalid task phase", "invalid workspace URL".
matrix_core::CoreResult<OpenWexelTaskListWindowRequest> validate_wexel_task_list_request(
    OpenWexelTaskListWindowRequest request);
matrix_core::CoreResult<OpenWexelTaskDetailWindowRequest> validate_wexel_task_detail_request(
    OpenWexelTaskDetailWindowRequest request);
// "wexel-task-list-" / "wexel-task-detail-", then the source type (or "wexel"), the source id
// (or "default") and the workspace id, each made label-safe, joined by "-".
std::string wexel_task_list_window_label(const std::optional<std::string>& source_type,
                                         const std::optional<std::string>& source_id,
                                         std::string_view workspace_id);
std::string wexel_task_detail_window_label(const std::optional<std::string>& source_type,
                                           const std::optional<std::string>& source_id,
                                           std::string_view workspace_id);

// "Media Preview" for images and videos, "File Preview" for documents and text.
settings::UiText media_preview_title(MediaViewerType type);

using ToolCallDetailPayload = ipc::ToolCallDetailPayload;

// The one tool call the detail window shows. Updates of another session, of an older or equal
// revision, or after a final status ("failed", "completed") are refused.
struct ToolCallDetailSession {
  ToolCallDetailPayload payload;
  // True while the tool call can still change.
  bool live = false;
};

class ToolCallDetailState {
 public:
  void open(ToolCallDetailPayload payload);
  bool update(ToolCallDetailPayload payload);
  std::optional<ToolCallDetailPayload> latest(std::string_view session_id) const;
  bool clear_if(std::string_view session_id);
  std::optional<std::string> clear();

 private:
  mutable std::mutex mutex_;
  std::optional<ToolCallDetailSession> session_;
};

// Opens the settings window, or brings the open one forward, centred over the main window; a
// section is also sent as "settings:open-section". On the main thread.
matrix_core::CoreResult<void> open_settings_window_internal(shell::App& app,
                                                            const std::optional<std::string>& section);

// The close handler of the media preview window: the first request is handed to the page when it
// listens for it; a repeated one, one the page cannot be told of, or one that comes before the page
// listens destroys the window.
void on_media_preview_close_requested(const std::shared_ptr<shell::Window>& window,
                                      std::atomic<bool>& close_requested,
                                      const shell::WindowEvent& event);

// open_code_view_window, open_event_source_window, open_schedule_window, open_minutes_window,
// open_media_preview_window, open_tool_call_detail_window, update_tool_call_detail_window,
// get_tool_call_detail_snapshot, open_settings_window, focus_main_window.
void register_window_open_commands(ipc::CommandTable& table);

}  // namespace app::commands

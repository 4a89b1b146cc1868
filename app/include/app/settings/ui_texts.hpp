#pragma once
// The texts the native side shows itself (window titles, the tray menu), in the language the user
// chose: the same two languages as the pages' tables, English unless the language is Chinese.

#include <optional>
#include <string>
#include <string_view>

#include "shell/api/app.hpp"

namespace app::settings {

enum class UiText {
  TrayOpen,  // "Open {}" with the tray's display name
  TrayQuit,
  SettingsWindowTitle,
  MeetingInvitationsWindowTitle,
  MinutesWindowTitle,
  MinutesDetailWindowTitle,
  MeetingWindowTitle,
  MediaPreviewWindowTitle,  // images and videos
  FilePreviewWindowTitle,   // documents and text
  ToolCallDetailsWindowTitle,
  CodeViewWindowTitle,
  EventSourceWindowTitle,
  ScreenCaptureWindowTitle,
  MeetingInviteePickerWindowTitle,
  MeetingMemberInviteWindowTitle,
  AuthenticationWindowTitle,  // "{} Authentication" with the display name
  // Titles that carry a name ("{name}"): the room's, or the workspace's.
  ScheduleWindowTitle,
  TasksWindowTitle,  // the task board and the Wexel task list
  TaskDetailWindowTitle,
  WorkspaceWindowTitle,
};

// Whether a language text (as `resolve_language` answers, or any locale text) is Chinese.
bool is_chinese_language(std::string_view language);
std::string ui_text(UiText text, std::string_view language);
// Whether `title` is `text` in one of the two languages.
bool is_ui_text(UiText text, std::string_view title);
// A text that carries a name, with `name` in its place.
std::string ui_text(UiText text, std::string_view language, std::string_view name);
// The name in `title` when `title` is `text` (one that carries a name) in one of the two languages.
std::optional<std::string> ui_text_name(UiText text, std::string_view title);
// In the language the user chose; English when the choice cannot be read.
std::string ui_text(shell::App& app, UiText text);
std::string ui_text(shell::App& app, UiText text, std::string_view name);
// The language the user chose, "en" when it cannot be read (logged).
std::string chosen_language(shell::App& app);

}  // namespace app::settings

#pragma once
// The texts the native side shows itself (window titles, the tray menu), in the language the user
// chose: the same two languages as the pages' tables, English unless the language is Chinese.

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
};

// Whether a language text (as `resolve_language` answers, or any locale text) is Chinese.
bool is_chinese_language(std::string_view language);
std::string ui_text(UiText text, std::string_view language);
// Whether `title` is `text` in one of the two languages.
bool is_ui_text(UiText text, std::string_view title);
// In the language the user chose; English when the choice cannot be read.
std::string ui_text(shell::App& app, UiText text);
// The language the user chose, "en" when it cannot be read (logged).
std::string chosen_language(shell::App& app);

}  // namespace app::settings

#pragma once
// Commands that auxiliary windows call about themselves: the media preview's close, and the
// cursor position asked by a screen capture overlay. Each checks the calling window's label.

#include <string_view>

#include "app/commands/core/screen_capture_state.hpp"
#include "app/ipc/command_table.hpp"

namespace app::commands {

inline constexpr std::string_view kMediaPreviewLabel = "media-preview";

// complete_media_preview_close, screen_capture_cursor_position.
void register_auxiliary_window_commands(ipc::CommandTable& table);

}  // namespace app::commands

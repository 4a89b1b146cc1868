#pragma once
// The command that saves a recorded meeting's audio (`minutes_download_meeting_audio`): the
// original recording or the service's MP3 rendition, into a file the user picks in the native save
// dialog over the calling window.
#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_minutes_audio_commands(ipc::CommandTable& table);

}  // namespace app::commands

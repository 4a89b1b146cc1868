#pragma once
// A recorded meeting's audio: saved into a file the user picks in the native save dialog over
// the calling window (`minutes_download_meeting_audio`, the original recording or the service's
// MP3 rendition), and played in the page from the playback grant `minutes_prepare_meeting_audio`
// gives: streamed from the playback relay's loopback address ("streamUrl", once the relay listens)
// or read through the "minutes-audio" address ("path") that `serve_minutes_audio` answers.
#include <optional>
#include <string>

#include "app/ipc/command_table.hpp"
#include "minutes/service/audio_playback.hpp"
#include "shell/api/app.hpp"
#include "shell/api/scheme.hpp"

namespace app::commands {

// The application's playback grants (made on first use).
std::shared_ptr<minutes::MinutesAudioPlaybackTokens> minutes_playback_tokens(shell::App& app);
// Drops every playback grant: the addresses handed out so far stop working.
void clear_minutes_playback_tokens(shell::App& app);

// Answers one request on a playback address, on the application's runtime.
void serve_minutes_audio(shell::App& app, shell::SchemeRequest request, shell::SchemeResponder responder);

void register_minutes_audio_commands(ipc::CommandTable& table);

}  // namespace app::commands

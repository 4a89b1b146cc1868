#pragma once
// The minutes window's uploads: the offline audio upload batch (select files, read, clear, run,
// confirm into meetings, remove, retry and refresh a file) and the archive parts of recordings
// still waiting for the minutes service (the recovery of every meeting and one meeting's pass).
#include <expected>

#include "app/ipc/command_table.hpp"
#include "base/runtime/task.hpp"
#include "minutes/service/minutes_errors.hpp"
#include "minutes/upload/upload_context.hpp"
#include "shell/api/app.hpp"

namespace app::commands {

// The prelude of every audio upload command: the Minutes Native session, the read-only refusal
// when the command changes anything, the archive root and the backend the stored batch belongs to.
base::Task<std::expected<minutes::upload::OfflineUploadContext, minutes::MinutesCommandError>>
offline_upload_context(shell::App& app, bool require_write);

// Hands one progress record to every window as "minutes-audio-upload-progress"; a failure to
// deliver it is dropped.
void emit_audio_upload_progress(shell::App& app, const minutes::upload::AudioUploadProgress& progress);

void register_minutes_upload_commands(ipc::CommandTable& table);

}  // namespace app::commands

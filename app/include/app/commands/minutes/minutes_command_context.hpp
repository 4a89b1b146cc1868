#pragma once
// What a minutes command starts from: the running core, the minutes sessions wired to it, and
// the root of the local meeting archives ("minutes" in the application data folder), with the
// failures as the minutes error object the front end branches on.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/ipc/command_table.hpp"
#include "minutes/service/minutes_errors.hpp"
#include "minutes/service/minutes_session.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "base/runtime/task.hpp"
#include "shell/api/app.hpp"

namespace app::commands {

struct MinutesCommandContext {
  matrix_core::MatrixCore core;
  minutes::MinutesSessionContext sessions;
};

std::expected<MinutesCommandContext, minutes::MinutesCommandError> minutes_command_context(
    shell::App& app);

// The application data folder, or the resolver's failure as text.
std::expected<std::filesystem::path, std::string> minutes_data_dir(shell::App& app);
// The archive root: "MINUTES_NATIVE_STORAGE" "storage error: resolve Minutes archive root: {}"
// when the data folder is unknown. Neither created nor checked.
std::expected<std::filesystem::path, minutes::MinutesCommandError> minutes_directory(
    shell::App& app);

// The native save dialog over the window `parent`, asked from the GTK loop, with one filter: the
// chosen path, nothing when the user cancelled. It names no folder, so every save starts where the
// shell starts one (the user's documents).
base::Task<std::optional<std::string>> ask_save_path(shell::App& app, std::string parent,
                                                     std::string title, std::string default_name,
                                                     shell::FileFilter filter);

// Finishes the meeting's local archive when an interrupted recording left it unfinished (on the
// blocking pool); "MINUTES_RECORDING_ACTIVE" while this machine's recorder still records it.
base::Task<std::expected<void, minutes::MinutesCommandError>> recover_meeting_archive(
    shell::App& app, minutes::MinutesNativeSession session, std::filesystem::path data_dir,
    std::string meeting_id);

// A failed minutes command's answer: the minutes error object.
inline std::unexpected<std::string> rejected(const minutes::MinutesCommandError& error) {
  return std::unexpected(error.to_json());
}

}  // namespace app::commands

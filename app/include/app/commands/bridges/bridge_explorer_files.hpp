#pragma once
// Where the bridge explorer puts a workspace file on the user's disk: a safe file name taken from
// the workspace path, a free numbered name in the Downloads folder, and the per-file cache folder
// of a temporary copy.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"

namespace app::commands {

// The last name of the path ("." names skipped, a trailing "/" ignored), trimmed, with the
// characters a file system or a shell treats specially (and control characters) as "_" and
// without leading or trailing dots and spaces. InvalidArgument "file path has no filename" when
// nothing usable remains (also for ".." and the empty path).
matrix_core::CoreResult<std::string> sanitized_download_filename(std::string_view path);

// The name for attempt `n`: the name itself for 0, else "{stem} ({n}).{extension}" ("report
// (1).pdf", "archive.tar (2).gz", "README (3)").
std::string numbered_download_name(std::string_view name, unsigned n);

// 32 lowercase hexadecimal digits: the first half of the SHA-256 of provider, NUL, workspace id,
// NUL, path.
std::string media_preview_cache_key(std::string_view provider, std::string_view workspace_id,
                                    std::string_view path);

// Writes `bytes` into `folder` under `name`, or the first of its numbered names (1 to 999) that
// is free. The file appears whole or not at all, and an existing file is never replaced, also
// when another save picks the same name at the same moment. Storage "could not find available
// download filename" when every name is taken, "save workspace file: {}" when writing fails.
matrix_core::CoreResult<std::filesystem::path> save_under_free_name(
    const std::filesystem::path& folder, std::string_view name, std::string_view bytes);

namespace bridge_commands {

// The progress reports of one upload started from the window `window_label`: each call with
// (bytes sent, bytes to send) emits "bridge-explorer-upload-progress", {"uploadId", "uploaded",
// "total"}, to that window alone. A failed emit is dropped; the emitter may be called any number
// of times.
using UploadProgressEmitter = std::function<void(std::uint64_t sent, std::uint64_t total)>;
UploadProgressEmitter emit_upload_progress(shell::App& app, std::string window_label, std::string upload_id);

}  // namespace bridge_commands

}  // namespace app::commands

#pragma once
// Which local files a page may have shown in the file manager: only files the application
// wrote itself, in the signed-in account's media store (downloaded attachments and thumbnails).

#include <filesystem>
#include <string>
#include <string_view>

#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/error/core_error.hpp"
#include "shell/api/app.hpp"

namespace app::commands {

// The canonical path of `path` (symbolic links, "." and ".." resolved) when it names a regular
// file inside the folder `media_store`, which is resolved the same way; else the InvalidArgument
// or Storage error that says why.
matrix_core::CoreResult<std::filesystem::path> validate_path_in_media_store(
    std::string_view path, const std::filesystem::path& media_store);

// validate_path_in_media_store with the active account's media store.
matrix_core::CoreResult<std::filesystem::path> validate_media_store_path(
    std::string_view path, const matrix_core::MatrixCore& core);

// The shell's check before it reveals a path a page names: the canonical path inside the
// running core's media store, or the refusal with the error's text.
shell::Result<std::string> reveal_media_store_file(shell::App& app, std::string_view path);

}  // namespace app::commands

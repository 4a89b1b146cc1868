#pragma once
// The commands that give pages the files of the signed-in account's media store (downloaded
// attachments and thumbnails): as text for a preview, as bytes, or shown in the file manager.
// Nothing outside the media store is read or shown.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/ipc/command_table.hpp"
#include "matrix_core/error/core_error.hpp"

namespace app::commands {

// The largest text a preview reads.
inline constexpr std::uint64_t kMaxTextPreviewBytes = 5'242'880;

// The file's text: at most kMaxTextPreviewBytes of UTF-8.
matrix_core::CoreResult<std::string> read_text_preview(const std::filesystem::path& path);
// The file's bytes; longer than `max_bytes` (when given) is "PREVIEW_TOO_LARGE".
matrix_core::CoreResult<shell::Bytes> read_binary_preview(const std::filesystem::path& path,
                                                          std::optional<std::uint64_t> max_bytes);

void register_media_file_commands(ipc::CommandTable& table);

}  // namespace app::commands

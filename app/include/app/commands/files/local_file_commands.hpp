#pragma once
// Documents on the user's own disk: which installed application opens a kind of document, and
// opening a file the application wrote itself with the desktop's default application.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/ipc/command_table.hpp"
#include "matrix_core/error/core_error.hpp"

namespace app::commands {

// The extension trimmed of white space and of every leading ".", when it names a document kind
// the viewer offers to open elsewhere ("docx", "xlsx", "xlsm", "pdf", in any letter
// case), in lower case; none otherwise.
std::optional<std::string> openable_document_extension(std::string_view extension);

// The display name of the desktop's default application for the document kind of `extension`
// (as openable_document_extension reads it), by the content-type database; none for another
// extension or a kind without one.
std::optional<std::string> default_document_application(std::string_view extension);

// The canonical path of `path` when it names a regular file inside one of `roots` (each resolved
// the same way; one that does not exist holds nothing) that the desktop may open: not marked
// executable and not a program, a script or a launcher by its content type. InvalidArgument
// "file path: {cause}", "file path is not a file", "file path is outside the application's files"
// or "file type cannot be opened" otherwise.
matrix_core::CoreResult<std::filesystem::path> openable_local_file(
    std::string_view path, std::span<const std::filesystem::path> roots);

void register_local_file_commands(ipc::CommandTable& table);

}  // namespace app::commands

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

// The extension without Unicode white space at its ends and without its leading dots.
std::string_view bare_extension(std::string_view extension);

// Whether the bare extension is "xlsx" or "xlsm", in any ASCII letter case.
bool is_spreadsheet_extension(std::string_view extension);

// The name of the installed application that opens a document of `extension`: for "docx" the
// word processors, for "xlsx" and "xlsm" the spreadsheet applications, for "pdf" the PDF viewers,
// each kind's candidates in order ("Adobe Acrobat" before "LibreOffice" for PDF), the first whose
// desktop entry is installed. None for another extension or a kind without one installed.
std::optional<std::string> document_application(std::string_view extension);

// The canonical path of `path` when it names a regular file inside one of `roots` (each resolved
// the same way; one that does not exist holds nothing) that the desktop may open: not marked
// executable and not a program, a script or a launcher by its content type. InvalidArgument
// "file path: {cause}", "file path is not a file", "file path is outside the application's files"
// or "file type cannot be opened" otherwise.
matrix_core::CoreResult<std::filesystem::path> openable_local_file(
    std::string_view path, std::span<const std::filesystem::path> roots);

void register_local_file_commands(ipc::CommandTable& table);

}  // namespace app::commands

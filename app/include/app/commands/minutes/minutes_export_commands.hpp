#pragma once
// The export of a meeting's minutes as a document the front end made (a PDF as bytes, or text of
// a file type it names): the user chooses where in the native save dialog, and the file is
// written there whole or not at all.
#include "app/ipc/command_table.hpp"

namespace app::commands {

void register_minutes_export_commands(ipc::CommandTable& table);

}  // namespace app::commands

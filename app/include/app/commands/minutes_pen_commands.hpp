#pragma once
// The recording pen commands: scanning for pens nearby, connecting one, disconnecting it and
// reading the link's state. The Bluetooth work runs on the blocking pool.
#include <memory>

#include "app/ipc/command_table.hpp"
#include "app/minutes/recording_pen/pen_slot.hpp"
#include "shell/api/app.hpp"

namespace app::commands {

// The application's pen link (made on first use).
std::shared_ptr<minutes::recording_pen::RecordingPenSlot> recording_pen_slot(shell::App& app);

void register_minutes_pen_commands(ipc::CommandTable& table);

}  // namespace app::commands

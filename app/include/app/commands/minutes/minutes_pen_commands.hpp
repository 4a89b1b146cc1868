#pragma once
// The recording pen commands: scanning for pens nearby, connecting one, disconnecting it and
// reading its state (the link itself is the minutes coordinator's), and the pen's side of the
// coordinator's capture layer: the Bluetooth link and the pen's live capture.
#include "app/ipc/command_table.hpp"
#include "minutes/coordinator/platform_backend.hpp"

namespace app::commands {

inline constexpr double kPenScanSeconds = 3.0;

// Connecting over the Bluetooth bridge, and the live capture of a connected pen.
minutes::coordinator::PenSupport recording_pen_support();

void register_minutes_pen_commands(ipc::CommandTable& table);

}  // namespace app::commands

#pragma once
// Starting the new executable once an update has replaced it: a small detached shell script
// waits (up to 30 seconds) for this process to exit, then executes the new file with this
// process's arguments, and notes what it did in "update-restart.log".

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/api/app.hpp"

namespace app::update_restart {

// What the process started with: the executable's path as it was at start (an update renames a
// new file over it) and the arguments after the program path.
struct LaunchInfo {
  std::filesystem::path executable;
  std::vector<std::string> arguments;
};
// Read from /proc/self; call at start.
LaunchInfo read_launch_info();

// Starts the script for process `pid`; gives the script's process id. The script runs in a
// session of its own with "/" as its folder and no standard streams.
std::expected<int, std::string> schedule_relaunch(int pid, const std::filesystem::path& executable,
                                                  const std::filesystem::path& log,
                                                  const std::vector<std::string>& arguments);

// Schedules the relaunch and asks the shell to exit; when the script cannot be started, the
// shell's own restart is used.
void restart_after_update(shell::App& app, const LaunchInfo& launch,
                          const std::filesystem::path& log_dir);

}  // namespace app::update_restart

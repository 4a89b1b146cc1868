/*
 * Restarts the application after an update by handing the job to a separate shell script that
 * outlives it. read_launch_info() captures the executable path and arguments, and
 * restart_after_update() passes them with its own pid to schedule_relaunch() and then exits. The
 * script waits for that pid to go away before it starts the executable. If the path is unknown or
 * the script cannot be started, app.restart() is used instead.
 */
#include "app/updater/restart.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "base/fs/fs.hpp"
#include "base/log/log.hpp"

extern char** environ;

namespace app::update_restart {
namespace {

constexpr std::string_view kTarget = "app::updater";

// Parameters 1 to 3 are the pid, the executable and the log; after shift 3, "$@" holds only the
// program's own arguments. The wait is at most 300 rounds of 0.1 s, about 30 s. A zombie (state Z)
// counts as exited.
constexpr const char* kScript = R"sh(pid="$1"; exe="$2"; log="$3"; shift 3
note() { printf '%s %s\n' "$(/bin/date -u '+%Y-%m-%dT%H:%M:%SZ')" "$1" >> "$log" 2>/dev/null; }
exited=0; i=0
while [ "$i" -lt 300 ]; do
  state=$(/bin/ps -p "$pid" -o stat= 2>/dev/null | /usr/bin/tr -d '[:space:]')
  case "$state" in ''|Z*) exited=1; break ;; esac
  /bin/sleep 0.1
  i=$((i + 1))
done
if [ "$exited" = 1 ]; then
  note "process $pid exited; starting $exe"
else
  note "process $pid is still running after 30s; starting $exe all the same"
fi
exec "$exe" "$@"
)sh";

}  // namespace

LaunchInfo read_launch_info() {
  LaunchInfo info;
  std::error_code ec;
  // Linux appends " (deleted)" to this link once the running file has been unlinked or replaced by
  // a rename, so the path must be read before an install.
  info.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string all = s.str();
  std::size_t start = 0;
  bool first = true;
  // Arguments are NUL-terminated and the first is the program name, which is skipped.
  // "app\0--a\0\0" gives "--a" and an empty string, so empty arguments survive.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    if (!first) info.arguments.push_back(all.substr(start, end - start));
    first = false;
    start = end + 1;
  }
  return info;
}

std::expected<int, std::string> schedule_relaunch(int pid, const std::filesystem::path& executable,
                                                  const std::filesystem::path& log,
                                                  const std::vector<std::string>& arguments) {
  // The string after the script becomes $0, which makes the pid $1. Paths travel as separate
  // arguments, so spaces or quotes in them need no escaping.
  std::vector<std::string> args = {"/bin/sh",          "-c",       kScript,
                                   "tovra-update-restart", std::to_string(pid),
                                   executable.string(), log.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not grow or change until posix_spawn
  // has returned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, "/");
  // Nothing of this process stays open in the script or the program it starts.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // A session of its own: signals to the application's group do not reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t child = -1;
  int rc = posix_spawn(&child, "/bin/sh", &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so rc is read here and not errno.
  if (rc != 0) return std::unexpected("start /bin/sh: " + std::string(std::strerror(rc)));
  return static_cast<int>(child);
}

void restart_after_update(shell::App& app, const LaunchInfo& launch,
                          const std::filesystem::path& log_dir) {
  if (launch.executable.empty()) {
    base::log::warn(kTarget, "failed to schedule the macOS update restart",
                    {{"error", "the executable's path is not known"}});
    app.restart();
    return;
  }
  std::error_code ec;
  std::filesystem::path dir = log_dir.empty() ? std::filesystem::temp_directory_path(ec) : log_dir;
  (void)base::fs::create_private_dirs(dir);
  std::filesystem::path log = dir / "update-restart.log";
  auto scheduled = schedule_relaunch(static_cast<int>(getpid()), launch.executable, log,
                                     launch.arguments);
  if (!scheduled) {
    base::log::warn(kTarget, "failed to schedule the macOS update restart",
                    {{"error", scheduled.error()}});
    app.restart();
    return;
  }
  base::log::info(kTarget, "scheduled the macOS update restart after this process exits",
                  {{"pid", *scheduled}, {"log", log.string()}});
  // Exiting comes last because the script is waiting for this very pid to disappear.
  app.exit(0);
}

}  // namespace app::update_restart

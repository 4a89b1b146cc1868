// The application signed in and left alone: the test homeserver (in this process) holds Alice
// with 200 rooms, each with a message from Bob; the app starts as its own process with Alice's
// account, and once its first sync has answered and the window has settled, the CPU time of the
// app's process and its descendants (the WebKit web and network processes) is read over a minute
// in which nothing happens. The long poll of the sync stays open all that time.
//
// Prints the figure of each process, then "SUMMARY idle: cpu-pct=P seconds=S rooms=R" on standard
// error, P in percent of one core. TOVRA_BENCH_IDLE_SECONDS sets the measured time (60 unless
// told).

#include <dirent.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "gui_entry.hpp"
#include "sign_in_account.hpp"
#include "support/smoke.hpp"
#include "support/under_xvfb.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace {

namespace fs = std::filesystem;
const int kRooms = bench::sized(200, 20);
const auto kSettle = std::chrono::seconds(bench::sized(15, 1));

struct ProcessTimes {
  int ppid = 0;
  std::string name;
  long long ticks = 0;  // user and system time of every thread
};

// Every process of the machine by id, with its parent, name and CPU ticks.
std::map<int, ProcessTimes> processes() {
  std::map<int, ProcessTimes> out;
  DIR* dir = opendir("/proc");
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (!end || *end != '\0' || pid <= 0) continue;
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ProcessTimes p;
    p.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
    rest >> field >> p.ppid;
    for (int i = 0; i < 9; ++i) rest >> field;
    long long utime = 0, stime = 0;
    rest >> utime >> stime;
    p.ticks = utime + stime;
    out.emplace(static_cast<int>(pid), std::move(p));
  }
  closedir(dir);
  return out;
}

// `root` and all its descendants, with their ticks.
std::map<int, ProcessTimes> tree(int root) {
  auto all = processes();
  std::map<int, ProcessTimes> out;
  std::set<int> members{root};
  bool grew = true;
  while (grew) {
    grew = false;
    for (const auto& [pid, p] : all) {
      if (!members.contains(pid) && members.contains(p.ppid)) grew = members.insert(pid).second;
    }
  }
  for (int pid : members) {
    if (auto it = all.find(pid); it != all.end()) out.emplace(pid, it->second);
  }
  return out;
}

bool log_says(const fs::path& logs, std::string_view line) {
  std::error_code ec;
  for (fs::directory_iterator it(logs, ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream in(it->path());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.find(line) != std::string::npos) return true;
  }
  return false;
}

int run_app_child(const fs::path& root) {
  return app::testing::run_gui_entry(
      root, [](shell::App&) -> shell::Result<void> { return {}; }, /*signed_in=*/true,
      std::chrono::seconds(3600));
}

void fail(const char* why) {
  std::fprintf(stderr, "bench_idle: %s\nSUMMARY idle: cpu-pct=n/a seconds=n/a rooms=%d\n", why,
               kRooms);
}

int run_parent(const char* self) {
  int seconds = bench::sized(60, 2);
  if (const char* s = std::getenv("TOVRA_BENCH_IDLE_SECONDS")) seconds = std::max(1, std::atoi(s));
  auto hs = testkit::Homeserver::start();
  if (!hs) return fail("the homeserver did not start"), 1;
  if (!(*hs)->register_user("alice", "pw-a", "Alice") ||
      !(*hs)->register_user("bob", "pw-b", "Bob"))
    return fail("users could not be registered"), 1;
  for (int i = 0; i < kRooms; ++i) {
    auto room = (*hs)->create_room(
        "@alice:localhost", base::json::Value::object({{"name", fmt::format("Room {:03}", i)},
                                                       {"preset", "private_chat"}}));
    if (!room || !(*hs)->invite("@alice:localhost", *room, "@bob:localhost") ||
        !(*hs)->join_room("@bob:localhost", *room) ||
        !(*hs)->send_text("@bob:localhost", *room, fmt::format("Hello from room {}", i))) {
      return fail("the rooms could not be made"), 1;
    }
  }
  const fs::path root = fs::temp_directory_path() / fmt::format("tovra-bench-idle-{}", getpid());
  fs::remove_all(root);
  auto signed_in = app::testing::sign_in_account(
      root / "data" / "tamsi.messenger", (*hs)->base_url(), "alice", "pw-a",
      std::make_shared<matrix_core::testing::RecordingSink>());
  if (!signed_in) return fail("alice could not be signed in"), 1;

  const pid_t child = fork();
  if (child == 0) {
    setenv("HOME", root.c_str(), 1);
    execl(self, self, "--child", root.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  auto stop = [&] {
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    std::error_code ec;
    fs::remove_all(root, ec);
  };
  const fs::path logs = root / "state" / "tamsi.messenger" / "logs";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!log_says(logs, "first Matrix sync response received")) {
    if (std::chrono::steady_clock::now() > deadline)
      return stop(), fail("no first sync in 120 s"), 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::this_thread::sleep_for(kSettle);
  const auto before = tree(child);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto after = tree(child);
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  long long total = 0;
  for (const auto& [pid, p] : after) {
    auto was = before.find(pid);
    const long long used = p.ticks - (was == before.end() ? 0 : was->second.ticks);
    total += used;
    std::printf("%-8d %-24s %6.2f%%\n", pid, p.name.c_str(), 100.0 * used / tick / seconds);
  }
  stop();
  const double pct = 100.0 * static_cast<double>(total) / tick / seconds;
  std::fprintf(stderr, "SUMMARY idle: cpu-pct=%.2f seconds=%d rooms=%d\n", pct, seconds, kRooms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--child") return run_app_child(argv[2]);
  if (!bench::ensure_display(argc, argv, "TOVRA_BENCH_IDLE_XVFB")) return 1;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';
  return run_parent(self);
}

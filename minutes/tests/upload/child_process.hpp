// The kill tests' child: this test binary started again with one test selected and its job in an
// environment variable, its output dropped.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace minutes::upload::testing {

inline pid_t spawn_test_child(const std::string& test, const char* variable, const std::string& job) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string(variable) + "=" + job);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=" + test;
  char* argv[] = {exe.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  return pid;
}

// How a child that was to be killed ended.
enum class ChildEnd { Killed, Finished, Failed };

// Waits for `child` to end by itself.
inline ChildEnd wait_child(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return ChildEnd::Failed;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return ChildEnd::Killed;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::Finished : ChildEnd::Failed;
}

// Kills `child` with SIGKILL after `delay` and reaps it.
inline ChildEnd kill_child_after(pid_t child, std::chrono::microseconds delay) {
  std::this_thread::sleep_for(delay);
  kill(child, SIGKILL);
  return wait_child(child);
}

// The time of one whole run of a child, which must succeed (zero when it fails): kills drawn
// within it fall anywhere in a run, however fast this build runs it.
inline std::chrono::microseconds time_whole_run(pid_t child) {
  const auto started = std::chrono::steady_clock::now();
  const ChildEnd end = wait_child(child);
  EXPECT_EQ(end, ChildEnd::Finished) << "the calibration run failed";
  if (end != ChildEnd::Finished) return std::chrono::microseconds(0);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
}

}  // namespace minutes::upload::testing

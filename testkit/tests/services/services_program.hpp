#pragma once
// The testkit-services program started for a test as `make services` starts it: its "name value"
// lines up to "ready" are read, and it is interrupted as Ctrl-C does (killed if the test ends
// first).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace testkit::services_test {

using namespace std::chrono_literals;

// The program, started; its "name value" lines up to "ready" are read.
class Program {
 public:
  explicit Program(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> text{TESTKIT_SERVICES_PROGRAM};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~Program() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }

  // Reads lines until "ready" (true) or the end of the output or 30 s (false).
  bool wait_ready() {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string buffer;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
        std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        if (line == "ready") return true;
        auto space = line.find(' ');
        if (space != std::string::npos) lines_[line.substr(0, space)] = line.substr(space + 1);
      }
    }
    return false;
  }
  pid_t pid() const { return pid_; }
  std::string line(const std::string& name) const {
    auto it = lines_.find(name);
    return it == lines_.end() ? std::string() : it->second;
  }
  // Interrupts the program as Ctrl-C does; its exit status.
  int interrupt() {
    ::kill(pid_, SIGINT);
    int status = -1;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
  std::map<std::string, std::string> lines_;
};

}  // namespace testkit::services_test

#pragma once
// testkit-services started as `make services` starts it, for journeys against the whole set of
// services: the program at TESTKIT_SERVICES_PROGRAM, its "name value" lines read up to "ready",
// stopped with SIGINT when the object goes.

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

namespace app::testing {

class ServicesProcess {
 public:
  explicit ServicesProcess(const std::vector<std::string>& args) {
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
  ServicesProcess(const ServicesProcess&) = delete;
  ServicesProcess& operator=(const ServicesProcess&) = delete;
  ~ServicesProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGINT);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }

  // Whether the services said "ready" within `limit`.
  bool wait_ready(std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string buffer;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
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

  // The value of the line `name` printed before "ready"; empty when there was none.
  std::string line(const std::string& name) const {
    auto it = lines_.find(name);
    return it == lines_.end() ? std::string() : it->second;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::map<std::string, std::string> lines_;
};

}  // namespace app::testing

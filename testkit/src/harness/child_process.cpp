/*
 * Runs one test of the current test binary in a second process and reads the lines it reports. The
 * constructor passes the write end of a pipe through an environment variable; the child writes to
 * it with report_to_parent, and the parent takes the text apart in line().
 */
#include "testkit/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace testkit {

ChildProcess::ChildProcess(const std::string& test,
                           const std::map<std::string, std::string>& settings,
                           const std::string& fd_variable, const std::filesystem::path& log) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  // The log may close on exec because its dup2 copy on stdout stays open. The pipe is made without
  // that flag, since the child needs the write end.
  int out = ::open(log.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  std::vector<std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) vars.emplace_back(*e);
  for (const auto& [k, v] : settings) vars.push_back(k + "=" + v);
  vars.push_back(fd_variable + "=" + std::to_string(fds[1]));
  // Filled only once vars is complete, as growing vars could move the strings.
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string exe = std::filesystem::read_symlink("/proc/self/exe");
  std::string filter = "--gtest_filter=" + test;
  // Lets the named test be a DISABLED_ one, which an ordinary run skips.
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::string brief = "--gtest_brief=1";
  char* argv[] = {exe.data(), filter.data(), disabled.data(), brief.data(), nullptr};
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    ::dup2(out, STDOUT_FILENO);
    ::execve(exe.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(fds[1]);
  fd_ = fds[0];
}

ChildProcess::~ChildProcess() {
  if (fd_ >= 0) ::close(fd_);
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Text after the newline waits in buffer_: "ab\ncd" gives "ab" and keeps "cd".
std::optional<std::string> ChildProcess::line() {
  for (;;) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string l = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return l;
    }
    char chunk[512];
    auto got = ::read(fd_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

void ChildProcess::kill() {
  if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
}

// Returns the raw waitpid status: exit code 3 comes back as 768.
int ChildProcess::wait() {
  int status = 0;
  if (pid_ > 0 && !reaped_) ::waitpid(pid_, &status, 0);
  reaped_ = true;
  return status;
}

void report_to_parent(int fd, const std::string& line) {
  [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
}

}  // namespace testkit

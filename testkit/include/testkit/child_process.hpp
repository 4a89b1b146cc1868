#pragma once
// A test program running one of its own tests in a child process: the program image is executed
// afresh (never a fork that goes on running, which deadlocks a threaded parent), with
// --gtest_filter on that test, settings added to the environment and a pipe on which the child
// reports lines. The child learns the pipe's descriptor from the environment variable named by
// `fd_variable`; its standard output goes to a log file. For kill tests: the parent reads the
// reports and may kill the child at any moment.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace testkit {

class ChildProcess {
 public:
  // `test` is the full gtest name of the child's test ("Suite.DISABLED_Child").
  ChildProcess(const std::string& test, const std::map<std::string, std::string>& settings,
               const std::string& fd_variable, const std::filesystem::path& log);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0 && fd_ >= 0; }
  // The next reported line; none once the child closed the pipe (ended or was killed).
  std::optional<std::string> line();
  void kill();
  // The exit status as waitpid gives it.
  int wait();

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
  std::string buffer_;
};

// For the child: writes one report line to the pipe's descriptor (one write of less than
// PIPE_BUF bytes: whole, or not at all when the process dies).
void report_to_parent(int fd, const std::string& line);

}  // namespace testkit

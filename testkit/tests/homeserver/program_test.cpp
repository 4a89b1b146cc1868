// The stand-alone testkit-homeserver program: what it tells the person who started it when it
// cannot serve or cannot set up what it was asked to.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/try_out.hpp"

extern char** environ;

namespace testkit::hs_test {
namespace {

// A loopback port that another program listens on.
class HeldPort {
 public:
  // Binding with port 0 in the address lets the kernel choose a free port, and getsockname then
  // writes the chosen one back into the same `addr`. If any step fails, the chain of conditions
  // stops and `port_` stays 0, which a test must check before it relies on the port.
  HeldPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(fd_, 1) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~HeldPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The destructor closes the descriptor, so a copy would close it a second time, perhaps after
  // the number had been given to another file.
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// The initial status of -1 does not read as a normal exit: its low seven bits are 127, not 0, so
// WIFEXITED is false. A run that never started therefore fails the first assertion of its test
// instead of passing as exit code 0.
struct ProgramRun {
  std::string output;  // standard output and standard error, as they came
  int status = -1;     // as waitpid gives it
};

// Runs the program to its end. One that prints its base URL has started serving instead of
// failing: `serving` is given its port, then it is stopped, so that the test ends either way.
ProgramRun run_program(const std::vector<std::string>& args,
                       const std::function<void(int port)>& serving = {}) {
  // Both output streams of the child go into one pipe, which is read until the child closes it,
  // and only then is the child reaped. Reading first matters, because a child that fills the pipe
  // would block and never exit while the parent sat in waitpid.
  ProgramRun run;
  int pipe_fds[2];
  // Close-on-exec keeps the original pipe ends out of the child. The copies made by dup2 as
  // descriptors 1 and 2 do not inherit that flag, so they are what the program writes to.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  std::vector<std::string> argv_text{TESTKIT_HOMESERVER_PROGRAM};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into the strings of `argv_text`, so that vector must not change or go away
  // before the spawn. The list has to end with a null pointer.
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  // The parent's own write end is closed along with the file actions. While it stayed open, the
  // read loop would never see end of file, even after the child had gone.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    run.output = "spawn failed";
    return run;
  }
  char buffer[4096];
  bool stopped = false;
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    run.output.append(buffer, static_cast<std::size_t>(n));
    const std::size_t url = run.output.find("http://127.0.0.1:");
    if (!stopped && url != std::string::npos && run.output.find('\n', url) != std::string::npos) {
      if (serving) serving(std::atoi(run.output.c_str() + url + 17));
      ::kill(pid, SIGTERM);
      stopped = true;
    }
  }
  ::close(pipe_fds[0]);
  ::waitpid(pid, &run.status, 0);
  return run;
}

TEST(HomeserverProgram, TakenPortSaysWhyAndHowToPickAnother) {
  // `held` must live until the end of the test, because both the in-process start and the separate
  // program have to find the port taken.
  HeldPort held;
  ASSERT_NE(held.port(), 0);
  const std::string port = std::to_string(held.port());

  HomeserverOptions options;
  options.port = held.port();
  auto in_process = Homeserver::start(options);
  ASSERT_FALSE(in_process);
  EXPECT_EQ(in_process.error(), "binding 127.0.0.1:" + port + " failed: Address already in use");

  ProgramRun run = run_program({"--port", port, "--user", "alice:alice-password"});
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  // The whole output is compared, so an extra or missing line fails too. The first line repeats
  // the error that Homeserver::start returned above, behind the program's name, and the others add
  // the advice.
  EXPECT_EQ(run.output,
            "testkit-homeserver: binding 127.0.0.1:" + port +
                " failed: Address already in use\n"
                "testkit-homeserver: another program listens on port " + port +
                " (`ss -ltnp 'sport = :" + port + "'` names it)\n"
                "testkit-homeserver: pick another port with --port PORT"
                " (make homeserver HOMESERVER_PORT=PORT)\n");
}

TEST(HomeserverProgram, ScheduleRoomWithoutAnOwnerIsRefused) {
  // The command line has a schedule room but no --user. The run must end by itself with status 1
  // and must not print a base URL.
  ProgramRun run = run_program({"--port", "0", "--schedule-room", "Planning"});
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_EQ(run.output,
            "testkit-homeserver: schedule room Planning: --schedule-room needs a new --user to own"
            " it\n");
}

TEST(HomeserverProgram, MinutesServeBesideTheHomeserverAndMakeTheirOwnConfiguration) {
  ProgramRun serving = run_program({"--port", "0", "--user", "alice:pw", "--minutes"});
  ASSERT_TRUE(WIFEXITED(serving.status)) << serving.output;
  // run_program stops a serving program with SIGTERM, so status 0 means that the program handles
  // the signal and exits in order. Death by the signal itself would make WIFEXITED false.
  EXPECT_EQ(WEXITSTATUS(serving.status), 0) << serving.output;
  EXPECT_TRUE(serving.output.starts_with("http://127.0.0.1:")) << serving.output;

  ProgramRun refused = run_program({"--port", "0", "--minutes", "--app-config", "/dev/null"});
  ASSERT_TRUE(WIFEXITED(refused.status)) << refused.output;
  // Options that contradict each other exit with 2, whereas a setup that fails, as in the two
  // tests above, exits with 1.
  EXPECT_EQ(WEXITSTATUS(refused.status), 2);
  EXPECT_EQ(refused.output,
            "testkit-homeserver: --minutes makes the app configuration itself; leave out"
            " --app-config\n");
}

// The minutes service and the schedule rooms together: the published configuration names both,
// the minutes service's address and the bridge provider the schedule rooms are reached through.
TEST(HomeserverProgram, MinutesAndScheduleRoomsArePublishedTogether) {
  std::optional<base::json::Value> config;
  ProgramRun run = run_program(
      {"--port", "0", "--user", "alice:pw", "--minutes", "--schedule-room", "Planning"},
      [&](int port) {
        // A failed ASSERT in here leaves only the lambda, and run_program goes on to stop the
        // child. `config` then stays empty, and the check after the run is what ends the test.
        httplib::Client client("127.0.0.1", port);
        auto answer = client.Get("/.well-known/tamsi-messenger/config");
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200);
        auto parsed = base::json::parse(answer->body);
        ASSERT_TRUE(parsed) << answer->body;
        config = std::move(*parsed);
      });
  ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
  ASSERT_TRUE(config) << run.output;
  const base::json::Value* workspaces = config->find("workspaces");
  ASSERT_TRUE(workspaces) << config->to_string();
  const base::json::Value* provider = workspaces->find("bridge_provider");
  ASSERT_TRUE(provider && provider->find("id")) << config->to_string();
  // Both sides are compared as JSON text, quotes included, so an id that is not a string cannot
  // match.
  EXPECT_EQ(provider->find("id")->to_string(),
            base::json::Value(testkit::kTryOutScheduleProvider).to_string());
  const base::json::Value* wexel = config->find("wexel");
  // `find` gives a null pointer for a missing key, so each level is checked before the next one is
  // looked up.
  ASSERT_TRUE(wexel && wexel->find("minutes") && wexel->find("minutes")->find("base_url"))
      << config->to_string();
  EXPECT_NE(workspaces->find("wexel_provider"), nullptr);
}

// The minutes service alone still names a coding provider that is not the platform's, so that
// the app's agent, bot and workspace pages have a service to ask instead of "not configured".
TEST(HomeserverProgram, MinutesAloneNameTheProviderOfTheAgentBotAndWorkspacePages) {
  std::optional<base::json::Value> config;
  ProgramRun run = run_program({"--port", "0", "--user", "alice:pw", "--minutes"}, [&](int port) {
    httplib::Client client("127.0.0.1", port);
    auto answer = client.Get("/.well-known/tamsi-messenger/config");
    ASSERT_TRUE(answer);
    auto parsed = base::json::parse(answer->body);
    ASSERT_TRUE(parsed) << answer->body;
    config = std::move(*parsed);
  });
  ASSERT_TRUE(config) << run.output;
  // A missing object, a missing id and an id that is not a string all become an empty string, so
  // the comparisons below need no null checks of their own.
  auto id_of = [](const base::json::Value* v) {
    const base::json::Value* id = v ? v->find("id") : nullptr;
    return id && id->as_string() ? id->as_string()->str() : std::string();
  };
  const base::json::Value* workspaces = config->find("workspaces");
  ASSERT_TRUE(workspaces) << config->to_string();
  const std::string coding = id_of(workspaces->find("bridge_provider"));
  EXPECT_EQ(coding, testkit::kTryOutCodingProvider) << config->to_string();
  EXPECT_NE(coding, id_of(workspaces->find("wexel_provider")));
  const base::json::Value* bridges = config->find("bridges");
  ASSERT_TRUE(bridges && bridges->as_array() && !bridges->as_array()->empty())
      << config->to_string();
  // The bridge list must agree with the workspaces section: its first entry carries the same
  // provider id.
  EXPECT_EQ(id_of(&(*bridges->as_array())[0]), coding);
}

}  // namespace
}  // namespace testkit::hs_test

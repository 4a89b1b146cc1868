// The built application on a real display: with an account signed in beforehand, a start
// restores it from the stored session and its sync loop reaches the test homeserver, as the
// application's own log shows; the toolkit found nothing to complain about on the way (no
// critical warning on standard error).

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/fs/fs.hpp"
#include "client/testing/recording_sink.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::testing {
namespace {

// The application as a child process with its folders under `root`, its standard error written
// to `stderr_file`.
class AppProcess {
 public:
  AppProcess(const std::filesystem::path& root, const std::filesystem::path& stderr_file) {
    std::vector<std::string> env = {
        "XDG_DATA_HOME=" + (root / "data").string(),
        "XDG_CONFIG_HOME=" + (root / "config").string(),
        "XDG_STATE_HOME=" + (root / "state").string(),
        "XDG_CACHE_HOME=" + (root / "cache").string(),
        "HOME=" + root.string(),
        "NO_COLOR=1",
    };
    for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PATH", "XAUTHORITY"}) {
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    pid_ = fork();
    if (pid_ == 0) {
      int err = open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) dup2(err, STDERR_FILENO);
      std::vector<char*> envp;
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      char* argv[] = {const_cast<char*>(TOVRA_APP_EXECUTABLE), nullptr};
      execve(TOVRA_APP_EXECUTABLE, argv, envp.data());
      _exit(127);
    }
  }
  ~AppProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  bool started() const { return pid_ > 0; }
  // False once the process has ended.
  bool running() {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }

 private:
  pid_t pid_ = -1;
};

std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

TEST(AppRestore, TheSecondStartRestoresTheAccountAndItsSyncLoopReachesTheHomeserver) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto hs = testkit::Homeserver::start();
  ASSERT_TRUE(hs) << hs.error();
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a", "Alice"));
  auto root =
      std::filesystem::temp_directory_path() / ("tovra-restore-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  auto data_dir = root / "data" / "tamsi.messenger";
  auto signed_in = sign_in_account(data_dir, (*hs)->base_url(), "alice", "pw-a",
                                   std::make_shared<matrix_core::testing::RecordingSink>());
  ASSERT_TRUE(signed_in) << signed_in.error();
  (*hs)->clear_requests();

  const auto log_file = root / "state" / "tamsi.messenger" / "logs" / ("messenger." + today());
  const auto stderr_file = root / "stderr.txt";
  std::string log;
  {
    AppProcess app(root, stderr_file);
    ASSERT_TRUE(app.started());
    EXPECT_TRUE(
        (*hs)->wait_for_requests("GET", "/_matrix/client/v3/sync", 1, std::chrono::seconds(20)));
    // The loop goes on from where the sign-in left it, so its request waits for news: a new room
    // of the account answers it.
    EXPECT_TRUE(
        (*hs)->create_room("@alice:localhost", base::json::Value::object({{"name", "News"}})));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until && app.running()) {
      log = base::fs::read_file(log_file).value_or("");
      if (log.find("first Matrix sync response received") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(app.running()) << log;
  }
  EXPECT_NE(log.find("first Matrix sync response received homeserver=\"" + (*hs)->base_url()),
            std::string::npos)
      << log;
  // A start the toolkit has nothing critical to say about: neither on standard error (before the
  // application forwards GLib's messages to its log, and from the web processes) nor in the log.
  const std::string errors = base::fs::read_file(stderr_file).value_or("");
  for (const char* critical :
       {"Gtk-CRITICAL", "Gdk-CRITICAL", "GLib-CRITICAL", "GLib-GObject-CRITICAL"}) {
    EXPECT_EQ(errors.find(critical), std::string::npos) << errors;
  }
  EXPECT_EQ(log.find("ERROR glib::"), std::string::npos) << log;
  // The stored tokens were used: nobody signed in again.
  EXPECT_TRUE((*hs)->requests_to("POST", "/_matrix/client/v3/login").empty());
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

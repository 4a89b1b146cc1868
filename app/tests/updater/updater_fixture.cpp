/*
 * Gives updater tests an installed program, a signed feed on loopback and an updater wired to
 * both. `SetUp` puts a copy of /bin/true in place as the old version, and `release` signs a
 * package that a test can publish. `check` and `apply` run the updater's asynchronous work to its
 * end on `io_`, so a test reads like plain sequential code. Afterwards `published` gives the
 * states that were announced, and `expect_untouched` verifies that a failed update left no trace.
 */
#include "updater_fixture.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <utility>

#include "app/events/events.hpp"
#include "base/runtime/testing.hpp"

namespace app::updater::updater_testing {

// A file that cannot be opened gives an empty string, not an error; `SetUp` checks for that.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program with no arguments; true when it started and exited 0.
bool starts(const std::filesystem::path& program) {
  pid_t pid = fork();
  if (pid == 0) {
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    // Reached only when the program could not be started; 127 then makes the parent answer false,
    // as does a death by signal.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void UpdaterTest::SetUp() {
  SettingsAppTest::SetUp();
  auto ca = testkit::TestCa::create();
  ASSERT_TRUE(ca) << ca.error();
  ca_.emplace(std::move(*ca));
  auto server = testkit::UpdateServer::start(*ca_);
  ASSERT_TRUE(server) << server.error();
  server_ = std::move(*server);
  auto signer = testkit::MinisignSigner::generate();
  ASSERT_TRUE(signer) << signer.error();
  signer_.emplace(std::move(*signer));

  // Both are real programs of this system, so whichever one is installed can actually be started.
  old_program_ = read_all("/bin/true");
  new_program_ = read_all("/bin/echo");
  ASSERT_FALSE(old_program_.empty());
  ASSERT_FALSE(new_program_.empty());
  // The program gets a folder of its own, which lets `expect_untouched` treat any other file there
  // as a leftover.
  std::filesystem::create_directories(root_ / "opt");
  executable_ = root_ / "opt" / "tovra";
  std::ofstream(executable_, std::ios::binary) << old_program_;
  std::filesystem::permissions(executable_, std::filesystem::perms::owner_all);

  base::http::ClientOptions options;
  options.ca_file = ca_->ca_cert_file();
  // The client shares `io_` with the updater's work, so its requests advance only while that
  // context is being run.
  client_ = std::make_shared<base::http::Client>(io_.get_executor(), options);
  env_ = std::make_shared<UpdaterEnvironment>();
  env_->config.endpoints = {server_->endpoint()};
  env_->config.public_key = signer_->public_key_base64();
  env_->config.current_version = "1.0.0";
  env_->config.executable = executable_;
  env_->client = client_;
  // Counts restarts instead of performing them, so the test process survives an applied update.
  env_->restart = [this] { ++restarts_; };
  manager_ = std::make_shared<UpdaterManager>(true);
}

void UpdaterTest::TearDown() {
  client_.reset();
  env_.reset();
  server_.reset();
  SettingsAppTest::TearDown();
}

testkit::PublishedRelease UpdaterTest::release(std::string version, std::string package) {
  testkit::PublishedRelease r;
  r.version = std::move(version);
  r.notes = "Faster sync";
  // Signing must come before the move on the next line, which takes the content out of `package`.
  r.signature = signer_->sign_base64(package);
  r.package = std::move(package);
  return r;
}

UpdaterState UpdaterTest::check() {
  return base::testing::run_until_complete(io_, check_and_download_update(*app_, manager_, env_));
}

std::expected<void, CoreError> UpdaterTest::apply(std::optional<std::string> version) {
  return base::testing::run_until_complete(io_,
                                           apply_update(*app_, manager_, env_, std::move(version)));
}

std::vector<UpdaterState> UpdaterTest::published() {
  std::vector<UpdaterState> out;
  for (auto& e : app_->emitted()) {
    if (e.event != events::kUpdateStateChanged) continue;
    auto state = base::json::read<UpdaterState>(e.payload);
    // A payload that cannot be read fails the test but is skipped, so the remaining states are
    // still returned in the order they were emitted.
    EXPECT_TRUE(state) << e.payload;
    if (state) out.push_back(*state);
  }
  return out;
}

// Checks the content, the restart count and the folder, so a download or backup file left beside
// the program is caught as well.
void UpdaterTest::expect_untouched() {
  EXPECT_EQ(read_all(executable_), old_program_);
  EXPECT_EQ(restarts_, 0);
  for (const auto& e : std::filesystem::directory_iterator(executable_.parent_path())) {
    EXPECT_EQ(e.path().filename(), "tovra") << "left behind: " << e.path();
  }
}

}  // namespace app::updater::updater_testing

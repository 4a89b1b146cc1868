// A SIGKILL in the middle of account switches: the registry and both session files on disk stay
// whole, and the next start restores whichever account the registry names.
//
// The switching runs in a child process: this test binary again, started with the child's
// environment, which runs SwitchChild.SwitchesUntilKilled alone.

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "accounts/accounts_fixture.hpp"

namespace matrix_core::accounts::testing {
namespace {

constexpr const char* kChildData = "TOVRA_SWITCH_CHILD_DATA";
constexpr const char* kChildIds = "TOVRA_SWITCH_CHILD_IDS";

// Switches between the two accounts forever, counting each finished switch in "switches".
TEST(SwitchChild, SwitchesUntilKilled) {
  const char* data = std::getenv(kChildData);
  const char* ids = std::getenv(kChildIds);
  if (!data || !ids) GTEST_SKIP() << "runs only as the child of the kill test";
  std::string both(ids);
  auto comma = both.find(',');
  std::string accounts[2] = {both.substr(0, comma), both.substr(comma + 1)};
  base::Runtime rt;
  auto core = restored_core(rt, data);
  ASSERT_TRUE(core);
  for (int n = 0;; ++n) {
    auto switched = base::testing::block_on(rt, switch_account(*core, accounts[n % 2]));
    ASSERT_TRUE(switched) << switched.error().display();
    std::ofstream(std::filesystem::path(data) / "switches") << n + 1;
  }
}

int switches_done(const std::filesystem::path& data) {
  std::ifstream in(data / "switches");
  int n = 0;
  in >> n;
  return n;
}

TEST_F(AccountsFixture, AKillDuringSwitchesLeavesEveryFileWhole) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  ASSERT_TRUE(sign_in("bob", "pw-b", true));
  const std::string alice = id_of("@alice:localhost");
  const std::string bob = id_of("@bob:localhost");
  core_.reset();
  rt_.reset();

  // Each round kills the child after a different number of finished switches, so the kill
  // lands at a different point of a switch.
  for (int round = 0; round < 4; ++round) {
    std::filesystem::remove(data_ / "switches");
    pid_t child = spawn_test_child(
        "SwitchChild.SwitchesUntilKilled",
        {std::string(kChildData) + "=" + data_.string(), std::string(kChildIds) + "=" + alice + "," + bob});
    ASSERT_NE(child, 0);

    const int target = 2 + round;
    bool reached = matrix_core::testing::eventually([&] {
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) return true;  // ended early: see below
      return switches_done(data_) >= target;
    });
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(reached);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself in round " << round;

    auto registry = registry_on_disk();
    ASSERT_EQ(registry.accounts.size(), 2u) << "round " << round;
    ASSERT_TRUE(registry.active_account_id);
    for (const auto& id : {alice, bob}) {
      auto text = base::fs::read_file(account_dir(id) / session::kSessionFileName);
      ASSERT_TRUE(text) << id;
      EXPECT_TRUE(session::parse_session(*text)) << id;
    }
    const std::string expected =
        *registry.active_account_id == alice ? "@alice:localhost" : "@bob:localhost";
    open_core();
    auto restored = run(restore_session_with_mode(*core_, SessionRestoreMode::Full));
    ASSERT_TRUE(restored) << restored.error().display();
    EXPECT_TRUE(restored->has_session) << "round " << round;
    EXPECT_EQ(restored->user_id, expected);
    core_.reset();
    rt_.reset();
  }
}

}  // namespace
}  // namespace matrix_core::accounts::testing

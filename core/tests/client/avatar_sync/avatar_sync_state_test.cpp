/*
 * Checks how the saved state of the avatar copy is read, counted up and written, and which IP
 * addresses count as public. The state tests share a fixture that gives each one an empty
 * directory. They plant a file there or let record_failure write one, then mostly read it back
 * through AvatarSyncState::load, so the assertions see what reached the disk. The address test
 * needs no directory and runs a table through parse_ip_address and is_public_ip.
 */
#include "matrix_core/client/avatar_sync/avatar_sync_state.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/fs/fs.hpp"

namespace matrix_core::client::avatar_sync {
namespace {

class AvatarSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests that run at the same time, in one
    // process or several, out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("avatar_sync_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a run that died before TearDown may have left a state file under
    // this very name.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(AvatarSyncTest, UnusableFilesGiveTheDefaultState) {
  EXPECT_EQ(AvatarSyncState::load(dir_), AvatarSyncState{});
  // In turn: another version, no status, a negative count, cut-off JSON and a repeated key. load
  // reports no error for them; the caller just gets the default state, as with no file at all.
  for (const char* text : {R"({"version":2,"status":"done"})", R"({"version":1})",
                           R"({"version":1,"status":"done","attempts":-1})", "{",
                           R"({"version":1,"status":"done","status":"done"})"}) {
    ASSERT_TRUE(base::fs::write_atomic(dir_ / kAvatarSyncFileName, text));
    EXPECT_EQ(AvatarSyncState::load(dir_), AvatarSyncState{}) << text;
  }
  // An unknown key is ignored, and a missing attempts or updated_at reads as 0, so neither makes
  // the file unusable.
  ASSERT_TRUE(base::fs::write_atomic(dir_ / kAvatarSyncFileName,
                                     R"({"version":1,"status":"done","reason":"synced","x":1})"));
  auto state = AvatarSyncState::load(dir_);
  EXPECT_EQ(state.status, "done");
  EXPECT_EQ(state.reason, "synced");
  EXPECT_EQ(state.attempts, 0u);
  EXPECT_EQ(state.updated_at, 0u);
}

TEST_F(AvatarSyncTest, ThreeFailuresAcrossLaunchesEndTheSync) {
  auto failure = CoreError::matrix("upload failed");
  for (std::uint32_t launch = 1; launch <= 3; ++launch) {
    // Loading afresh in each round stands for a new launch: the count can only come from the file.
    // It goes 1 and 2 with "pending", then 3 with "done".
    auto state = AvatarSyncState::load(dir_);
    ASSERT_EQ(state.status, "pending");
    EXPECT_EQ(record_failure(state, dir_, failure), failure);
    auto saved = AvatarSyncState::load(dir_);
    EXPECT_EQ(saved.attempts, launch);
    EXPECT_GT(saved.updated_at, 0u);
    EXPECT_EQ(saved.status, launch < 3 ? "pending" : "done");
  }
  auto final_state = AvatarSyncState::load(dir_);
  EXPECT_EQ(final_state.reason, "failed");
  auto text = *base::fs::read_file(dir_ / kAvatarSyncFileName);
  // Pins key order, indentation and null for unset values. The match stops after attempts because
  // the time of the update differs from run to run.
  EXPECT_TRUE(
      text.starts_with("{\n  \"version\": 1,\n  \"status\": \"done\",\n  \"reason\": \"failed\",\n"
                       "  \"source_id\": null,\n  \"mxc_uri\": null,\n  \"attempts\": 3,\n"))
      << text;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "avatar-sync.json.tmp"));
}

TEST_F(AvatarSyncTest, AttemptsSaturateAndASaveFailureReplacesTheError) {
  AvatarSyncState state;
  // This is the largest 32-bit unsigned value; one more would wrap to 0 and look like a copy that
  // never failed.
  state.attempts = 4294967295u;
  record_failure(state, dir_, CoreError::matrix("x"));
  EXPECT_EQ(state.attempts, 4294967295u);

  // A regular file in the place of a parent directory makes creating "sub" fail whatever rights
  // the test runs with.
  ASSERT_TRUE(base::fs::write_atomic(dir_ / "file", "x"));
  AvatarSyncState fresh;
  auto error = record_failure(fresh, dir_ / "file" / "sub", CoreError::matrix("x"));
  EXPECT_EQ(error.kind(), CoreError::Kind::Storage);
  EXPECT_TRUE(error.text().starts_with("create avatar sync dir: ")) << error.text();
}

TEST(IsPublicIpTest, RefusesEverySpecialPurposeRange) {
  struct Case {
    const char* address;
    bool is_public;
  } cases[] = {
      {"8.8.8.8", true},
      {"100.63.255.255", true},
      {"100.128.0.0", true},
      {"100.64.0.1", false},
      {"100.127.255.255", false},
      {"172.15.0.1", true},
      {"172.32.0.1", true},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"192.0.2.5", false},
      {"192.0.3.5", true},
      {"0.0.0.0", false},
      {"10.1.2.3", false},
      {"127.0.0.1", false},
      {"169.254.1.1", false},
      {"192.0.0.8", false},
      {"192.168.1.1", false},
      {"198.18.0.1", false},
      {"198.19.255.255", false},
      {"198.20.0.1", true},
      {"198.51.100.7", false},
      {"203.0.113.9", false},
      {"224.0.0.1", false},
      {"240.0.0.1", false},
      {"255.255.255.255", false},
      {"192.88.99.1", false},
      {"::", false},
      {"::1", false},
      {"fe80::1", false},
      {"fd00::1", false},
      {"fc00::1", false},
      {"ff02::1", false},
      {"fec0::1", false},
      {"2a00::1", true},
      {"2606:4700::1111", true},
      {"::ffff:127.0.0.1", false},
      {"::ffff:10.1.2.3", false},
      {"::ffff:8.8.8.8", true},
      {"::127.0.0.1", false},
      {"::8.8.8.8", true},
      {"64:ff9b::10.0.0.1", false},
      {"64:ff9b::8.8.8.8", true},
      {"64:ff9b:1::1", false},
      {"100::1", false},
      {"2001:db8::1", false},
      {"2001::1", false},
      {"2001:2::1", false},
      {"2001:1::1", true},
      {"2001:20::1", true},
      {"2001:4:112::1", true},
      {"2002:0a00:0001::1", false},
      {"2002:0808:0808::1", true},
      {"3fff::1", false},
      {"5f00::1", false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_ip_address(c.address);
    ASSERT_TRUE(parsed) << c.address;
    EXPECT_EQ(is_public_ip(*parsed), c.is_public) << c.address;
  }
  // The parser takes bare addresses only: a host name is not resolved, and the brackets of a URL
  // host must be removed first.
  EXPECT_FALSE(parse_ip_address("example.org"));
  EXPECT_FALSE(parse_ip_address("[::1]"));
}

}  // namespace
}  // namespace matrix_core::client::avatar_sync

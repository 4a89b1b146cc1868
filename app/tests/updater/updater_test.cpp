// The updater against an update feed on loopback: a signed release is found, downloaded with
// progress, verified and installed over the executable; a tampered or foreign-signed package is
// refused and nothing is replaced; the test channel, a refused feed and the automatic switch.
// A killed install, the commands, an unwritable folder and the automatic check are in
// updater_install_test.cpp; packages, feeds and the restart in update_package_test.cpp.

#include "app/updater/updater.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/settings/settings.hpp"
#include "updater_fixture.hpp"

namespace app::updater {
namespace {

using updater_testing::read_all;
using updater_testing::starts;
using updater_testing::UpdaterTest;

TEST_F(UpdaterTest, ASignedReleaseIsDownloadedWithProgressThenInstalledAndRestartedInto) {
  server_->publish(release("1.1.0", new_program_));
  UpdaterState state = check();
  EXPECT_EQ(state.error, std::nullopt);
  EXPECT_TRUE(state.checked);
  EXPECT_FALSE(state.checking);
  EXPECT_TRUE(state.update_available);
  EXPECT_TRUE(state.update_downloaded);
  EXPECT_FALSE(state.downloading);
  EXPECT_EQ(state.version, "1.1.0");
  EXPECT_EQ(state.body, "Faster sync");
  EXPECT_EQ(state.progress, std::nullopt);
  EXPECT_EQ(server_->feed_requests(),
            std::vector<std::string>{"/messenger/update/linux/x86_64/1.0.0"});
  // A check downloads but installs nothing.
  EXPECT_EQ(read_all(executable_), old_program_);

  // Progress grew chunk by chunk up to the announced size.
  std::uint64_t last = 0;
  bool any = false;
  for (const auto& s : published()) {
    if (!s.progress || s.progress->downloaded == 0) continue;
    any = true;
    EXPECT_GE(s.progress->downloaded, last);
    EXPECT_EQ(s.progress->total, new_program_.size());
    last = s.progress->downloaded;
  }
  EXPECT_TRUE(any);
  EXPECT_EQ(last, new_program_.size());

  // A second check finds the same version held and downloads nothing.
  state = check();
  EXPECT_TRUE(state.update_downloaded);
  EXPECT_EQ(server_->package_downloads(), 1u);

  ASSERT_TRUE(apply());
  EXPECT_EQ(server_->package_downloads(), 1u);  // the held package was installed
  EXPECT_EQ(read_all(executable_), new_program_);
  EXPECT_TRUE(starts(executable_));
  EXPECT_EQ(std::filesystem::status(executable_).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(restarts_, 1);
}

TEST_F(UpdaterTest, ATamperedOrForeignSignedPackageIsRefusedAndNothingIsReplaced) {
  struct Case {
    std::string name;
    testkit::PublishedRelease release;
  };
  auto other = *testkit::MinisignSigner::generate();
  std::string tampered = new_program_;
  tampered[tampered.size() / 2] ^= 0x01;
  auto tampered_release = release("1.1.0", new_program_);
  tampered_release.package = tampered;
  auto foreign = release("1.1.0", new_program_);
  foreign.signature = other.sign_base64(new_program_);
  auto legacy_tampered = release("1.1.0", new_program_);
  legacy_tampered.signature = signer_->sign_base64(new_program_, /*prehashed=*/false);
  legacy_tampered.package = tampered;
  auto garbage = release("1.1.0", new_program_);
  garbage.signature = "bm90IGEgc2lnbmF0dXJl";
  for (const Case& c : std::vector<Case>{{"tampered", tampered_release},
                                         {"another key", foreign},
                                         {"tampered, not prehashed", legacy_tampered},
                                         {"not a signature", garbage}}) {
    server_->publish(c.release);
    UpdaterState state = check();
    ASSERT_TRUE(state.error) << c.name;
    EXPECT_TRUE(state.error->starts_with("download update: ")) << c.name << ": " << *state.error;
    EXPECT_TRUE(state.update_available) << c.name;
    EXPECT_FALSE(state.update_downloaded) << c.name;
    EXPECT_FALSE(state.downloading) << c.name;
    auto applied = apply();
    ASSERT_FALSE(applied) << c.name;
    EXPECT_TRUE(applied.error().text().starts_with("download update: ")) << c.name;
    expect_untouched();
  }
}

TEST_F(UpdaterTest, NoUpdateIsNotAnErrorForTheCheckButIsForTheApply) {
  UpdaterState state = check();
  EXPECT_TRUE(state.checked);
  EXPECT_FALSE(state.update_available);
  EXPECT_EQ(state.error, std::nullopt);

  server_->publish(release("1.0.0", new_program_));  // not newer than the running version
  state = check();
  EXPECT_FALSE(state.update_available);

  auto applied = apply("   ");  // blank: no version
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().text(), "No update is available.");
  state = manager_->state();
  EXPECT_TRUE(state.checked);
  EXPECT_FALSE(state.update_available);
  EXPECT_EQ(state.version, std::nullopt);
  EXPECT_EQ(state.error, "No update is available.");
  expect_untouched();
}

TEST_F(UpdaterTest, APackageWithoutContentLengthReportsNoTotal) {
  auto r = release("2.0.0-beta.1", new_program_);
  r.chunked = true;
  server_->publish(r);
  ASSERT_TRUE(apply());
  bool any = false;
  for (const auto& s : published()) {
    if (!s.progress || s.progress->downloaded == 0) continue;
    any = true;
    EXPECT_EQ(s.progress->total, std::nullopt);
  }
  EXPECT_TRUE(any);
  EXPECT_EQ(read_all(executable_), new_program_);
  EXPECT_EQ(restarts_, 1);
}

TEST_F(UpdaterTest, TheTestChannelInstallsTheVersionAskedFor) {
  auto applied = apply("1.2.0");
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().text(), "The test update channel is not configured.");

  env_->config.endpoints = {server_->test_endpoint()};
  for (std::string bad : {"1.2.0/../../x", "1.2"}) {
    applied = apply(bad);
    ASSERT_FALSE(applied) << bad;
    EXPECT_EQ(applied.error().text(), "invalid test update version: " + bad);
  }
  applied = apply("9.9.9");
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().text(), "Version 9.9.9 is not available for this platform.");
  expect_untouched();

  // An older version than the running one installs all the same.
  server_->publish_test_version(release("0.9.0", new_program_));
  ASSERT_TRUE(apply(" 0.9.0 "));
  EXPECT_EQ(read_all(executable_), new_program_);
  EXPECT_EQ(test_channel_root({server_->endpoint()}), std::nullopt);
}

TEST_F(UpdaterTest, ARefusedBuildOrAnHttpFeedEndsInTheStatesError) {
  env_->config.endpoints = {"http://127.0.0.1:1/messenger/update/{{target}}/{{arch}}/{{current_version}}"};
  UpdaterState state = check();
  ASSERT_TRUE(state.error);
  EXPECT_TRUE(state.error->starts_with("prepare updater: ")) << *state.error;
  EXPECT_FALSE(state.checking);
  // A new check clears the old error first.
  env_->config.endpoints = {server_->endpoint()};
  state = check();
  EXPECT_EQ(state.error, std::nullopt);
}

// A failed check says "check for update: " and its cause, in every language, whether the feed
// did not answer or answered with an error status.
TEST_F(UpdaterTest, AFailedCheckSaysCheckForUpdateAndItsCause) {
  struct Case {
    const char* name;
    const char* language;
    testkit::Fault fault;
    std::string error;  // empty: only the prefix is fixed (the transport's words follow)
  } cases[] = {
      {"dropped", "en", testkit::Fault::drop(), ""},
      {"dropped in Chinese", "zh-CN", testkit::Fault::drop(), ""},
      {"answered 503", "en", testkit::Fault::respond(503, "down"),
       "check for update: the update server answered 503"},
      {"answered 503 in Chinese", "zh-CN", testkit::Fault::respond(503, "down"),
       "check for update: the update server answered 503"},
      {"answered 404", "en", testkit::Fault::respond(404, "{}"),
       "check for update: the update server answered 404"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(settings::write_language(*app_, c.language));
    server_->http().fail_next(c.fault, 10);
    UpdaterState state = check();
    ASSERT_TRUE(state.error);
    if (c.error.empty()) {
      EXPECT_TRUE(state.error->starts_with("check for update: ")) << *state.error;
      EXPECT_GT(state.error->size(), std::string("check for update: ").size()) << *state.error;
    } else {
      EXPECT_EQ(*state.error, c.error);
    }
    EXPECT_FALSE(state.checking);
    server_->http().clear_faults();
  }
  // Nothing listens where the feed should be: the same.
  ASSERT_TRUE(settings::write_language(*app_, "en"));
  env_->config.endpoints = {
      "https://127.0.0.1:1/messenger/update/{{target}}/{{arch}}/{{current_version}}"};
  auto refused = check().error;
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->starts_with("check for update: ")) << *refused;
}

TEST_F(UpdaterTest, AutomaticUpdatesSwitchIsSavedAndPublished) {
  auto state = manager_->set_auto_update(*app_, false);
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->auto_update);
  EXPECT_FALSE(*settings::resolve_auto_update(*app_));
  EXPECT_FALSE(published().back().auto_update);
}

}  // namespace
}  // namespace app::updater

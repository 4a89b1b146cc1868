// The user's avatar on the work platform reaches the Matrix profile the way the app starts the
// copy: after the saved account is restored at start, after a sign-in from the window and after
// a switch to another saved account. The platform double holds the pictures and names them
// through the homeserver's avatar source; the homeserver's media repository and profile receive
// the copy.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <utility>

#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "app/commands/account/session_commands.hpp"
#include "app/commands/core/app_state.hpp"
#include "signin/session_commands_fixture.hpp"
#include "support/log_capture.hpp"
#include "testkit/platform_service.hpp"

namespace app::testing {
namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'a');

class AvatarSyncTest : public SessionCommandsTest {
 protected:
  void SetUp() override {
    auto platform = testkit::PlatformService::start();
    ASSERT_TRUE(platform) << platform.error();
    platform_ = std::move(*platform);
    homeserver_options_.avatar_source = [this](std::string_view user_id) {
      if (source_status_ != 0) return std::pair<int, std::string>{source_status_.load(), "{}"};
      return platform_->avatar_source(user_id);
    };
    SessionCommandsTest::SetUp();
  }
  void TearDown() override {
    SessionCommandsTest::TearDown();
    platform_.reset();
  }

  static std::string avatar_path(const std::string& user) {
    return "/_matrix/client/v3/profile/@" + user + ":localhost/avatar_url";
  }
  // Runs the app until the profile of `user` has been given an avatar.
  bool avatar_set(shell::FakeApp& app, const std::string& user) {
    return pump_until(app, [&] { return !hs_->requests_to("PUT", avatar_path(user)).empty(); });
  }

  // The profile's avatar as the homeserver now holds it, and that picture's bytes.
  std::pair<std::string, std::string> profile_picture(const std::string& user) {
    auto reader = hs_->login("@" + user + ":localhost", "reader");
    EXPECT_TRUE(reader);
    if (!reader) return {};
    httplib::Client http(hs_->base_url());
    httplib::Headers auth{{"Authorization", "Bearer " + reader->access_token}};
    auto profile = http.Get("/_matrix/client/v3/profile/@" + user + ":localhost", auth);
    EXPECT_TRUE(profile && profile->status == 200);
    if (!profile) return {};
    auto parsed = base::json::parse(profile->body);
    const auto* url = parsed ? parsed->find("avatar_url") : nullptr;
    if (!url || !url->as_string()) return {};
    std::string mxc = url->as_string()->str();
    std::string media = mxc.substr(std::string("mxc://").size());
    auto picture = http.Get("/_matrix/client/v1/media/download/" + media, auth);
    EXPECT_TRUE(picture && picture->status == 200);
    if (!picture) return {mxc, ""};
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
    return {mxc, picture->body};
  }

  // The copy's state in the account's folder.
  std::string state_of(const std::string& user) {
    for (const auto& account : registry_on_disk().accounts) {
      if (account.user_id != "@" + user + ":localhost") continue;
      auto text = base::fs::read_file(data_dir() / "accounts" / account.id / "avatar-sync.json");
      if (!text) return "";
      auto parsed = base::json::parse(*text);
      const auto* reason = parsed ? parsed->find("reason") : nullptr;
      return reason && reason->as_string() ? reason->as_string()->str() : "";
    }
    return "";
  }
  bool state_becomes(shell::FakeApp& app, const std::string& user, const std::string& reason) {
    return pump_until(app, [&] { return state_of(user) == reason; });
  }

  std::unique_ptr<testkit::PlatformService> platform_;
  // When not 0, the avatar source answers with this status instead of the platform's answer.
  std::atomic<int> source_status_ = 0;
};

// Each start of the copy waits for it and logs what kept it from completing, also when no account
// is signed in.
TEST_F(AvatarSyncTest, ACopyWithoutAnAccountLogsWhyItDidNotComplete) {
  LogCapture log;
  ASSERT_TRUE(log.installed());
  run_with([&](shell::FakeApp& app) {
    auto state = app.state<commands::AppState>();
    EXPECT_TRUE(state && state->core);
    if (!state || !state->core) return 0;
    commands::spawn_avatar_sync(*state->core);
    EXPECT_TRUE(pump_until(
        app, [&] { return log.has({" INFO ", "avatar sync did not complete", "error="}); }));
    return 0;
  });
}

TEST_F(AvatarSyncTest, TheRestoredAccountsPlatformAvatarReachesTheProfileAtStart) {
  sign_in_beforehand("alice", "pw-a", false);
  // The platform labels the picture wrongly; the copy goes by the picture itself.
  platform_->set_avatar("@alice:localhost", kPng, "image/jpeg");
  run_with([&](shell::FakeApp& app) {
    EXPECT_TRUE(avatar_set(app, "alice"));
    EXPECT_TRUE(state_becomes(app, "alice", "synced"));
    return 0;
  });
  auto [mxc, bytes] = profile_picture("alice");
  EXPECT_TRUE(mxc.starts_with("mxc://localhost/")) << mxc;
  EXPECT_EQ(bytes, kPng);
  EXPECT_EQ(platform_->avatar_downloads(), 1u);
}

// The restore command answers the active account's state; the copy was started at start-up and
// is not started again by the command.
TEST_F(AvatarSyncTest, TheRestoreCommandDoesNotStartTheCopyAgain) {
  sign_in_beforehand("alice", "pw-a", false);
  source_status_ = 500;
  LogCapture log;
  ASSERT_TRUE(log.installed());
  const std::string source = "/orvanet/v1/me/avatar-source";
  auto failures = [&] { return log.lines_with("avatar sync failed; will retry").size(); };
  run_with([&](shell::FakeApp& app) {
    EXPECT_TRUE(pump_until(app, [&] { return failures() == 1; }));
    auto restored = call(app, "matrix_restore_session");
    EXPECT_TRUE(restored.ok()) << restored.json();
    EXPECT_NE(restored.json().find(R"("hasSession":true)"), std::string::npos);
    // One more copy, started here, is the only one after the start-up copy.
    auto state = app.state<commands::AppState>();
    EXPECT_TRUE(state && state->core);
    if (!state || !state->core) return 0;
    commands::spawn_avatar_sync(*state->core);
    EXPECT_TRUE(pump_until(app, [&] { return failures() == 2; }));
    EXPECT_EQ(hs_->requests_to("GET", source).size(), 2u);
    return 0;
  });
}

TEST_F(AvatarSyncTest, ASignInFromTheWindowCopiesTheAvatarOnceOverRestarts) {
  platform_->set_avatar("@alice:localhost", kPng);
  run_with([&](shell::FakeApp& app) {
    auto c = sign_in(app, "alice", "pw-a", false);
    EXPECT_TRUE(c.ok()) << c.json();
    EXPECT_TRUE(avatar_set(app, "alice"));
    EXPECT_TRUE(state_becomes(app, "alice", "synced"));
    return 0;
  });
  EXPECT_EQ(profile_picture("alice").second, kPng);
  // A new picture on the platform later does not replace the profile's avatar: the copy is
  // made once, and the next start asks nothing.
  hs_->clear_requests();
  platform_->set_avatar("@alice:localhost", kPng + "changed");
  run_with([&](shell::FakeApp& app) {
    EXPECT_TRUE(pump_until(app, [&] {
      return !hs_->requests_to("GET", "/_matrix/client/v3/sync").empty();
    }));
    return 0;
  });
  EXPECT_TRUE(hs_->requests_to("GET", "/orvanet/v1/me/avatar-source").empty());
  EXPECT_EQ(platform_->avatar_downloads(), 1u);
}

TEST_F(AvatarSyncTest, SwitchingToAnotherSavedAccountCopiesThatAccountsAvatar) {
  sign_in_beforehand("alice", "pw-a", false);
  sign_in_beforehand("bob", "pw-b", true);
  std::string alice;
  for (const auto& a : registry_on_disk().accounts) {
    if (a.user_id == "@alice:localhost") alice = a.id;
  }
  // Bob, restored at start, has no avatar on the platform; Alice has one.
  platform_->set_avatar("@alice:localhost", kPng);
  platform_->set_avatar_url("@bob:localhost", "");
  run_with([&](shell::FakeApp& app) {
    EXPECT_TRUE(state_becomes(app, "bob", "no_source"));
    EXPECT_TRUE(hs_->requests_to("PUT", avatar_path("alice")).empty());
    auto c = call(app, "matrix_switch_account", R"({"accountId":)" + quote(alice) + "}");
    EXPECT_TRUE(c.ok()) << c.json();
    EXPECT_TRUE(avatar_set(app, "alice"));
    EXPECT_TRUE(state_becomes(app, "alice", "synced"));
    return 0;
  });
  EXPECT_EQ(profile_picture("alice").second, kPng);
  EXPECT_TRUE(hs_->requests_to("PUT", avatar_path("bob")).empty());
}

}  // namespace
}  // namespace app::testing

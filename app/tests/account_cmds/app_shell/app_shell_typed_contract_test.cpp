// The typed contract of the application-wide commands: the front end's log lines and crash
// reports, the log folder, restart, the edit actions, the unread count outside the window, the
// notification section and the custom Minutes server. Each command runs on the application
// against the test services, its answer held to the TypeScript type the front end's contract
// module gives it; each family's commands all have a case. (The updater's are in the updater
// tests, against the update feed on loopback.)

#include <unistd.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account_cmds/account_cmds_fixture.hpp"
#include "account_cmds/family_contract_cases.hpp"
#include "app/updater/updater.hpp"
#include "app/commands/app_shell/app_log_contract.hpp"
#include "app/commands/app_shell/badge_contract.hpp"
#include "app/commands/settings/notification_settings.hpp"
#include "app/commands/settings/notification_settings_contract.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::testing {
namespace {

using Case = FamilyCase;

// XDG_STATE_HOME under a folder of the test while it lives, so that the log folder is made there.
class StateHomeOverride {
 public:
  explicit StateHomeOverride(const std::filesystem::path& root) {
    if (const char* previous = std::getenv("XDG_STATE_HOME")) saved_ = previous;
    setenv("XDG_STATE_HOME", root.c_str(), 1);
  }
  ~StateHomeOverride() {
    if (saved_) {
      setenv("XDG_STATE_HOME", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
  }
  StateHomeOverride(const StateHomeOverride&) = delete;
  StateHomeOverride& operator=(const StateHomeOverride&) = delete;

 private:
  std::optional<std::string> saved_;
};

class AppShellTypedContractTest : public AccountCommandsTest {
 protected:
  std::filesystem::path state_home() {
    auto dir = std::filesystem::temp_directory_path() /
               ("tovra-state-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    return dir;
  }
};

TEST_F(AppShellTypedContractTest, EveryAppLogCommandAnswersItsContractType) {
  auto root = state_home();
  StateHomeOverride state(root);
  with_app(
      [&](shell::FakeApp& app) {
        // The relaunch goes through the updater's restart, here one that only counts: the real
        // one would start this program again once the test ends.
        auto env = app.state<updater::UpdaterEnvironment>();
        EXPECT_TRUE(env && env->restart);
        int relaunches = 0;
        if (env) env->restart = [&relaunches] { ++relaunches; };
        const std::vector<Case> cases = {
            {"app_log_frontend", R"({"level":"warn","message":"two\nlines"})"},
            {"app_log_crash", R"({"report":{"source":"boundary","message":"boom"}})"},
            {"app_log_crash", R"({"report":{}})"},
            {"app_open_log_directory", "{}"},
            {"edit_clipboard", R"({"action":"copy"})"},
            {"edit_clipboard", R"({"action":"select-all"})"},
            {"app_restart", "{}"},
        };
        expect_answers_of_their_types(
            cases, [](auto visit) { commands::app_log_contract::for_each_command(visit); },
            [&](const Case& c) { return call(app, c.command, c.args); });
        EXPECT_EQ(relaunches, 1);
        // The log folder is answered with its path, made below the state folder.
        auto opened = answer_value(call(app, "app_open_log_directory"));
        ASSERT_TRUE(opened.as_string()) << opened.to_string();
        EXPECT_TRUE(std::string_view(*opened.as_string()).starts_with(root.string()))
            << opened.to_string();
        // An action that is none answers false; a missing one is refused by its reader.
        EXPECT_EQ(call(app, "edit_clipboard", R"({"action":"select-all"})").json(), "false");
        auto missing = call(app, "edit_clipboard", "{}");
        EXPECT_FALSE(missing.ok());
        EXPECT_NE(missing.json().find("action"), std::string::npos) << missing.json();
        EXPECT_FALSE(call(app, "app_log_crash", R"({"report":"boom"})").ok());
      },
      false);
  std::filesystem::remove_all(root);
}

TEST_F(AppShellTypedContractTest, EveryBadgeCommandAnswersItsContractType) {
  with_app(
      [&](shell::FakeApp& app) {
        const std::vector<Case> cases = {
            {"update_tray_badge", R"({"count":3,"syncStatus":null})"},
            {"update_tray_badge", R"({"count":0,"syncStatus":"disconnected"})"},
            {"update_tray_badge", R"({"count":2})"},
            {"update_desktop_unread", R"({"count":4})"},
        };
        expect_answers_of_their_types(
            cases, [](auto visit) { commands::badge_contract::for_each_command(visit); },
            [&](const Case& c) { return call(app, c.command, c.args); });
        EXPECT_EQ(app.tray_badge(), (std::pair<std::uint32_t, bool>{2, false}));
        EXPECT_FALSE(call(app, "update_tray_badge", R"({"count":-1})").ok());
        // The status is an optional text: any other type is refused, and the badge stays.
        for (std::string_view status : {R"({"state":"offline"})", "1", "true", R"(["x"])"}) {
          auto refused = call(app, "update_tray_badge",
                              R"({"count":9,"syncStatus":)" + std::string(status) + "}");
          EXPECT_FALSE(refused.ok()) << status;
          EXPECT_NE(refused.json().find("syncStatus"), std::string::npos) << refused.json();
        }
        EXPECT_EQ(app.tray_badge(), (std::pair<std::uint32_t, bool>{2, false}));
        EXPECT_FALSE(call(app, "update_desktop_unread", "{}").ok());
      },
      false);
}

TEST_F(AppShellTypedContractTest, EveryNotificationSettingsCommandAnswersItsContractType) {
  with_app(
      [&](shell::FakeApp& app) {
        int opened = 0;
        app.manage(std::make_shared<commands::NotificationSettingsOpener>(
            commands::NotificationSettingsOpener{[&opened]() -> std::expected<void, std::string> {
              ++opened;
              return {};
            }}));
        ASSERT_TRUE(call(app, "settings_set_message_notifications_enabled", R"({"enabled":false})")
                        .ok());
        const std::vector<Case> cases = {
            {"settings_get_message_notification_state", "{}"},
            {"settings_open_system_notification_settings", "{}"},
            // Switched off while off: nothing changes.
            {"settings_set_custom_minutes_server", R"({"enabled":false,"server":""})"},
        };
        expect_answers_of_their_types(
            cases,
            [](auto visit) { commands::notification_settings_contract::for_each_command(visit); },
            [&](const Case& c) { return call(app, c.command, c.args); });
        EXPECT_EQ(opened, 1);
        auto state = answer_value(call(app, "settings_get_message_notification_state"));
        auto flag = [&](std::string_view key) {
          const auto* value = state.find(key);
          return value && value->as_bool() ? std::optional<bool>(*value->as_bool()) : std::nullopt;
        };
        EXPECT_EQ(flag("enabled"), false) << state.to_string();
        EXPECT_EQ(flag("agentEnabled"), true) << state.to_string();
        // Switching it on takes developer mode; the refusal is the error object.
        auto refused = failure(
            call(app, "settings_set_custom_minutes_server",
                 R"({"enabled":true,"server":"https://minutes.example"})"));
        EXPECT_EQ(refused.first, "InvalidArgument");
        EXPECT_EQ(refused.second, "developer mode is required");
        EXPECT_FALSE(call(app, "settings_set_custom_minutes_server", R"({"enabled":true})").ok());
      },
      false);
}

}  // namespace
}  // namespace app::testing

// The preference getters and setters through the dispatcher: what a setter stores, what it
// broadcasts (the value read back, not the argument), and what a failed store does.

#include "app/commands/settings/preference_settings.hpp"

#include <gtest/gtest.h>

#include "commands/settings_commands_fixture.hpp"

namespace app::commands {
namespace {

using Broadcasts = std::vector<std::pair<std::string, std::string>>;

class PreferenceSettings : public testing::SettingsCommandsTest {
 protected:
  // The locale is pinned because the language default depends on it: en-GB gives "en" whatever
  // machine runs the test. A test that needs another default replaces it before its first call.
  void SetUp() override {
    SettingsCommandsTest::SetUp();
    start({register_preference_settings_commands});
    auto os = app_->os_info();
    os.locale = "en-GB";
    app_->set_os_info(os);
  }
};

// The toolkit's menus, pop-ups and dialogs take the variant of the theme that was stored, from
// the main thread: dark, light, or the desktop's while the app follows the device.
TEST_F(PreferenceSettings, TheToolkitTakesTheStoredThemesVariantFromTheMainThread) {
  // An empty dark means that the toolkit follows the desktop.
  struct Case {
    std::string theme;
    std::optional<bool> dark;
  };
  // The last two rows show that the variant comes from the normalised theme: "Dark" counts as
  // dark, and the unknown "sepia" becomes device, so no variant is forced.
  const Case cases[] = {{"dark", true}, {"light", false}, {"device", std::nullopt},
                        {"Dark", true}, {"sepia", std::nullopt}};
  // Two optionals are nested here. An empty outer one means no variant was ever handed to the
  // toolkit; a filled outer one with an empty inner one means it was told to follow the desktop.
  EXPECT_EQ(app_->dark_theme(), std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theme);
    EXPECT_EQ(ok("settings_set_theme", R"({"theme":")" + c.theme + R"("})"), "null");
    // The explicit outer type keeps the two empty states apart: for "device" this expects a call
    // that passed no variant, not the absence of a call.
    EXPECT_EQ(app_->dark_theme(), std::optional<std::optional<bool>>(c.dark));
  }
  EXPECT_EQ(app_->off_main_thread_window_operations(), std::vector<std::string>{});
}

TEST_F(PreferenceSettings, SettersStoreTheNormalisedValueAndBroadcastWhatWasReadBack) {
  // An empty getter marks a switch that has no getter of its own among these commands, so only its
  // answer and broadcast are checked in the loop.
  struct Case {
    std::string setter, args, getter, read_back, event, payload;
  };
  // The rows share one store and run in order, so a later row overwrites an earlier one for the
  // same setting. Theme ends as device and the list mode as panel, which the file checks at the
  // end rely on. "zh-TW" and "ZH" both become zh-CN, while a lone "z" is not enough and falls to
  // en.
  const std::vector<Case> cases = {
      {"settings_set_theme", R"({"theme":"  Dark "})", "settings_get_theme", R"("dark")",
       "settings:theme-changed", R"({"theme":"dark"})"},
      {"settings_set_theme", R"({"theme":"sepia"})", "settings_get_theme", R"("device")",
       "settings:theme-changed", R"({"theme":"device"})"},
      {"settings_set_theme", R"({"theme":""})", "settings_get_theme", R"("device")",
       "settings:theme-changed", R"({"theme":"device"})"},
      {"settings_set_language", R"({"language":"zh-TW"})", "settings_get_language", R"("zh-CN")",
       "settings:language-changed", R"({"language":"zh-CN"})"},
      {"settings_set_language", R"({"language":"ZH"})", "settings_get_language", R"("zh-CN")",
       "settings:language-changed", R"({"language":"zh-CN"})"},
      {"settings_set_language", R"({"language":"fr"})", "settings_get_language", R"("en")",
       "settings:language-changed", R"({"language":"en"})"},
      {"settings_set_language", R"({"language":"z"})", "settings_get_language", R"("en")",
       "settings:language-changed", R"({"language":"en"})"},
      {"settings_set_thread_list_mode", R"({"mode":"QuickEntry"})", "settings_get_thread_list_mode",
       R"("quickEntry")", "settings:thread-list-mode-changed", R"({"mode":"quickEntry"})"},
      {"settings_set_thread_list_mode", R"({"mode":"tabs"})", "settings_get_thread_list_mode",
       R"("panel")", "settings:thread-list-mode-changed", R"({"mode":"panel"})"},
      {"settings_set_enter_for_newline", R"({"enabled":true})", "settings_get_enter_for_newline",
       "true", "settings:enter-for-newline-changed", R"({"enabled":true})"},
      {"settings_set_legacy_messenger_discovery", R"({"enabled":true})",
       "settings_get_legacy_messenger_discovery", "true",
       "settings:legacy-messenger-discovery-changed", R"({"enabled":true})"},
      {"settings_set_workspace_group_auto_init", R"({"enabled":false})",
       "settings_get_workspace_group_auto_init", "false",
       "settings:workspace-group-auto-init-changed", R"({"enabled":false})"},
      {"settings_set_show_agent_thread_stage_conclusions", R"({"enabled":false})",
       "settings_get_show_agent_thread_stage_conclusions", "false",
       "settings:show-agent-thread-stage-conclusions-changed", R"({"enabled":false})"},
      {"settings_set_message_notifications_enabled", R"({"enabled":false})", "", "",
       "settings:message-notifications-enabled-changed", R"({"enabled":false})"},
      {"settings_set_agent_message_notifications_enabled", R"({"enabled":false})", "", "",
       "settings:agent-message-notifications-enabled-changed", R"({"enabled":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setter + " " + c.args);
    EXPECT_EQ(ok(c.setter, c.args), "null");
    // Taking the broadcasts also empties them, so this proves exactly one event per setter, with
    // nothing left over from the row before.
    EXPECT_EQ(take_broadcasts(), (Broadcasts{{c.event, c.payload}}));
    if (!c.getter.empty()) {
      EXPECT_EQ(ok(c.getter), c.read_back);
    }
  }
  // What the file holds is what a later start reads.
  EXPECT_NE(read_file().find("\"theme\": \"device\""), std::string::npos) << read_file();
  EXPECT_NE(read_file().find("\"threadListMode\": \"panel\""), std::string::npos) << read_file();
  EXPECT_NE(read_file().find("\"messageNotificationsEnabled\": false"), std::string::npos);
}

// Reading must have no side effects: the defaults are answered without being written, so no file
// appears and no page is told of a change.
TEST_F(PreferenceSettings, GettersOfAnEmptyStoreAnswerTheDefaults) {
  EXPECT_EQ(ok("settings_get_theme"), R"("device")");
  EXPECT_EQ(ok("settings_get_language"), R"("en")");
  EXPECT_EQ(ok("settings_get_thread_list_mode"), R"("panel")");
  EXPECT_EQ(ok("settings_get_enter_for_newline"), "false");
  EXPECT_EQ(ok("settings_get_legacy_messenger_discovery"), "false");
  EXPECT_EQ(ok("settings_get_workspace_group_auto_init"), "true");
  EXPECT_EQ(ok("settings_get_show_agent_thread_stage_conclusions"), "true");
  EXPECT_EQ(ok("settings_get_thread_layout_mode"), R"("stacking")");
  EXPECT_TRUE(take_broadcasts().empty());
  EXPECT_FALSE(std::filesystem::exists(store_file()));
}

TEST_F(PreferenceSettings, StoredValuesOutsideTheirFormReadAsDefaults) {
  // Under this locale the language default is Chinese too, unlike the fixture's en-GB.
  auto os = app_->os_info();
  os.locale = "zh-Hans-CN";
  app_->set_os_info(os);
  // Reading is stricter than setting for the theme: a stored "Dark" is not folded to dark but
  // gives device. The list mode is still matched without regard to case. The text "true" and the
  // number 0 are no booleans, so those switches answer their defaults, false and true.
  write_file(R"({"theme": "Dark", "language": "zh", "enterForNewline": "true",
                "workspaceGroupAutoInit": 0, "threadListMode": "QUICKENTRY"})");
  EXPECT_EQ(ok("settings_get_theme"), R"("device")");
  EXPECT_EQ(ok("settings_get_language"), R"("zh-CN")");
  EXPECT_EQ(ok("settings_get_enter_for_newline"), "false");
  EXPECT_EQ(ok("settings_get_workspace_group_auto_init"), "true");
  EXPECT_EQ(ok("settings_get_thread_list_mode"), R"("quickEntry")");
  EXPECT_EQ(ok("settings_get_thread_layout_mode"), R"("stacking")");
}

TEST_F(PreferenceSettings, ArgumentsOfAnotherShapeAreRefusedBeforeAnythingIsWritten) {
  // The rows cover a missing field, a number for a text, a text for a boolean, and a field under
  // the wrong name: the list mode setter expects "mode".
  for (auto [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"settings_set_theme", "{}"},
           {"settings_set_theme", R"({"theme":1})"},
           {"settings_set_enter_for_newline", R"({"enabled":"true"})"},
           {"settings_set_thread_list_mode", R"({"threadListMode":"panel"})"}}) {
    auto c = call(command, args);
    EXPECT_FALSE(c.ok()) << command << " " << args;
    // The refusal names the command, which tells it apart from an error raised by the store.
    EXPECT_NE(c.json().find("for command `" + command + "`"), std::string::npos) << c.json();
  }
  EXPECT_TRUE(take_broadcasts().empty());
  EXPECT_FALSE(std::filesystem::exists(store_file()));
}

TEST(PreferenceSettingsLayout, TheLayoutModeNeedsNoState) {
  // Neither a settings location nor a runtime's state: the answer is fixed.
  auto table = std::make_shared<ipc::CommandTable>();
  register_preference_settings_commands(*table);
  shell::AppBuilder builder;
  // The runtime is the only state managed here, and the test keeps its own pointer so that it can
  // stop the worker at the end.
  auto runtime = std::make_shared<base::Runtime>(base::RuntimeOptions{.worker_threads = 1});
  builder.manage(runtime);
  builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
    return table->dispatch(app, std::move(invoke));
  });
  shell::FakeApp app(std::move(builder));
  auto c = app.invoke("main", "tovra://localhost/index.html", "settings_get_thread_layout_mode");
  ASSERT_TRUE(c.wait());
  EXPECT_EQ(c.json(), R"("stacking")");
  // The counter-check: in the same app a getter that does need the settings fails, so the layout
  // answer above cannot have come from a store.
  auto theme = app.invoke("main", "tovra://localhost/index.html", "settings_get_theme");
  ASSERT_TRUE(theme.wait());
  EXPECT_FALSE(theme.ok());
  runtime->shutdown();
}

// Adds nothing to the base on purpose: saving has to be blocked before the commands start, and
// PreferenceSettings already starts them in its SetUp.
class PreferenceSettingsUnsaved : public testing::SettingsCommandsTest {};

TEST_F(PreferenceSettingsUnsaved, AStoreThatCannotBeSavedFailsTheSetterAndBroadcastsNothing) {
  block_saving();
  start({register_preference_settings_commands});
  for (auto [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"settings_set_theme", R"({"theme":"dark"})"},
           {"settings_set_agent_message_notifications_enabled", R"({"enabled":false})"}}) {
    auto c = call(command, args);
    ASSERT_FALSE(c.ok());
    // The text after the prefix is the cause of the failed save and is not compared; only the code
    // and the prefix are fixed.
    auto error = base::json::parse(c.json());
    ASSERT_TRUE(error) << c.json();
    EXPECT_EQ(*error->find("code")->as_string(), "Storage");
    EXPECT_TRUE(error->find("arg")->as_string()->starts_with("save settings store: ")) << c.json();
  }
  EXPECT_TRUE(take_broadcasts().empty());
  // The failed setter leaves no trace in what is read afterwards: the theme is still the default,
  // not the "dark" that was asked for.
  EXPECT_EQ(ok("settings_get_theme"), R"("device")");
}

}  // namespace
}  // namespace app::commands

// The words the native side shows itself follow the language the user chose: the tray menu and
// the settings window's title are Chinese in the Chinese interface, and change at once when the
// user picks another language (the settings page hears its new title).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/preference_settings.hpp"
#include "app/commands/window_open_commands.hpp"
#include "app/settings/settings.hpp"
#include "app/tray/tray.hpp"
#include "window_command_fixture.hpp"

namespace app::commands {
namespace {

class NativeTextsLanguage : public testing::WindowCommandFixture {
 protected:
  NativeTextsLanguage()
      : WindowCommandFixture([](ipc::CommandTable& table) {
          register_preference_settings_commands(table);
          register_window_open_commands(table);
        }) {}

  void SetUp() override {
    WindowCommandFixture::SetUp();
    static int counter = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("app-native-texts-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    app_->manage(std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{root_}));
  }
  void TearDown() override {
    WindowCommandFixture::TearDown();
    std::filesystem::remove_all(root_);
  }

  std::vector<std::string> tray_labels() {
    std::vector<std::string> out;
    if (!app_->tray()) return out;
    for (const auto& item : app_->tray()->menu.items) {
      if (!item.label.empty()) out.push_back(item.label);
    }
    return out;
  }

  std::filesystem::path root_;
};

TEST_F(NativeTextsLanguage, TheTrayAndTheSettingsTitleAreInTheChosenLanguageAndFollowAChange) {
  ASSERT_TRUE(settings::write_language(*app_, "zh-CN"));
  ASSERT_TRUE(tray::setup_tray(*app_, root_ / "tray"));
  EXPECT_EQ(tray_labels(), (std::vector<std::string>{"打开 Tovra(_O)", "退出(_Q)"}));
  EXPECT_EQ(call_with("open_settings_window", "{}"), "ok: null");
  auto window = app_->fake_window("settings");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->options().title, "设置");

  EXPECT_EQ(call_with("settings_set_language", R"({"language":"en"})"), "ok: null");
  EXPECT_EQ(tray_labels(), (std::vector<std::string>{"_Open Tovra", "_Quit"}));
  EXPECT_EQ(window->title().value_or(""), "Settings");
  std::vector<std::string> told;
  for (const auto& e : window->events()) {
    if (e.event == "app:window-title-changed") told.push_back(e.payload);
  }
  EXPECT_EQ(told, (std::vector<std::string>{R"("Settings")"}));

  // Back to Chinese while the window is open.
  EXPECT_EQ(call_with("settings_set_language", R"({"language":"zh"})"), "ok: null");
  EXPECT_EQ(window->title().value_or(""), "设置");
  EXPECT_EQ(tray_labels(), (std::vector<std::string>{"打开 Tovra(_O)", "退出(_Q)"}));
}

}  // namespace
}  // namespace app::commands

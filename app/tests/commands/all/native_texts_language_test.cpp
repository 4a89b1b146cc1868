// The words the native side shows itself follow the language the user chose: the tray menu and
// the windows' titles are Chinese in the Chinese interface and English in the English one, and
// change at once, from the main thread, when the user picks another language (each of our pages
// hears its new title).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/meeting/meeting_window.hpp"
#include "app/commands/settings/preference_settings.hpp"
#include "app/commands/windows/auxiliary_windows.hpp"
#include "app/commands/windows/screen_capture_commands.hpp"
#include "app/commands/windows/window_open_commands.hpp"
#include "app/commands/windows/workspace_windows.hpp"
#include "app/settings/settings.hpp"
#include "app/signin/login_device_commands.hpp"
#include "app/tray/tray.hpp"
#include "commands/window_command_fixture.hpp"

namespace app::commands {
namespace {

// Adds to the shared window fixture the commands these tests call and a settings folder of their
// own, so that the language can be written and changed as a user would. The tests then compare the
// tray labels, the window titles and the title events sent to each window.
class NativeTextsLanguage : public testing::WindowCommandFixture {
 protected:
  NativeTextsLanguage()
      : WindowCommandFixture([](ipc::CommandTable& table) {
          register_preference_settings_commands(table);
          register_window_open_commands(table);
          register_workspace_window_commands(table);
          register_auxiliary_window_commands(table);
          register_screen_capture_commands(table);
        }) {}

  // The base runs first because it provides app_, which receives the settings folder below.
  void SetUp() override {
    WindowCommandFixture::SetUp();
    // The counter separates the tests within one process and the process id separates processes,
    // so no test reads a language that another one stored.
    static int counter = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("app-native-texts-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    // Must come before any language is written: this is the folder in which the settings are kept
    // for the test.
    app_->manage(std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{root_}));
    give_one_display();
  }
  // The application is taken down before its settings folder is deleted.
  void TearDown() override {
    WindowCommandFixture::TearDown();
    std::filesystem::remove_all(root_);
  }

  // Entries without a label are left out, and no tray gives an empty list, so a missing tray fails
  // the comparison instead of ending the program.
  std::vector<std::string> tray_labels() {
    std::vector<std::string> out;
    if (!app_->tray()) return out;
    for (const auto& item : app_->tray()->menu.items) {
      if (!item.label.empty()) out.push_back(item.label);
    }
    return out;
  }

  // Collects only what this one window was sent, in order. The window must exist, since it is
  // dereferenced without a check. Payloads stay as JSON text, so a title is compared with its
  // quotes.
  std::vector<std::string> titles_told(const std::string& label) {
    std::vector<std::string> told;
    for (const auto& e : app_->fake_window(label)->events()) {
      if (e.event == "app:window-title-changed") told.push_back(e.payload);
    }
    return told;
  }

  std::filesystem::path root_;
};

TEST_F(NativeTextsLanguage, TheTrayAndTheSettingsTitleAreInTheChosenLanguageAndFollowAChange) {
  // The language is stored before the tray and the window are made, so their first texts are
  // already Chinese and no change event is involved.
  ASSERT_TRUE(settings::write_language(*app_, "zh-CN"));
  ASSERT_TRUE(tray::setup_tray(*app_, root_ / "tray"));
  EXPECT_EQ(tray_labels(), (std::vector<std::string>{"打开 Tovra(_O)", "退出(_Q)"}));
  EXPECT_EQ(call_with("open_settings_window", "{}"), "ok: null");
  auto window = app_->fake_window("settings");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->options().title, "设置");

  // The tray and the window are neither rebuilt nor reopened by the test: the same window pointer
  // is read again below and must show the new title.
  EXPECT_EQ(call_with("settings_set_language", R"({"language":"en"})"), "ok: null");
  EXPECT_EQ(tray_labels(), (std::vector<std::string>{"_Open Tovra", "_Quit"}));
  EXPECT_EQ(window->title().value_or(""), "Settings");
  std::vector<std::string> told;
  for (const auto& e : window->events()) {
    if (e.event == "app:window-title-changed") told.push_back(e.payload);
  }
  // Exactly one event: opening the window sent none, and the change sent a single one with the new
  // title.
  EXPECT_EQ(told, (std::vector<std::string>{R"("Settings")"}));

  // Back to Chinese while the window is open.
  EXPECT_EQ(call_with("settings_set_language", R"({"language":"zh"})"), "ok: null");
  // The short form "zh" leads to the same texts as the "zh-CN" stored at the start.
  EXPECT_EQ(window->title().value_or(""), "设置");
  EXPECT_EQ(tray_labels(), (std::vector<std::string>{"打开 Tovra(_O)", "退出(_Q)"}));
}

// Every window of ours with a title in words opens in the chosen language and follows a change
// while it is open; the media preview keeps the kind of title its viewer gives. The tray and the
// windows are reached only from the main thread.
TEST_F(NativeTextsLanguage, OpenWindowsAndTheTrayFollowAChangeAtOnceFromTheMainThread) {
  ASSERT_TRUE(settings::write_language(*app_, "en"));
  ASSERT_TRUE(tray::setup_tray(*app_, root_ / "tray"));
  EXPECT_EQ(call_with("open_minutes_window", "{}"), "ok: null");
  // The file name in the payload does not become the window's title; the viewer type chooses it,
  // and pdf gives "File Preview".
  EXPECT_EQ(call_with("open_media_preview_window",
                      R"({"payload":{"viewerType":"pdf","title":"a.pdf","src":""}})"),
            "ok: null");
  EXPECT_EQ(call_with("open_settings_window", "{}"), "ok: null");
  struct Seen {
    std::string label, english, chinese;
  };
  // Both languages stand side by side so that the same table serves the check after opening and
  // the one after the change.
  const Seen windows[] = {{"minutes", "Listening notes", "听记"},
                          {"media-preview", "File Preview", "文件预览"},
                          {"settings", "Settings", "设置"}};
  for (const auto& w : windows) {
    ASSERT_TRUE(app_->fake_window(w.label)) << w.label;
    EXPECT_EQ(app_->fake_window(w.label)->options().title, w.english) << w.label;
  }

  EXPECT_EQ(call_with("settings_set_language", R"({"language":"zh-CN"})"), "ok: null");
  EXPECT_EQ(tray_labels(), (std::vector<std::string>{"打开 Tovra(_O)", "退出(_Q)"}));
  for (const auto& w : windows) {
    EXPECT_EQ(app_->fake_window(w.label)->title().value_or(""), w.chinese) << w.label;
    // One event for each window, carrying that window's own title. A second one would mean that it
    // was retitled twice for one change.
    EXPECT_EQ(titles_told(w.label), (std::vector<std::string>{"\"" + w.chinese + "\""})) << w.label;
  }
  // The fake records window operations made from other threads, so an empty list shows that the
  // change was carried out on the main thread.
  EXPECT_EQ(app_->off_main_thread_window_operations(), std::vector<std::string>{});

  // A new viewer in Chinese, then English again.
  EXPECT_EQ(call_with("open_media_preview_window",
                      R"({"payload":{"viewerType":"image","title":"p.png","src":""}})"),
            "ok: null");
  // The preview window was open with a pdf; the image viewer under the same label gives it the
  // other kind of title, already in Chinese.
  EXPECT_EQ(app_->fake_window("media-preview")->title().value_or(""), "媒体预览");
  EXPECT_EQ(call_with("settings_set_language", R"({"language":"en"})"), "ok: null");
  // The change must keep the kind of the latest viewer: "Media Preview" for the image, not the
  // "File Preview" it was opened with.
  EXPECT_EQ(app_->fake_window("media-preview")->title().value_or(""), "Media Preview");
  EXPECT_EQ(app_->fake_window("minutes")->title().value_or(""), "Listening notes");
  EXPECT_EQ(tray_labels(), (std::vector<std::string>{"_Open Tovra", "_Quit"}));
  EXPECT_EQ(app_->off_main_thread_window_operations(), std::vector<std::string>{});
}

// Every window the application opens with a title of words, each opened in Chinese: its title is
// Chinese, names of rooms and workspaces kept; a change to English retitles each at once, and
// each of our pages that shows its title hears the new one.
TEST_F(NativeTextsLanguage, EveryWindowIsTitledInTheChosenLanguageAndRetitledOnAChange) {
  ASSERT_TRUE(settings::write_language(*app_, "zh-CN"));
  // Only the inner fields, without braces, because each of the four workspace windows wraps them
  // in its own request.
  const std::string workspace =
      R"("workspaceId":"w1","workspaceName":"Alpha","bridgeProvider":"bridge/one")";
  // The room name has a space on both sides, and the title expected below is "Design" without
  // them.
  const std::pair<const char*, std::string> opens[] = {
      {"open_settings_window", "{}"},
      {"open_minutes_window", "{}"},
      {"open_code_view_window", R"({"payload":{"title":"diff"}})"},
      {"open_event_source_window", R"({"request":{"roomId":"!r:s","eventId":"$e"}})"},
      {"open_schedule_window", R"({"request":{"roomId":"!r:s","roomName":" Design "}})"},
      {"open_task_board_window", "{\"request\":{" + workspace + "}}"},
      {"open_bridge_explorer_window", "{\"request\":{" + workspace + "}}"},
      {"open_wexel_task_list_window", "{\"request\":{" + workspace + "}}"},
      {"open_wexel_task_detail_window", "{\"request\":{" + workspace + "}}"},
      {"open_media_preview_window", R"({"payload":{"viewerType":"pdf","title":"a.pdf","src":""}})"},
      {"open_tool_call_detail_window",
       R"({"payload":{"sessionId":"s1","revision":1,"name":"read_file","status":"running",)"
       R"("input":null,"output":null,"error":null}})"},
  };
  for (const auto& [command, args] : opens)
    EXPECT_EQ(call_with(command, args), "ok: null") << command;
  // Not sent through call_with: its answer is not waited for, only the window it opens. The call
  // object is held until the end of the test.
  auto capture = app_->invoke("main", "tovra://localhost/index.html", "screen_capture_open", "{}");
  // Runs main-thread work until the window appears, at most 500 rounds of 10 milliseconds, about
  // five seconds. If it never appears, the table check below fails and lists the windows that
  // exist.
  for (int i = 0; i < 500 && !app_->fake_window("screen-capture-0"); ++i) {
    app_->fake_main_thread().wait_and_run(std::chrono::milliseconds(10));
  }
  // These three windows are opened by calling their functions directly, not through a command.
  ASSERT_TRUE(open_room_meeting_invitee_picker_window(*app_, "!r:s", std::nullopt));
  ASSERT_TRUE(open_meeting_member_invite_window(*app_, R"({"meetingId":"m1"})"));
  ASSERT_TRUE(signin::open_uiaa_window(*app_, "https://matrix.example/auth", std::nullopt));

  struct Seen {
    std::string label, chinese, english;
    bool told;
  };
  // The schedule label is made from the room id: in "!r:s" the "!" becomes _21 and the ":" becomes
  // _3A, their hexadecimal codes. The last field says whether the window hears of its new title;
  // the capture and authentication windows are retitled like the others but are sent no event.
  const Seen windows[] = {
      {"settings", "设置", "Settings", true},
      {"minutes", "听记", "Listening notes", true},
      {"code-view", "代码视图", "Code View", true},
      {"event-source", "事件源", "Event Source", true},
      {"room-schedule-_21r_3As", "定时任务 - Design", "Schedules - Design", true},
      {"task-board-hosted-default-w1", "任务 - Alpha", "Tasks - Alpha", true},
      {"bridge-explorer-hosted-default-w1", "工作区 - Alpha", "Workspace - Alpha", true},
      {"wexel-task-list-wexel-default-w1", "任务 - Alpha", "Tasks - Alpha", true},
      {"wexel-task-detail-wexel-default-w1", "任务详情 - Alpha", "Task - Alpha", true},
      {"media-preview", "文件预览", "File Preview", true},
      {"tool-call-detail", "工具调用详情", "Tool Call Details", true},
      {"screen-capture-0", "截图", "Screen Capture", false},
      {"meeting-invitee-picker", "添加参会成员", "Add meeting participants", true},
      {"meeting-member-invite", "邀请成员", "Invite members", true},
      {"uiaa-auth", "Tovra 身份验证", "Tovra Authentication", false},
  };
  for (const Seen& w : windows) {
    // On failure it lists the labels that do exist, since a wrong label is as likely as a window
    // that did not open.
    ASSERT_TRUE(app_->fake_window(w.label))
        << w.label << " among " << ::testing::PrintToString(app_->window_labels());
    EXPECT_EQ(app_->fake_window(w.label)->title().value_or(""), w.chinese) << w.label;
  }

  EXPECT_EQ(call_with("settings_set_language", R"({"language":"en"})"), "ok: null");
  for (const Seen& w : windows) {
    EXPECT_EQ(app_->fake_window(w.label)->title().value_or(""), w.english) << w.label;
    // A window marked as not told must have received nothing at all, so an extra event fails here
    // just as a missing one does.
    EXPECT_EQ(titles_told(w.label), w.told ? std::vector<std::string>{"\"" + w.english + "\""}
                                           : std::vector<std::string>{})
        << w.label;
  }
  EXPECT_EQ(app_->off_main_thread_window_operations(), std::vector<std::string>{});
  // Destroys every capture window, whatever its number, while the call that opened them is still
  // held.
  for (const auto& label : app_->window_labels()) {
    if (label.starts_with("screen-capture-")) (void)app_->fake_window(label)->destroy();
  }
  (void)capture;
}

}  // namespace
}  // namespace app::commands

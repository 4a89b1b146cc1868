// The built application on a real display: the user picks Chinese in the settings window with
// the pointer and the keyboard. At once, without reopening anything, the tray's menu (as the
// desktop's panel reads it) and the titles of the open windows are Chinese, and the shell was
// never called from the wrong thread.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#define TOVRA_GTK_TEST_SUPPRESSIONS_ELSEWHERE
#include "app_window_steps.hpp"
#include "gtk/gtk_test_support.hpp"
#include "menu_bar.hpp"
#include "support/gui_entry.hpp"
#include "support/gui_steps.hpp"
#include "support/page_probe.hpp"
#include "tray_watcher.hpp"
#include "x11_input.hpp"

namespace app::testing {
namespace {

using Labels = std::vector<std::string>;

// Everything the application logged below `root`'s state folder.
std::string logged(const std::filesystem::path& root) {
  // Files are joined in whatever order the directory walk yields them, with nothing between them,
  // so the result suits a substring search but not reading entries in sequence.
  std::string all;
  // With the error_code overload, a state folder that cannot be opened gives an end iterator: the
  // loop runs zero times and the answer is an empty string.
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "state", ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

TEST(LanguageSwitchJourney, TheTrayAndTheOpenWindowsFollowANewLanguageAtOnce) {
  // A machine without a display or session bus skips the test, while a display that lacks XTEST
  // fails it.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  auto input = shell::testing::X11Input::open();
  ASSERT_TRUE(input) << "the display has no XTEST";
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) GTEST_SKIP() << "no session bus";
  // The watcher exists before the application starts, so it is already on the bus when the tray
  // appears. It is held by pointer so that it can be destroyed ahead of the bus reference at the
  // end.
  auto watcher = std::make_unique<TrayWatcher>(bus);
  if (!watcher->owned()) GTEST_SKIP() << "another StatusNotifierWatcher runs on this session bus";
  // The process id keeps simultaneous runs apart; the removal clears what an earlier process with
  // the same id may have left, so the run starts from no saved state.
  const auto root =
      std::filesystem::temp_directory_path() / ("tovra-language-gui-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  std::string failure;
  // These results live outside the setup lambda because the steps fill them in while the
  // application runs and the expectations read them afterwards. An empty optional means no menu
  // was read, which differs from a menu without items.
  std::optional<Labels> english_tray, chinese_tray;
  std::string settings_title, minutes_title;
  Labels english_menu, chinese_menu;

  // The setup lambda only queues the steps and starts the first; the later ones run from main loop
  // callbacks after it has returned. Whatever a step needs must therefore be captured by value or
  // belong to the test body.
  int code = run_gui_entry(
      root,
      [&](shell::App& app) -> shell::Result<void> {
        Steps* steps = &Steps::kept_by(app, failure);
        const AppWindowSteps w{{&app, steps, input.get()}};
        // The tray's menu, read over the bus until it holds `wanted` (30 s).
        auto tray_reads = [&app, steps, &watcher](Labels wanted, std::optional<Labels>* seen) {
          // The outer call fixes the expected labels and where to store them; the lambda returned
          // here is the step itself.
          return [&app, steps, &watcher, wanted, seen](std::function<void()> next) {
            // The function holds a shared pointer to itself, so it stays alive between a request,
            // its reply and the next scheduled attempt.
            auto ask = std::make_shared<std::function<void(int)>>();
            *ask = [&app, steps, &watcher, wanted, seen, next, ask](int left) {
              watcher->read_menu([&app, steps, wanted, seen, next, ask, left](
                                     std::optional<Labels> labels) {
                *seen = labels;
                // An empty optional never equals a list, so a failed read counts as not changed
                // yet and is tried again.
                if (labels == wanted) return next();
                // Counting from 300 down to 0 gives up to 301 reads with 300 pauses of 100 ms
                // between them, so 30 s plus the time the replies take.
                if (left == 0) return steps->fail("the tray's menu did not change");
                app.scheduler().schedule(std::chrono::milliseconds(100),
                                         [ask, left] { (*ask)(left - 1); });
              });
            };
            (*ask)(300);
          };
        };
        // A missing window and an unreadable title both become an empty string, which matches no
        // expected title, so polling simply goes on.
        auto title_of = [&app](const char* label) {
          auto window = app.window(label);
          return window ? window->title().value_or("") : std::string();
        };
        steps->add("main page", w.wait_in("main", "window.__TOVRA__ ? true : null"));
        steps->add("the tray in English",
                   tray_reads({"_Open Tovra", "-", "_Quit"}, &english_tray));
        // The main window's menu bar, until its product menu's first item reads `about`.
        auto menu_reads = [&app, steps](std::string about, Labels* seen) {
          return [&app, steps, about, seen](std::function<void()> next) {
            poll_until(
                app,
                [about, seen] {
                  // The bar is looked up again on each attempt, so no widget pointer is kept
                  // across a rebuild of the menu.
                  GtkWidget* bar = menu_bar_of("Tovra");
                  *seen = bar ? menu_labels(bar) : Labels{};
                  // An update check of its own may be running: its item is disabled meanwhile.
                  return seen->size() > 4 && (*seen)[1] == "Tovra/" + about &&
                         !(*seen)[4].ends_with("(disabled)");
                },
                [steps, next](bool ok) {
                  ok ? next() : steps->fail("the menu bar did not change");
                });
          };
        };
        steps->add("the menu bar in English", menu_reads("_About Tovra", &english_menu));
        // This window is opened before the switch, so its title has to change while it is already
        // showing.
        steps->add("open the listening notes", w.call("open_minutes_window", "{}"));
        steps->add("minutes open", w.until_window("minutes"));
        steps->add("open settings", w.call("open_settings_window", "{}"));
        // The settings window is still being placed when it shows: a click can go astray, and a
        // person clicks again.
        steps->add("the general section",
                   w.click_until("settings", centre_of_button("General"),
                                 centre_of("document.querySelector('select[aria-label="
                                           "\"Language\"]')")));
        // The language menu: a click opens it, Down moves to Chinese and Return takes it.
        steps->add("open the language menu",
                   w.click("settings", centre_of("document.querySelector('select[aria-label="
                                                 "\"Language\"]')")));
        steps->add("choose Chinese", [&app, &input](std::function<void()> next) {
          // The pause gives the opened menu time to take the keyboard before the keys are sent.
          // The step ends once they are sent, not once the language has changed; the next step
          // waits for that.
          app.scheduler().schedule(std::chrono::milliseconds(700), [&input, next] {
            input->key("Down");
            input->key("Return");
            input->sync();
            next();
          });
        });
        // The selector matches only when the label itself is translated, so this step passes after
        // the page has redrawn in Chinese.
        steps->add("the page in Chinese",
                   w.wait_in("settings", "document.querySelector('select[aria-label=\"语言\"]') ? "
                                         "true : null"));
        steps->add("the tray in Chinese",
                   tray_reads({"打开 Tovra(_O)", "-", "退出(_Q)"}, &chinese_tray));
        steps->add("the menu bar in Chinese", menu_reads("关于 Tovra(_A)", &chinese_menu));
        steps->add("the titles", [&app, &settings_title, &minutes_title, title_of,
                                  steps](std::function<void()> next) {
          poll_until(
              app,
              [&settings_title, &minutes_title, title_of] {
                // Both titles are stored on every attempt, so after a timeout the expectations
                // below print the last ones seen.
                settings_title = title_of("settings");
                minutes_title = title_of("minutes");
                return settings_title == "设置" && minutes_title == "听记";
              },
              [steps, next](bool ok) { ok ? next() : steps->fail("the window titles stayed"); });
        });
        steps->add("picture", w.picture("settings", "language-switch.png"));
        // Running starts after the last add, because reaching the end of the list exits the
        // application with 0.
        steps->run();
        return {};
      },
      /*signed_in=*/false, std::chrono::seconds(90));

  EXPECT_EQ(code, 0) << failure;
  EXPECT_EQ(english_tray, (Labels{"_Open Tovra", "-", "_Quit"}));
  EXPECT_EQ(chinese_tray, (Labels{"打开 Tovra(_O)", "-", "退出(_Q)"}));
  EXPECT_EQ(settings_title, "设置");
  EXPECT_EQ(minutes_title, "听记");
  // Equal sizes mean that translation neither added nor dropped an entry.
  ASSERT_EQ(english_menu.size(), chinese_menu.size());
  EXPECT_EQ(english_menu.at(3), "Tovra/_Settings");
  // The whole list is compared, so a leftover English label, a changed order or a "(disabled)"
  // suffix on any item fails here.
  EXPECT_EQ(chinese_menu, (Labels{"Tovra",
                                  "Tovra/关于 Tovra(_A)",
                                  "Tovra/-",
                                  "Tovra/设置(_S)",
                                  "Tovra/检查更新(_U)...",
                                  "Tovra/-",
                                  "Tovra/隐藏 Tovra(_H)",
                                  "Tovra/隐藏其他(_O)",
                                  "Tovra/全部显示(_L)",
                                  "Tovra/-",
                                  "Tovra/退出 Tovra(_Q)",
                                  "文件(_F)",
                                  "文件(_F)/关闭窗口(_C)",
                                  "编辑(_E)",
                                  "编辑(_E)/撤销(_U)",
                                  "编辑(_E)/重做(_R)",
                                  "编辑(_E)/-",
                                  "编辑(_E)/剪切(_T)",
                                  "编辑(_E)/复制(_C)",
                                  "编辑(_E)/粘贴(_P)",
                                  "编辑(_E)/-",
                                  "编辑(_E)/全选(_A)",
                                  "视图(_V)",
                                  "视图(_V)/全屏(_F)",
                                  "窗口(_W)",
                                  "窗口(_W)/最小化(_M)",
                                  "帮助(_H)",
                                  "帮助(_H)/切换开发者工具(_D)"}));
  const std::string log = logged(root);
  // Without this check, an empty log would let the search below pass without proving anything.
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(log.find("off the main thread"), std::string::npos);
  // The watcher was built on this connection, so it goes before the reference is released.
  watcher.reset();
  g_object_unref(bus);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace
}  // namespace app::testing

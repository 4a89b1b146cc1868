// The tray and the menu bar: what the tray is built from, and what their items do to the windows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "app/commands/core/app_state.hpp"
#include "app/entry/menu.hpp"
#include "app/startup/window_events.hpp"
#include "app/tray/tray.hpp"
#include "app/tray/tray_badge.hpp"
#include "app/windows/edit_targets.hpp"
#include "shell/fake/fake_app.hpp"
#include "support/log_capture.hpp"

namespace app {
namespace {

class MenuTest : public ::testing::Test {
 protected:
  MenuTest() : app_(builder()) {}
  static shell::AppBuilder builder() {
    shell::AppBuilder b;
    b.on_window_event(startup::handle_window_event);
    b.on_menu_event(handle_menu_event);
    return b;
  }
  std::shared_ptr<shell::Window> open(const std::string& label) {
    shell::WindowOptions o;
    o.label = label;
    o.visible = false;
    auto built = app_.build_window(o);
    EXPECT_TRUE(built);
    (*built)->on_event([this, label](const shell::WindowEvent& e) {
      if (e.kind == shell::WindowEventKind::Focused && e.focused) focus_order_.push_back(label);
    });
    return *built;
  }
  shell::FakeApp app_;
  std::vector<std::string> focus_order_;
};

TEST_F(MenuTest, TrayIsBuiltFromTheBuiltInIconWithOpenAndQuitItemsThatHaveMnemonics) {
  const auto dir = std::filesystem::temp_directory_path() / ("tray-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(tray::setup_tray(app_, dir / "tray"));
  const auto& tray = app_.tray();
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->tooltip, "Tovra");
  std::ifstream in(tray->icon_path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str().substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // The icon shown while the connection is down is a 64 x 64 image of its own, beside it.
  EXPECT_EQ(std::filesystem::path(tray->disconnected_icon_path).parent_path(),
            std::filesystem::path(tray->icon_path).parent_path());
  std::ifstream offline_in(tray->disconnected_icon_path, std::ios::binary);
  std::stringstream offline;
  offline << offline_in.rdbuf();
  ASSERT_GE(offline.str().size(), 24u);
  EXPECT_EQ(offline.str().substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_NE(offline.str(), bytes.str());
  EXPECT_EQ(offline.str().substr(16, 8), std::string("\0\0\0\x40\0\0\0\x40", 8));
  ASSERT_EQ(tray->menu.items.size(), 3u);
  EXPECT_EQ(tray->menu.items[0].id, "open");
  EXPECT_EQ(tray->menu.items[0].label, "_Open Tovra");
  EXPECT_EQ(tray->menu.items[1].kind, shell::MenuItemKind::Separator);
  EXPECT_EQ(tray->menu.items[2].id, "quit");
  EXPECT_EQ(tray->menu.items[2].label, "_Quit");
  for (const auto& item : tray->menu.items) EXPECT_TRUE(item.enabled);
  // From now on the badge command may draw on it.
  auto state = app_.state<tray::TrayState>();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->built);
  // A second tray is refused by the shell, and the error reaches the caller.
  EXPECT_FALSE(tray::setup_tray(app_, dir / "tray"));
  std::filesystem::remove_all(dir);
}

TEST_F(MenuTest, OpenShowsEveryWindowAndFocusesTheLastUsedOneLast) {
  auto main = open("main");
  auto minutes = open("minutes");
  auto settings = open("settings");
  ASSERT_TRUE(settings->focus());  // the user was last in the settings
  ASSERT_TRUE(minutes->minimize());
  focus_order_.clear();
  app_.activate_menu_item("open");
  EXPECT_TRUE(focus_order_.empty());  // posted: tray callbacks return first
  app_.fake_main_thread().run_pending();
  for (auto& w : {main, minutes, settings}) {
    EXPECT_TRUE(w->is_visible().value()) << w->label();
    EXPECT_FALSE(w->is_minimized().value()) << w->label();
  }
  EXPECT_EQ(focus_order_, (std::vector<std::string>{"main", "minutes", "settings", "settings"}));
  EXPECT_TRUE(settings->is_focused().value());
}

TEST_F(MenuTest, OpenPrefersTheSignInWindowAndFallsBackToMain) {
  auto main = open("main");
  auto preview = open("code-view");
  ASSERT_TRUE(preview->destroy());  // the last used window is gone: main ends in front
  app_.activate_menu_item("open");
  app_.fake_main_thread().run_pending();
  EXPECT_TRUE(main->is_focused().value());

  auto sign_in = open("auth-native-login");
  ASSERT_TRUE(main->focus());
  app_.activate_menu_item("open");
  app_.fake_main_thread().run_pending();
  EXPECT_TRUE(sign_in->is_focused().value());
}

TEST_F(MenuTest, DuringTheStartUpSignInOnlyItsWindowComesForward) {
  auto main = open("main");
  auto sign_in = open("auth-native-login");
  auto state = std::make_shared<commands::AppState>(app_, nullptr, /*sign_in_needed=*/true);
  ASSERT_TRUE(app_.manage(state));
  ASSERT_TRUE(state->startup_sign_in_active.load());
  app_.activate_menu_item("open");
  app_.fake_main_thread().run_pending();
  EXPECT_TRUE(sign_in->is_focused().value());
  EXPECT_FALSE(main->is_visible().value());  // held back for the sign-in

  // No sign-in window was opened by the start-up sign-in yet: nothing comes forward.
  ASSERT_TRUE(sign_in->destroy());
  ASSERT_FALSE(state->sign_in_window_opened.load());
  app_.activate_menu_item("open");
  app_.fake_main_thread().run_pending();
  EXPECT_FALSE(main->is_visible().value());
  // The sign-in window went away while a sign-in step still runs: nothing happens yet.
  state->sign_in_window_opened.store(true);
  ASSERT_TRUE(state->try_begin_sign_in());
  app_.activate_menu_item("open");
  app_.fake_main_thread().run_pending();
  EXPECT_FALSE(main->is_visible().value());
  // Once it has ended, the main window comes and the start-up sign-in is over.
  state->end_sign_in();
  app_.activate_menu_item("open");
  app_.fake_main_thread().run_pending();
  EXPECT_TRUE(main->is_visible().value());
  EXPECT_FALSE(state->startup_sign_in_active.load());
}

TEST_F(MenuTest, QuitExitsWithZeroAndWindowItemsActOnTheFocusedWindow) {
  auto main = open("main");
  auto other = open("event-source");
  ASSERT_TRUE(other->focus());
  app_.activate_menu_item("minimize");
  EXPECT_TRUE(other->is_minimized().value());
  EXPECT_FALSE(main->is_minimized().value());
  app_.activate_menu_item("toggle_fullscreen");
  EXPECT_TRUE(other->is_fullscreen().value());
  app_.activate_menu_item("toggle_fullscreen");
  EXPECT_FALSE(other->is_fullscreen().value());
  app_.activate_menu_item("toggle_devtools");
  EXPECT_TRUE(other->is_devtools_open().value());
  app_.activate_menu_item("no-such-item");
  EXPECT_FALSE(app_.exit_code());
  app_.activate_menu_item("quit");
  EXPECT_EQ(app_.exit_code(), 0);
}

// "Hide" puts every shown window away, "Hide Others" all but the focused one; "Show All" brings
// back what they hid and leaves a window that was hidden before (closed to the tray) hidden.
TEST_F(MenuTest, HideItemsPutWindowsAwayAndShowAllBringsThoseBack) {
  auto main = open("main");
  auto other = open("event-source");
  auto closed = open("settings");
  ASSERT_TRUE(main->show() && other->show());
  ASSERT_TRUE(other->focus());
  app_.activate_menu_item("hide_others");
  EXPECT_FALSE(main->is_visible().value());
  EXPECT_TRUE(other->is_visible().value());
  app_.activate_menu_item("hide");
  EXPECT_FALSE(other->is_visible().value());
  app_.activate_menu_item("show_all");
  EXPECT_TRUE(main->is_visible().value());
  EXPECT_TRUE(other->is_visible().value());
  EXPECT_FALSE(closed->is_visible().value());
}

// The developer tools are toggled in the window that has the focus now; with none, in "main".
TEST_F(MenuTest, DeveloperToolsFollowTheWindowThatHasTheFocusNow) {
  auto main = open("main");
  auto other = open("event-source");
  ASSERT_TRUE(other->focus());
  // Hidden, it has lost the focus, though it was the last window to get it.
  ASSERT_TRUE(other->hide());
  ASSERT_FALSE(other->is_focused().value());
  app_.activate_menu_item("toggle_devtools");
  EXPECT_FALSE(other->is_devtools_open().value());
  EXPECT_TRUE(main->is_devtools_open().value());
  // The window items still act on the last focused one.
  app_.activate_menu_item("minimize");
  EXPECT_TRUE(other->is_minimized().value());
  EXPECT_FALSE(main->is_minimized().value());
}

TEST_F(MenuTest, EditItemsReachThePageOfTheFocusedWindowOrItsWebview) {
  auto main = open("main");
  auto preview = open("html-preview");
  auto code = open("code-view");
  auto edits_to = [this](const std::string& label) {
    std::vector<std::string> out;
    for (const auto& e : app_.emitted()) {
      if (e.target == label) out.push_back(e.event + " " + e.payload);
    }
    return out;
  };
  // The main window's page has the composer: it gets the events, and nothing runs natively.
  ASSERT_TRUE(main->focus());
  app_.activate_menu_item("edit_undo");
  app_.activate_menu_item("edit_redo");
  app_.activate_menu_item("edit_select_all");
  EXPECT_EQ(edits_to("main"), (std::vector<std::string>{"edit:undo null", "edit:redo null",
                                                        "edit:select-all null"}));
  EXPECT_TRUE(app_.fake_window("main")->edits().empty());
  // The HTML preview shows a page of others: the webview's own editing.
  ASSERT_TRUE(preview->focus());
  app_.activate_menu_item("edit_undo");
  app_.activate_menu_item("edit_select_all");
  EXPECT_TRUE(edits_to("html-preview").empty());
  EXPECT_EQ(app_.fake_window("html-preview")->edits(),
            (std::vector<shell::EditAction>{shell::EditAction::Undo,
                                            shell::EditAction::SelectAll}));
  // Only the focused window is told.
  ASSERT_TRUE(code->focus());
  app_.activate_menu_item("edit_redo");
  EXPECT_EQ(edits_to("code-view"), (std::vector<std::string>{"edit:redo null"}));
  EXPECT_EQ(edits_to("main").size(), 3u);
  // A destroyed window leaves the registry.
  EXPECT_EQ(menu::registered_edit_target("code-view"), true);
  EXPECT_EQ(menu::registered_edit_target("html-preview"), false);
  ASSERT_TRUE(code->destroy());
  EXPECT_EQ(menu::registered_edit_target("code-view"), std::nullopt);
}

// With no window that has the focus, the edit items reach nobody: neither the page of the
// window that had the focus last nor its webview.
TEST_F(MenuTest, EditItemsWithNoFocusedWindowReachNobody) {
  auto main = open("main");
  auto code = open("code-view");
  auto preview = open("html-preview");
  for (const auto& window : {code, preview}) {
    ASSERT_TRUE(window->focus());
    // Hidden, it has lost the focus, though it was the last window to get it.
    ASSERT_TRUE(window->hide());
    ASSERT_FALSE(window->is_focused().value());
    ASSERT_FALSE(main->is_focused().value());
    ASSERT_EQ(startup::last_focused_window_label(), window->label());
    app_.activate_menu_item("edit_undo");
    app_.activate_menu_item("edit_select_all");
  }
  for (const auto& e : app_.emitted()) EXPECT_FALSE(e.event.starts_with("edit:")) << e.target;
  for (const char* label : {"main", "code-view", "html-preview"}) {
    EXPECT_TRUE(app_.fake_window(label)->edits().empty()) << label;
  }
}

TEST(EditTargets, WhichPagesHandleEditsThemselves) {
  for (const char* label : {"main", "minutes", "settings", "code-view", "event-source",
                            "media-preview", "tool-call-detail", "bridge-explorer-",
                            "bridge-explorer-a", "task-board-x", "wexel-task-detail-1",
                            "wexel-task-list-1", "room-schedule-!r"}) {
    EXPECT_TRUE(menu::page_handles_edits(label)) << label;
  }
  for (const char* label : {"html-preview", "tamsi-meeting", "meeting-invitations",
                            "bridge-explorer", "auth-native-login", "screen-capture-0", "Main",
                            ""}) {
    EXPECT_FALSE(menu::page_handles_edits(label)) << label;
  }
}

// "Settings" opens the settings window, or brings it forward; checking for updates opens it on
// its about section, where the update's progress shows.
TEST_F(MenuTest, SettingsAndCheckForUpdatesOpenTheSettingsWindow) {
  auto main = open("main");
  app_.activate_menu_item("settings");
  auto settings = app_.fake_window("settings");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->options().url.value, "pages/settings.html");
  EXPECT_TRUE(settings->is_visible().value_or(false));
  settings->destroy();
  app_.activate_menu_item("check_for_update");
  ASSERT_TRUE(app_.fake_window("settings"));
  EXPECT_EQ(app_.fake_window("settings")->options().url.value, "pages/settings.html?section=about");
  bool told = false;
  for (const auto& e : app_.emitted()) told = told || (e.event == "settings:open-section" && e.payload == R"({"section":"about"})");
  EXPECT_TRUE(told);
}

// Choosing "Check for Updates..." opens the about section and leaves the outcome to the updater,
// which shows it there: the menu writes no line of its own about it, whatever the updater's state.
TEST_F(MenuTest, CheckForUpdatesLogsNothingOfItsOwn) {
  testing::LogCapture log;
  ASSERT_TRUE(log.installed());
  app_.activate_menu_item("check_for_update");
  ASSERT_TRUE(app_.fake_window("settings"));
  EXPECT_TRUE(log.lines_with("updates are not available").empty());
}

TEST(ApplicationMenu, NamesTheProductAndRoutesItsEditItems) {
  shell::Menu menu = application_menu("");
  ASSERT_EQ(menu.items.size(), 6u);
  EXPECT_EQ(menu.items[0].label, "Tovra");
  std::vector<std::pair<std::string, std::string>> product;
  for (const auto& item : menu.items[0].children) product.emplace_back(item.id, item.label);
  EXPECT_EQ(product, (std::vector<std::pair<std::string, std::string>>{
                         {"about", "_About Tovra"},
                         {"", ""},
                         {"settings", "_Settings"},
                         {"check_for_update", "Check for Updates..."},
                         {"", ""},
                         {"hide", "_Hide Tovra"},
                         {"hide_others", "Hide _Others"},
                         {"show_all", "Show A_ll"},
                         {"", ""},
                         {"quit", "_Quit Tovra"}}));
  EXPECT_EQ(menu.items[0].children.at(2).accelerator, "");
  EXPECT_EQ(menu.items[0].children.at(9).accelerator, "CmdOrCtrl+Q");
  EXPECT_EQ(application_menu("Orva").items[0].children.at(9).label, "_Quit Orva");
  EXPECT_EQ(application_menu("Orva").items[0].children.at(5).label, "_Hide Orva");
  EXPECT_EQ(application_menu("Orva").items[0].children.at(0).label, "_About Orva");
  // Cut, copy and paste stay with the webview; undo, redo and select all are the application's
  // items, so that a page with its own editor history receives them.
  std::vector<std::pair<std::string, shell::MenuRole>> edit;
  for (const auto& item : menu.items[2].children) {
    if (item.kind == shell::MenuItemKind::Normal) edit.emplace_back(item.id, item.role);
  }
  using enum shell::MenuRole;
  EXPECT_EQ(edit, (std::vector<std::pair<std::string, shell::MenuRole>>{
                      {"edit_undo", None},
                      {"edit_redo", None},
                      {"", Cut},
                      {"", Copy},
                      {"", Paste},
                      {"edit_select_all", None}}));
  EXPECT_EQ(menu.items[2].children.at(0).accelerator, "CmdOrCtrl+Z");
  EXPECT_EQ(menu.items[2].children.at(1).accelerator, "CmdOrCtrl+Shift+Z");
  EXPECT_EQ(menu.items[2].children.at(7).accelerator, "CmdOrCtrl+A");
}

TEST(ApplicationMenu, UpdateItemFollowsTheUpdaterState) {
  struct Case {
    const char* name;
    updater::UpdaterState state;
    const char* label;
    bool enabled;
  };
  auto with = [](auto set) {
    updater::UpdaterState s;
    set(s);
    return s;
  };
  const Case cases[] = {
      {"idle", {}, "Check for Updates...", true},
      {"downloading wins over checking",
       with([](auto& s) { s.downloading = s.checking = s.update_available = true; }),
       "Downloading Update...", false},
      {"checking", with([](auto& s) { s.checking = s.update_downloaded = true; }),
       "Checking for Updates...", false},
      {"downloaded", with([](auto& s) { s.update_downloaded = s.update_available = true; }),
       "Restart to Update", true},
      {"available", with([](auto& s) { s.update_available = true; }), "Update and Restart", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const shell::MenuItem item = application_menu("", c.state).items[0].children.at(3);
    EXPECT_EQ(item.label, c.label);
    EXPECT_EQ(item.enabled, c.enabled);
  }
}

// The panel the tray sat in goes away while no window is on the screen: the windows come back, so
// that the application is not left running out of reach. With a window on the screen, or when a
// panel comes, nothing changes.
TEST_F(MenuTest, WhenThePanelGoesWhileNoWindowShowsTheWindowsComeBack) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("tray-gone-" + std::to_string(getpid()));
  ASSERT_TRUE(tray::setup_tray(app_, dir / "tray"));
  auto main = open("main");
  auto settings = open("settings");
  ASSERT_TRUE(settings->show());
  app_.set_tray_shown_by_desktop(false);
  app_.fake_main_thread().run_pending();
  EXPECT_FALSE(main->is_visible().value_or(true));
  app_.set_tray_shown_by_desktop(true);
  ASSERT_TRUE(settings->hide());
  app_.fake_main_thread().run_pending();
  EXPECT_FALSE(main->is_visible().value_or(true));
  app_.set_tray_shown_by_desktop(false);
  app_.fake_main_thread().run_pending();
  EXPECT_TRUE(main->is_visible().value_or(false));
  std::filesystem::remove_all(dir);
}

// The menu in Chinese: every submenu and item in the interface's language, the update item too.
TEST(ApplicationMenu, SpeaksTheInterfacesLanguage) {
  updater::UpdaterState checking;
  checking.checking = true;
  shell::Menu menu = application_menu("Tovra", checking, "zh-CN");
  std::vector<std::string> titles;
  for (const auto& submenu : menu.items) titles.push_back(submenu.label);
  EXPECT_EQ(titles, (std::vector<std::string>{"Tovra", "文件(_F)", "编辑(_E)", "视图(_V)",
                                              "窗口(_W)", "帮助(_H)"}));
  EXPECT_EQ(menu.items[0].children.at(0).label, "关于 Tovra(_A)");
  EXPECT_EQ(menu.items[0].children.at(3).label, "正在检查更新...");
  EXPECT_FALSE(menu.items[0].children.at(3).enabled);
  EXPECT_EQ(menu.items[5].children.at(0).label, "切换开发者工具(_D)");
  EXPECT_EQ(application_menu("Tovra", {}, "en").items[5].children.at(0).label,
            "Toggle _Developer Tools");
}

// In Chinese every item that can be chosen carries an access key as "(_X)", none shared within its
// menu, the update item in each state in which it can be chosen too.
TEST(ApplicationMenu, InChineseEveryItemThatCanBeChosenHasItsOwnAccessKey) {
  auto with = [](auto set) {
    updater::UpdaterState s;
    set(s);
    return s;
  };
  const std::pair<const char*, updater::UpdaterState> states[] = {
      {"idle", {}},
      {"available", with([](auto& s) { s.update_available = true; })},
      {"downloaded", with([](auto& s) { s.update_downloaded = true; })},
  };
  for (const auto& [name, state] : states) {
    SCOPED_TRACE(name);
    for (const shell::MenuItem& submenu : application_menu("Tovra", state, "zh-CN").items) {
      SCOPED_TRACE(submenu.label);
      std::string keys;
      for (const shell::MenuItem& item : submenu.children) {
        if (item.kind == shell::MenuItemKind::Separator || !item.enabled) continue;
        const auto at = item.label.find("(_");
        ASSERT_NE(at, std::string::npos) << item.label << " has no access key";
        ASSERT_LT(at + 3, item.label.size()) << item.label;
        EXPECT_EQ(item.label[at + 3], ')') << item.label;
        const char key = item.label[at + 2];
        EXPECT_EQ(keys.find(key), std::string::npos) << item.label << " repeats the key " << key;
        keys += key;
      }
    }
  }
  EXPECT_EQ(application_menu("Tovra", {}, "zh-CN").items[0].children.at(3).label, "检查更新(_U)...");
}

// "About" shows the desktop's About dialog with the product's name.
TEST_F(MenuTest, AboutShowsTheAboutDialogOfTheProduct) {
  open("main");
  app_.activate_menu_item("about");
  app_.fake_main_thread().run_pending();
  EXPECT_EQ(app_.about_dialogs(), (std::vector<shell::FakeApp::AboutDialog>{
                                     {"About Tovra", "Tovra", "_Close"}}));
}

// The update item is found depth first; an entry of another kind with its id ends the search
// unchanged.
TEST(ApplicationMenu, TheUpdateItemIsSetWhereItIsFound) {
  using shell::MenuItem;
  auto check = [](std::string id) {
    MenuItem m = MenuItem::item(std::move(id), "old");
    m.enabled = true;
    return m;
  };
  auto other_kind = [] {
    MenuItem m = MenuItem::submenu("old", {});
    m.id = "check_for_update";
    return m;
  };
  struct Case {
    const char* name;
    std::vector<MenuItem> items;
    bool found;
    std::vector<std::pair<std::string, bool>> after;  // label and enabled of every item, in order
  };
  // Every plain item, depth first, as label and enabled.
  std::function<void(const std::vector<MenuItem>&, std::vector<std::pair<std::string, bool>>&)>
      flatten = [&flatten](const std::vector<MenuItem>& items, auto& out) {
        for (const auto& item : items) {
          out.emplace_back(item.label, item.enabled);
          flatten(item.children, out);
        }
      };
  const Case cases[] = {
      {"top level", {check("about"), check("check_for_update")}, true,
       {{"old", true}, {"new", false}}},
      {"in a submenu, first find wins",
       {MenuItem::submenu("A", {check("x"), check("check_for_update")}),
        check("check_for_update")},
       true,
       {{"A", true}, {"old", true}, {"new", false}, {"old", true}}},
      {"another kind", {other_kind(), check("check_for_update")}, true,
       {{"old", true}, {"old", true}}},
      {"the other spelling", {check("check_for_updates")}, false, {{"old", true}}},
      {"none", {}, false, {}},
  };
  for (const auto& c : cases) {
    auto items = c.items;
    EXPECT_EQ(menu::set_update_menu_item(items, "new", false), c.found) << c.name;
    std::vector<std::pair<std::string, bool>> after;
    flatten(items, after);
    EXPECT_EQ(after, c.after) << c.name;
  }
}

// The menu set at start follows the updater's state and a new language of the interface.
TEST_F(MenuTest, TheMenuIsRetitledOnALanguageChangeAndFollowsTheUpdater) {
  follow_menu_state(app_, "Tovra");
  ASSERT_FALSE(app_.app_menu().items.empty());
  EXPECT_EQ(app_.app_menu().items[1].label, "_File");
  ASSERT_TRUE(app_.emit("settings:language-changed", R"({"language":"zh-CN"})"));
  app_.fake_main_thread().run_pending();
  ASSERT_FALSE(app_.app_menu().items.empty());
  EXPECT_EQ(app_.app_menu().items[1].label, "文件(_F)");
  EXPECT_EQ(app_.app_menu().items[0].children.at(3).label, "检查更新(_U)...");
  // A payload that names no language changes nothing.
  ASSERT_TRUE(app_.emit("settings:language-changed", R"({"theme":"dark"})"));
  app_.fake_main_thread().run_pending();
  EXPECT_EQ(app_.app_menu().items[1].label, "文件(_F)");
  ASSERT_TRUE(app_.emit("settings:language-changed", R"({"language":"en"})"));
  app_.fake_main_thread().run_pending();
  EXPECT_EQ(app_.app_menu().items[1].label, "_File");
}

// A new state of the updater retitles the update item and leaves the other items as they are;
// a new language keeps the update item's state.
TEST_F(MenuTest, TheUpdateItemFollowsTheUpdatersPublishedState) {
  auto manager = std::make_shared<updater::UpdaterManager>(true);
  app_.manage(manager);
  follow_menu_state(app_, "Tovra");
  ASSERT_FALSE(app_.app_menu().items.empty());
  const shell::Menu before = app_.app_menu();
  EXPECT_EQ(before.items[0].children.at(3).label, "Check for Updates...");
  ASSERT_TRUE(manager->begin_check(app_));
  app_.fake_main_thread().run_pending();
  const shell::Menu& after = app_.app_menu();
  ASSERT_EQ(after.items.size(), before.items.size());
  EXPECT_EQ(after.items[0].children.at(3).label, "Checking for Updates...");
  EXPECT_FALSE(after.items[0].children.at(3).enabled);
  EXPECT_EQ(after.items[0].children.at(0).label, before.items[0].children.at(0).label);
  EXPECT_EQ(after.items[1].label, "_File");
  ASSERT_TRUE(app_.emit("settings:language-changed", R"({"language":"zh-CN"})"));
  app_.fake_main_thread().run_pending();
  EXPECT_EQ(app_.app_menu().items[0].children.at(3).label, "正在检查更新...");
  EXPECT_FALSE(app_.app_menu().items[0].children.at(3).enabled);
  manager->finish_without_update(app_);
  app_.fake_main_thread().run_pending();
  EXPECT_EQ(app_.app_menu().items[0].children.at(3).label, "检查更新(_U)...");
  EXPECT_TRUE(app_.app_menu().items[0].children.at(3).enabled);
}

}  // namespace
}  // namespace app

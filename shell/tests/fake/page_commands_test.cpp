// The shell's own commands that pages make things with: pictures, paths, menus, trays, global
// shortcuts and the window facts, from a page's call to what the desktop is asked.

#include <gtest/gtest.h>

#include "shell/api/page_resources.hpp"
#include "shell/fake/fake_app.hpp"

namespace shell {
namespace {

// Follows the `plugin:` commands for images, paths, menus, trays, shortcuts and window facts from
// a page's call to the state the fake desktop ends up with. The fixture opens two windows, "main"
// and "settings", and `call` sends a command as one of them. Things a page makes are answered with
// a numeric resource id, which the tests cut out of the JSON answer and put into later calls.
// Several tests then act as the user, choosing a menu item or pressing a shortcut, and read which
// page heard of it.
constexpr const char* kApp = "tovra://localhost/index.html";

// googletest makes a new fixture for each test, so resource ids, trays and shortcuts do not carry
// over from one test to the next.
class PageCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowOptions o;
    o.label = "main";
    // Set before both builds and never reset, so "settings" is not resizable either; the window
    // facts test reads this back for both.
    o.resizable = false;
    ASSERT_TRUE(app.build_window(o));
    o.label = "settings";
    ASSERT_TRUE(app.build_window(o));
  }
  // `args` is the JSON text of the arguments and `label` the calling window, which becomes the
  // owner of what the call makes. The "plugin:" prefix is added here, so commands are written as
  // "image|new".
  FakeCall call(std::string command, std::string args = "{}", std::string label = "main") {
    return app.invoke(std::move(label), kApp, "plugin:" + command, std::move(args));
  }
  std::vector<EmittedEvent> events_of(std::string_view label) {
    return app.fake_window(label)->events();
  }
  FakeApp app{AppBuilder{}};
};

TEST_F(PageCommands, ImagesAreKeptByResourceAndGoToTheClipboard) {
  // Four bytes a pixel in the order red, green, blue, alpha: 2 x 1 pixels need the 8 values given.
  auto made = call("image|new", R"({"rgba":[255,0,0,255,0,0,255,128],"width":2,"height":1})");
  ASSERT_TRUE(made.ok()) << made.json();
  // The answer is a bare number, so it can be put into the next arguments as it is.
  const std::string rid = made.json();
  EXPECT_EQ(call("image|size", "{\"rid\":" + rid + "}").json(), R"({"width":2,"height":1})");
  EXPECT_EQ(call("image|rgba", "{\"rid\":" + rid + "}").json(), "[255,0,0,255,0,0,255,128]");

  ASSERT_TRUE(call("clipboard-manager|write_image", "{\"image\":" + rid + "}").ok());
  ASSERT_TRUE(app.clipboard_image());
  EXPECT_EQ(app.clipboard_image()->width, 2u);
  // Byte 7 is the alpha of the second pixel; the half-transparent 128 must arrive unchanged.
  EXPECT_EQ(app.clipboard_image()->rgba[7], 128);

  ASSERT_TRUE(call("resources|close", "{\"rid\":" + rid + "}").ok());
  // A closed id is unknown from then on, to the image commands and to a second close alike.
  EXPECT_FALSE(call("image|size", "{\"rid\":" + rid + "}").ok());
  EXPECT_FALSE(call("resources|close", "{\"rid\":" + rid + "}").ok());

  // In turn: three bytes where one pixel needs four, a value above 255, an image without pixels,
  // and a width of 9000 that would need 36000 bytes but comes with 4.
  for (const char* bad :
       {R"({"rgba":[1,2,3],"width":1,"height":1})", R"({"rgba":[1,2,3,256],"width":1,"height":1})",
        R"({"rgba":[],"width":0,"height":0})", R"({"rgba":[1,2,3,4],"width":9000,"height":1})"}) {
    EXPECT_FALSE(call("image|new", bad).ok()) << bad;
  }
  // A path is read only when the user chose that file in a dialog.
  auto path = call("image|from_path", R"({"path":"/etc/passwd"})");
  EXPECT_EQ(path.json(), "\"image from path: /etc/passwd was not chosen in a file dialog\"");
}

TEST_F(PageCommands, AtTheMostResourcesThoseOfClosedWindowsGoFirst) {
  const std::string pixel = R"({"rgba":[0,0,0,255],"width":1,"height":1})";
  // The tray takes the first place, so the loop starts at 1 and adds 4095 images, which makes 4096
  // in all, the limit named in the message below.
  ASSERT_TRUE(call("tray|new", R"({"options":{"id":"gone"}})", "settings").ok());
  for (std::size_t i = 1; i < kMaxPageResources; ++i) {
    ASSERT_TRUE(call("image|new", pixel, "settings").ok()) << i;
  }
  // The limit is shared by the pages: "main" holds nothing itself and is still refused, because
  // the owner of the resources is open and they cannot be dropped.
  EXPECT_EQ(call("image|new", pixel).json(),
            "\"resources: the pages hold 4096 already; close some first\"");
  ASSERT_TRUE(app.window("settings")->destroy());
  // The same call now succeeds, since what the destroyed window owned may be given up to make
  // room.
  auto made = call("image|new", pixel);
  EXPECT_TRUE(made.ok()) << made.json();
  // The tray was a resource of that window too, so it leaves the desktop along with the images.
  EXPECT_FALSE(app.page_trays().contains("gone"));
}

TEST_F(PageCommands, PathsAreTakenApartAndJoinedAsTexts) {
  struct Case {
    const char* command;
    const char* args;
    const char* answer;
  };
  // Some of the rules shown: the extension is what follows the last dot, so "c.tar.gz" gives "gz";
  // `join` also normalizes, so "a", "b/../c", "d.txt" give "a/c/d.txt"; an absolute part discards
  // those before it. Directory 14 stands under the fake home as "dir-14".
  const Case cases[] = {
      {"basename", R"({"path":"/a/b/report.tar.gz"})", "\"report.tar.gz\""},
      {"basename", R"({"path":"/a/b/report.txt","ext":".txt"})", "\"report\""},
      {"basename", R"({"path":"/a/b/"})", "\"b\""},
      {"dirname", R"({"path":"/a/b/c.txt"})", "\"/a/b\""},
      {"extname", R"({"path":"/a/b/c.tar.gz"})", "\"gz\""},
      {"is_absolute", R"({"path":"a/b"})", "false"},
      {"is_absolute", R"({"path":"/a"})", "true"},
      {"normalize", R"({"path":"/a/./b/../c/"})", "\"/a/c\""},
      {"join", R"({"paths":["a","b/../c","d.txt"]})", "\"a/c/d.txt\""},
      {"join", R"({"paths":["a","/abs"]})", "\"/abs\""},
      {"resolve_directory", R"({"directory":14,"path":"logs/x.txt"})",
       "\"/fake-home/dir-14/logs/x.txt\""},
  };
  for (const Case& c : cases) {
    auto answer = call(std::string("path|") + c.command, c.args);
    EXPECT_TRUE(answer.ok()) << c.command << " " << c.args << ": " << answer.json();
    EXPECT_EQ(answer.json(), c.answer) << c.command << " " << c.args;
  }
  // Refused rather than answered with an empty text: a name without an extension, the root's
  // parent, and the name of "..". A path under a known directory may neither climb out nor be
  // absolute. `answer` stays empty because just the failure is checked. The list type is spelled
  // out because a nested braced list has no type to deduce.
  for (const Case& c : std::initializer_list<Case>{
           {"extname", R"({"path":"/a/b/Makefile"})", ""},
           {"dirname", R"({"path":"/"})", ""},
           {"basename", R"({"path":".."})", ""},
           {"resolve_directory", R"({"directory":14,"path":"../../etc/passwd"})", ""},
           {"resolve_directory", R"({"directory":14,"path":"/etc"})", ""},
           {"resolve_directory", R"({"directory":99})", ""},
           {"resolve_directory", R"({"directory":11})", ""},
       }) {
    EXPECT_FALSE(call(std::string("path|") + c.command, c.args).ok()) << c.command << c.args;
  }
  auto resolved = call("path|resolve", R"({"paths":["x"]})");
  ASSERT_TRUE(resolved.ok());
  // The result depends on where the test runs, so just its start is checked: a quote and then a
  // slash, which makes it an absolute path.
  EXPECT_EQ(resolved.json().front(), '"');
  EXPECT_EQ(resolved.json().substr(0, 2), "\"/");
}

TEST_F(PageCommands, AWindowMenuMadeByAPageTellsThatPageWhatWasChosen) {
  // Items are described inside the options, and the submenu is made along with the menu. "&File"
  // and "Open_it" are chosen for the label conversion checked below.
  auto menu = call("menu|new", R"({"kind":"Menu","options":{"items":[
      {"text":"&File","items":[{"id":"open","text":"Open_it","accelerator":"CmdOrCtrl+O"},
                               {"item":"Separator"}]}]}})");
  ASSERT_TRUE(menu.ok()) << menu.json();
  auto check =
      call("menu|new", R"({"kind":"Check","options":{"id":"wrap","text":"Wrap","checked":true}})");
  ASSERT_TRUE(check.ok()) << check.json();
  // The answer is an array that starts with the id. For `[5,"x"]` the comma is at index 2, so one
  // character is taken from index 1: "5".
  const std::string menu_rid = menu.json().substr(1, menu.json().find(',') - 1);
  const std::string check_rid = check.json().substr(1, check.json().find(',') - 1);
  // Left without braces so that calls can add their own arguments behind it.
  const std::string menu_ref = "\"rid\":" + menu_rid + ",\"kind\":\"Menu\"";
  ASSERT_TRUE(
      call("menu|append", "{" + menu_ref + ",\"items\":[[" + check_rid + ",\"Check\"]]}").ok());

  ASSERT_TRUE(call("menu|set_as_window_menu", "{" + menu_ref + ",\"window\":\"main\"}").ok());
  const Menu& bar = app.fake_window("main")->menu();
  ASSERT_EQ(bar.items.size(), 2u);
  // Pages mark the access key with "&", the desktop menu with "_". An underscore that is part of
  // the text is therefore doubled, or "Open_it" would turn its "i" into an access key.
  EXPECT_EQ(bar.items[0].label, "_File");
  ASSERT_EQ(bar.items[0].children.size(), 2u);
  EXPECT_EQ(bar.items[0].children[0].label, "Open__it");
  EXPECT_EQ(bar.items[0].children[0].accelerator, "CmdOrCtrl+O");
  EXPECT_EQ(bar.items[0].children[1].kind, MenuItemKind::Separator);
  EXPECT_EQ(bar.items[1].kind, MenuItemKind::Check);
  EXPECT_TRUE(bar.items[1].checked);

  // A change shows in the bar at once.
  const std::string check_ref = "\"rid\":" + check_rid + ",\"kind\":\"Check\"";
  ASSERT_TRUE(call("menu|set_text", "{" + check_ref + ",\"text\":\"Wrap lines\"}").ok());
  // The item was changed through its own id after the bar had been set; the window's menu follows
  // without being set again.
  EXPECT_EQ(app.fake_window("main")->menu().items[1].label, "Wrap lines");

  // Chosen: the page that made the item hears its id; a check item keeps its new mark.
  app.activate_menu_item(app.fake_window("main")->menu().items[1].id);
  auto heard = events_of("main");
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back().event, kPageMenuEvent);
  // The item is activated by the id it has in the bar, but the page hears "wrap", the id it gave
  // itself.
  EXPECT_EQ(heard.back().payload, "\"wrap\"");
  // The item was made checked, so choosing it once clears the mark.
  EXPECT_EQ(call("menu|is_checked", "{" + check_ref + "}").json(), "false");

  // A submenu is made just before the menu that holds it, so its id is one lower; without an id
  // from the page it is named after that number. With menu 4 the first entry is
  // `[3,"menu-3","Submenu"]`. A change in the order of creation breaks this expectation.
  EXPECT_EQ(call("menu|items", "{" + menu_ref + "}").json(),
            "[[" + std::to_string(std::stoi(menu_rid) - 1) + ",\"menu-" +
                std::to_string(std::stoi(menu_rid) - 1) + "\",\"Submenu\"],[" + check_rid +
                ",\"wrap\",\"Check\"]]");
  // An item is found by the page's own id and comes back with the resource id it was made with,
  // not as a copy.
  auto submenu = call("menu|get", "{" + menu_ref + ",\"id\":\"wrap\"}");
  EXPECT_EQ(submenu.json(), "[" + check_rid + ",\"wrap\",\"Check\"]");
}

TEST_F(PageCommands, MenusPopUpAndRefuseWhatTheyCannotBe) {
  auto menu = call("menu|create_default");
  ASSERT_TRUE(menu.ok()) << menu.json();
  const std::string rid = menu.json().substr(1, menu.json().find(',') - 1);
  const std::string ref = "\"rid\":" + rid + ",\"kind\":\"Menu\"";
  ASSERT_TRUE(call("menu|popup", "{" + ref + ",\"at\":{\"Logical\":{\"x\":12,\"y\":30}}}").ok());
  ASSERT_EQ(app.popups().size(), 1u);
  EXPECT_EQ(app.popups()[0].label, "main");
  ASSERT_TRUE(app.popups()[0].at);
  // A logical position is passed on in the same units: x 12 and y 30.
  EXPECT_EQ(*app.popups()[0].at, (Position{12, 30}));
  const auto& edit = app.popups()[0].menu.items.at(0);
  EXPECT_EQ(edit.label, "_Edit");
  // The default menu holds one Edit submenu at index 0 with seven entries, separators counted;
  // Copy is the fifth.
  ASSERT_EQ(edit.children.size(), 7u);
  EXPECT_EQ(edit.children[4].role, MenuRole::Copy);

  ASSERT_TRUE(call("menu|set_as_app_menu", "{" + ref + "}").ok());
  EXPECT_EQ(app.app_menu().items.at(0).label, "_Edit");

  auto sub = call("menu|new", R"({"kind":"Submenu","options":{"text":"S"}})");
  const std::string sub_rid = sub.json().substr(1, sub.json().find(',') - 1);
  const std::string sub_ref = "\"rid\":" + sub_rid + ",\"kind\":\"Submenu\"";
  // Appending a submenu to itself would make a menu without end, so it gets an error of its own.
  auto self = call("menu|append", "{" + sub_ref + ",\"items\":[[" + sub_rid + ",\"Submenu\"]]}");
  EXPECT_EQ(self.json(), "\"menu: a submenu cannot hold itself\"");
  // A top-level menu cannot be an entry of a submenu.
  EXPECT_FALSE(call("menu|append", "{" + sub_ref + ",\"items\":[[" + rid + ",\"Menu\"]]}").ok());
  // The id exists but belongs to a Menu; the kind sent along has to agree with it.
  EXPECT_FALSE(call("menu|text", "{\"rid\":" + rid + ",\"kind\":\"Check\"}").ok());
  EXPECT_FALSE(call("menu|set_as_help_menu_for_nsapp", "{" + ref + "}").ok());
  EXPECT_FALSE(call("menu|set_icon", "{" + ref + "}").ok());
  EXPECT_FALSE(call("menu|new", R"({"kind":"Predefined","options":{"item":"Quit"}})").ok());
}

TEST_F(PageCommands, APageTrayShowsItsIconTitleAndMenu) {
  auto icon = call("image|new", R"({"rgba":[0,0,0,255],"width":1,"height":1})");
  auto menu = call("menu|new", R"({"kind":"Menu","options":{"items":[{"id":"hi","text":"Hi"}]}})");
  const std::string menu_rid = menu.json().substr(1, menu.json().find(',') - 1);
  // The icon goes in as its bare id, the menu as a pair of id and kind.
  auto tray = call("tray|new", "{\"options\":{\"id\":\"helper\",\"icon\":" + icon.json() +
                                   ",\"title\":\"3\",\"menu\":[" + menu_rid + ",\"Menu\"]}}");
  ASSERT_TRUE(tray.ok()) << tray.json();
  ASSERT_TRUE(app.page_trays().contains("helper"));
  const PageTray& shown = app.page_trays().at("helper");
  ASSERT_TRUE(shown.icon);
  EXPECT_EQ(shown.title, "3");
  ASSERT_EQ(shown.menu.items.size(), 1u);
  EXPECT_EQ(shown.menu.items[0].label, "Hi");

  // `get_by_id` answers the bare id, while `tray|new` answered the pair of id and name.
  const std::string rid = call("tray|get_by_id", R"({"id":"helper"})").json();
  EXPECT_EQ(tray.json(), "[" + rid + ",\"helper\"]");
  ASSERT_TRUE(call("tray|set_title", "{\"rid\":" + rid + ",\"title\":\"4\"}").ok());
  ASSERT_TRUE(call("tray|set_visible", "{\"rid\":" + rid + ",\"visible\":false}").ok());
  EXPECT_EQ(app.page_trays().at("helper").title, "4");
  EXPECT_FALSE(app.page_trays().at("helper").visible);
  // Changing its menu shows on the tray too.
  ASSERT_TRUE(
      call("menu|append", "{\"rid\":" + menu_rid + ",\"kind\":\"Menu\",\"items\":[]}").ok());
  // The menu's one item was made just before the menu, so its id is one lower. It is changed
  // directly, without touching the tray, and the tray must still show the new text.
  ASSERT_TRUE(call("menu|set_text", "{\"rid\":" + std::to_string(std::stoi(menu_rid) - 1) +
                                        ",\"kind\":\"MenuItem\",\"text\":\"Hello\"}")
                  .ok());
  EXPECT_EQ(app.page_trays().at("helper").menu.items.at(0).label, "Hello");

  // Template icons and a menu kept off the left click are refused outright instead of being
  // ignored, so a page learns that they have no effect here.
  EXPECT_FALSE(call("tray|set_icon_as_template", "{\"rid\":" + rid + ",\"asTemplate\":true}").ok());
  EXPECT_FALSE(
      call("tray|set_show_menu_on_left_click", "{\"rid\":" + rid + ",\"onLeft\":false}").ok());
  // The folder must be an absolute path.
  EXPECT_FALSE(call("tray|set_temp_dir_path", "{\"rid\":" + rid + ",\"path\":\"rel/dir\"}").ok());
  // The name is in use by the tray above; the next call fails because its name holds path
  // characters.
  EXPECT_FALSE(call("tray|new", R"({"options":{"id":"helper"}})").ok());
  EXPECT_FALSE(call("tray|new", R"({"options":{"id":"../x"}})").ok());

  ASSERT_TRUE(call("tray|remove_by_id", R"({"id":"helper"})").ok());
  EXPECT_FALSE(app.page_trays().contains("helper"));
  // A tray that does not exist is answered with null, not with an error.
  EXPECT_EQ(call("tray|get_by_id", R"({"id":"helper"})").json(), "null");
}

TEST_F(PageCommands, AGlobalShortcutReachesThePageThatRegisteredIt) {
  ASSERT_TRUE(
      call("global-shortcut|register", R"({"shortcuts":["CmdOrCtrl+Alt+K"]})", "settings").ok());
  ASSERT_TRUE(app.press_shortcut("CmdOrCtrl+Alt+K"));
  auto heard = events_of("settings");
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back().event, kPageShortcutEvent);
  EXPECT_EQ(heard.back().payload, R"({"shortcut":"CmdOrCtrl+Alt+K","state":"Pressed"})");
  // The event is addressed to the window that registered the key, although the press belongs to no
  // window.
  EXPECT_EQ(heard.back().target, "settings");
  // A call whose second key is taken registers none of its keys.
  auto taken =
      call("global-shortcut|register", R"({"shortcuts":["CmdOrCtrl+Alt+J","CmdOrCtrl+Alt+K"]})");
  // "settings" holds K, so the whole call fails, and J, which was free and came first, must not
  // stay registered.
  EXPECT_FALSE(taken.ok());
  EXPECT_FALSE(app.press_shortcut("CmdOrCtrl+Alt+J"));
  // The page registers its key again (its window opened anew): it keeps it. Once its window is
  // gone another page may take the key.
  EXPECT_TRUE(
      call("global-shortcut|register", R"({"shortcut":"CmdOrCtrl+Alt+K"})", "settings").ok());
  ASSERT_TRUE(app.window("settings")->destroy());
  // "main" was refused this same key above; the owner's window is gone now, so the key is free to
  // take.
  EXPECT_TRUE(call("global-shortcut|register", R"({"shortcut":"CmdOrCtrl+Alt+K"})").ok());
  ASSERT_TRUE(app.press_shortcut("CmdOrCtrl+Alt+K"));
  EXPECT_EQ(events_of("main").back().event, kPageShortcutEvent);
}

TEST_F(PageCommands, WindowAndApplicationFactsAreAnsweredOrRefusedPlainly) {
  // Two monitors side by side: the left covers x from 0 up to 1000, the right from 1000 up to
  // 1800. So x 1200 falls on "R", and 5000 lies on neither and gives null.
  Monitor left{"L", {{0, 0}, {1000, 800}}, {{0, 0}, {1000, 780}}, 1.0, true};
  Monitor right{"R", {{1000, 0}, {800, 600}}, {{1000, 0}, {800, 600}}, 2.0, false};
  app.set_monitors({left, right});
  EXPECT_EQ(call("window|is_resizable").json(), "false");
  // The label in the arguments asks about another window than the calling one.
  EXPECT_EQ(call("window|is_resizable", R"({"label":"settings"})").json(), "false");
  EXPECT_EQ(call("window|is_decorated").json(), "true");
  EXPECT_EQ(call("window|theme").json(), "\"light\"");
  // The first 12 characters run up to the comma after the name, which is enough to tell the
  // monitors apart.
  EXPECT_EQ(call("window|monitor_from_point", R"({"x":1200,"y":10})").json().substr(0, 12),
            "{\"name\":\"R\",");
  EXPECT_EQ(call("window|monitor_from_point", R"({"x":5000,"y":10})").json(), "null");
  // Facts that this desktop does not have are refused, where a fact with no value, such as the
  // bundle type below, is answered with null.
  EXPECT_FALSE(call("window|activity_name").ok());
  EXPECT_FALSE(call("window|scene_identifier").ok());
  // No size was set in the fixture, so this is the fake's default for a window.
  EXPECT_EQ(call("webview|webview_size").json(), R"({"width":800,"height":600})");
  EXPECT_EQ(
      call("webview|get_all_webviews").json(),
      R"([{"label":"main","windowLabel":"main"},{"label":"settings","windowLabel":"settings"}])");
  EXPECT_EQ(call("app|supports_multiple_windows").json(), "true");
  EXPECT_EQ(call("app|shell_version").json(), "\"0.0.0\"");
  EXPECT_FALSE(call("app|register_listener", R"({"event":"back-button"})").ok());
  EXPECT_EQ(call("app|bundle_type").json(), "null");
}

}  // namespace
}  // namespace shell

// The Minutes window: where a new one opens from the saved window state, and the one window that
// every open goes through, against the fake shell.

#include "app/commands/windows/minutes_window.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/commands/windows/window_open_commands.hpp"
#include "app/settings/settings.hpp"
#include "commands/window_command_fixture.hpp"
#include "testkit/temp_dir.hpp"

namespace app::commands {
namespace {

// Checks how a saved window entry becomes an opening placement, first by handing JSON text and
// monitor lists straight to the placement function, then by running the open command against a
// fake shell. The fixture points the settings location at a temporary directory and connects one
// monitor, so a test that wants a remembered place has to write the state file before its first
// open call. Later opens in the same test meet the window already there.
shell::Monitor monitor(std::int32_t x, std::uint32_t w, std::uint32_t h) {
  return shell::Monitor{"M", {{x, 0}, {w, h}}, {{x, 0}, {w, h}}, 1.0, x == 0};
}

// Gives one member without outer braces, so a case can wrap it, join two with a comma or cut it
// short.
std::string entry(std::string_view label, std::string_view fields) {
  return "\"" + std::string(label) + "\":{" + std::string(fields) + "}";
}

// On the 1600 by 1000 monitor this spans x 200 to 1200 and y 100 to 800, well inside it.
constexpr std::string_view kSaved =
    R"("width":1000,"height":700,"x":200,"y":100,"maximized":false,"fullscreen":false)";

TEST(MinutesWindowPlacement, TheSavedEntryGivesSizeAndAPlaceOnAConnectedMonitor) {
  // Side by side: the first covers x 0 to 1600, the second x 1600 to 3520.
  const std::vector<shell::Monitor> two = {monitor(0, 1600, 1000), monitor(1600, 1920, 1080)};
  const MinutesWindowPlacement defaults;
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::vector<shell::Monitor> monitors;
    MinutesWindowPlacement expected;
  };
  // Two kinds of fallback. Text that does not parse, a missing entry or an unacceptable size gives
  // the defaults as a whole: the width 0 case also drops its maximized flag. A good size with a
  // place on no monitor loses only the place. At x -500 a width of 500 ends exactly at 0, so it
  // shares no area with the first monitor, while y -20 is kept because the rest of that window
  // overlaps the second one. The cut text ends inside the width, after its first digit.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, two, defaults},
      {"not an object", "[1,2]", two, defaults},
      {"cut short", "{" + entry("minutes", kSaved).substr(0, 20), two, defaults},
      {"no minutes entry", "{" + entry("main", kSaved) + "}", two, defaults},
      {"on the first monitor", "{" + entry("minutes", kSaved) + "}", two,
       {{1000, 700}, shell::Position{200, 100}, false, false}},
      {"on the second monitor, maximised",
       "{" + entry("minutes", R"("width":800,"height":600,"x":1700,"y":-20,"maximized":true,"fullscreen":true)") + "}",
       two, {{800, 600}, shell::Position{1700, -20}, true, true}},
      {"only touching a monitor's edge", "{" + entry("minutes", R"("width":500,"height":500,"x":-500,"y":0,"maximized":false,"fullscreen":false)") + "}",
       two, {{500, 500}, std::nullopt, false, false}},
      {"outside every monitor", "{" + entry("minutes", R"("width":900,"height":700,"x":9000,"y":9000,"maximized":false,"fullscreen":false)") + "}",
       two, {{900, 700}, std::nullopt, false, false}},
      {"no monitor known", "{" + entry("minutes", kSaved) + "}", {}, {{1000, 700}, std::nullopt, false, false}},
      {"width 0", "{" + entry("minutes", R"("width":0,"height":700,"x":0,"y":0,"maximized":true,"fullscreen":false)") + "}",
       two, defaults},
      {"absurd size", "{" + entry("minutes", R"("width":4000000,"height":700,"x":0,"y":0,"maximized":false,"fullscreen":false)") + "}",
       two, defaults},
      {"negative size", "{" + entry("minutes", R"("width":-900,"height":700,"x":0,"y":0,"maximized":false,"fullscreen":false)") + "}",
       two, defaults},
      // Another window's damaged entry costs that window only.
      {"another entry damaged",
       "{" + entry("main", R"("width":1,"height":1,"x":0,"y":0,"maximized":false)") + "," +
           entry("minutes", kSaved) + "}",
       two, {{1000, 700}, shell::Position{200, 100}, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // nullopt stands for a missing file. The view points into the case's own string, which
    // outlives the call.
    EXPECT_EQ(remembered_minutes_placement(
                  c.file ? std::optional<std::string_view>(*c.file) : std::nullopt, c.monitors),
              c.expected);
  }
}

class MinutesWindow : public testing::WindowCommandFixture {
 protected:
  MinutesWindow() : WindowCommandFixture(register_window_open_commands) {}
  // The base class goes first, because app_ belongs to it and is used right after.
  void SetUp() override {
    WindowCommandFixture::SetUp();
    app_->manage(std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{dir_.path()}));
    app_->set_monitors({monitor(0, 1600, 1000)});
  }
  // The stream is a temporary, so the file is flushed and closed when the statement ends, before
  // the command can read it.
  void save_state(const std::string& text) {
    std::ofstream(dir_.path() / ".window-state.json") << text;
  }
  testkit::TempDir dir_{"minutes-window"};
};

TEST_F(MinutesWindow, ANewWindowOpensAtItsDefaultsWithItsTitleAndLimits) {
  ASSERT_EQ(call_with("open_minutes_window", "{}"), "ok: null");
  auto minutes = app_->fake_window("minutes");
  ASSERT_TRUE(minutes);
  const auto& o = minutes->options();
  EXPECT_EQ(o.url.value, "pages/minutes.html");
  EXPECT_EQ(o.title, "Listening notes");
  EXPECT_EQ(o.inner_size, (shell::Size{900, 640}));
  ASSERT_TRUE(o.min_inner_size);
  EXPECT_EQ(*o.min_inner_size, (shell::Size{680, 480}));
  EXPECT_FALSE(o.max_inner_size);
  // No state file was written, so the position stays unset and the choice is left to the shell.
  EXPECT_FALSE(o.position);
  EXPECT_FALSE(o.maximized);
  EXPECT_FALSE(o.fullscreen);
  EXPECT_TRUE(*minutes->is_visible());
  EXPECT_TRUE(*minutes->is_focused());
  EXPECT_EQ(*minutes->inner_size(), (shell::Size{900, 640}));
}

TEST_F(MinutesWindow, ANewWindowOpensWhereItWasLeftAndLaterOpensReachTheSamePage) {
  save_state("{" + entry("minutes", R"("width":1000,"height":700,"x":200,"y":100,"maximized":true,"fullscreen":false)") + "}");
  ASSERT_EQ(call_with("open_minutes_window", R"({"request":{"workspaceId":"w1"}})"), "ok: null");
  auto minutes = app_->fake_window("minutes");
  ASSERT_TRUE(minutes);
  const auto& o = minutes->options();
  EXPECT_EQ(o.inner_size, (shell::Size{1000, 700}));
  EXPECT_EQ(o.position, (shell::Position{200, 100}));
  EXPECT_TRUE(o.maximized);
  EXPECT_EQ(o.init_scripts,
            std::vector<std::string>{R"(window.__MessengerMinutes_initialPayload__ = {"workspaceId":"w1"};)"});
  // Open already: the payload goes to the page without a new window; without one it only comes
  // forward.
  ASSERT_TRUE(minutes->hide());
  // The window exists by now, so this payload cannot travel in an initialisation script and is
  // sent as a script to the running page.
  ASSERT_EQ(call_with("open_minutes_window", R"({"request":{"workspaceId":"w2"}})"), "ok: null");
  ASSERT_EQ(call_with("open_minutes_window", "{}"), "ok: null");
  // The count includes one window besides minutes; a second Minutes window would make it three.
  EXPECT_EQ(app_->window_labels().size(), 2u);
  EXPECT_EQ(app_->fake_window("minutes"), minutes);
  // The page ran its initialisation script when it loaded, then the one later payload.
  ASSERT_EQ(minutes->scripts().size(), 2u);
  // The && makes the script do nothing on a page that has not defined its receive function yet.
  EXPECT_EQ(minutes->scripts()[1],
            R"(window.__MessengerMinutes_receive__ && window.__MessengerMinutes_receive__({"workspaceId":"w2"});)");
  // It was hidden before the two later opens, so they brought it back.
  EXPECT_TRUE(*minutes->is_visible());
}

}  // namespace
}  // namespace app::commands

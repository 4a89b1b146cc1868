// The unread count outside the window: the tray badge with its tooltip, and the launcher entry's
// count, through the commands of the running application.

#include <mutex>

#include "account_cmds_fixture.hpp"
#include "app/tray/tray_badge.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::testing {
namespace {

// Checks how an unread count and a connection state turn into badge and tooltip text, and then
// what the badge and launcher commands do with them. The text functions are called directly; the
// other tests start a fake application through with_app, call a command by name with JSON
// arguments and read the outcome from the answer or from what the fake recorded. The tray tests
// rely on the shared TrayState that the application's start has filled in.
TEST(TrayBadgeTexts, CountsAndConnectionStates) {
  struct Case {
    std::uint32_t count;
    bool disconnected;
    std::string badge;
    std::string tooltip;
  };
  for (const Case& c :
       {Case{0, false, "0", "Tovra"}, Case{3, false, "3", "Tovra (3)"},
        Case{0, true, "0", "Tovra - Disconnected"}, Case{99, false, "99", "Tovra (99)"},
        Case{150, true, "99+", "Tovra (150) - Disconnected"}}) {
    // The badge is capped while the tooltip keeps the full number: 150 gives "99+" but "(150)",
    // and 99 is still written out. A count of 0 leaves the parentheses out.
    EXPECT_EQ(tray::badge_text(c.count), c.badge);
    EXPECT_EQ(tray::tray_tooltip(c.count, c.disconnected), c.tooltip);
  }
}

TEST_F(AccountCommandsTest, TheTrayBadgeFollowsTheCountOnceTheTrayIsBuilt) {
  with_app(
      [&](shell::FakeApp& app) {
        // The application's start builds the tray.
        auto state = app.state<tray::TrayState>();
        ASSERT_TRUE(state);
        ASSERT_TRUE(app.tray());
        {
          // The lock ends with this block, so the test does not hold the mutex while the command
          // runs.
          std::lock_guard lock(state->mutex);
          ASSERT_TRUE(state->built);
          state->built = false;
        }
        auto before = call(app, "update_tray_badge", R"({"count":3,"syncStatus":null})");
        EXPECT_EQ(before.json(), R"("Tray icon not initialized")");
        {
          std::lock_guard lock(state->mutex);
          state->built = true;
        }

        struct Case {
          std::string args;
          std::pair<std::uint32_t, bool> badge;
        };
        // The status is compared exactly: "disconnected" sets the flag, while "Disconnected" and
        // null leave it false.
        for (const Case& c : {Case{R"({"count":7,"syncStatus":null})", {7, false}},
                              Case{R"({"count":0,"syncStatus":"disconnected"})", {0, true}},
                              Case{R"({"count":2,"syncStatus":"Disconnected"})", {2, false}}}) {
          auto answered = call(app, "update_tray_badge", c.args);
          ASSERT_TRUE(answered.ok()) << c.args << " " << answered.json();
          EXPECT_EQ(app.tray_badge(), c.badge) << c.args;
        }
        // A negative count fails instead of wrapping to a large unsigned number.
        EXPECT_FALSE(call(app, "update_tray_badge", R"({"count":-1})").ok());
      },
      false);
}

// The badge changes the tray icon and its tooltip, nothing else: the main window keeps its title
// whether or not a panel shows the tray.
TEST_F(AccountCommandsTest, TheTrayBadgeLeavesTheMainWindowsTitleAlone) {
  with_app(
      [&](shell::FakeApp& app) {
        auto main = app.window("main");
        ASSERT_TRUE(main);
        const std::string title = main->title().value_or("");
        for (bool shown : {false, true}) {
          app.set_tray_shown_by_desktop(shown);
          for (const char* args : {R"({"count":3,"syncStatus":null})",
                                   R"({"count":150,"syncStatus":"disconnected"})",
                                   R"({"count":0,"syncStatus":null})"}) {
            ASSERT_TRUE(call(app, "update_tray_badge", args).ok()) << args;
            EXPECT_EQ(main->title().value_or(""), title) << args << " shown " << shown;
          }
        }
        // The last call of both rounds sends 0 and null, so this badge shows that the commands did
        // reach the tray.
        EXPECT_EQ(app.tray_badge(), (std::pair<std::uint32_t, bool>{0, false}));
      },
      false);
}

TEST_F(AccountCommandsTest, TheLauncherCountNeedsTheMainWindow) {
  with_app(
      [&](shell::FakeApp& app) {
        auto shown = call(app, "update_desktop_unread", R"({"count":150})");
        EXPECT_TRUE(shown.ok()) << shown.json();
        EXPECT_FALSE(call(app, "update_desktop_unread", R"({"count":1.5})").ok());
        ASSERT_TRUE(app.window("main"));
        // Destroying the window comes last, because the calls above need it.
        ASSERT_TRUE(app.window("main")->destroy());
        EXPECT_EQ(call(app, "update_desktop_unread", R"({"count":0})").json(),
                  R"("main window not found")");
      },
      false);
}

}  // namespace
}  // namespace app::testing

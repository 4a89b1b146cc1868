// The settings file changed by something else while the app runs: its values are taken into the
// store, and the pages hear of a changed homeserver setting.

#include "app/signin/settings_file_watch.hpp"

#include <fstream>

#include "app/settings/settings.hpp"
#include "signin/session_commands_fixture.hpp"

namespace app::testing {
namespace {

TEST_F(SessionCommandsTest, ASettingsFileWrittenByAScriptIsTakenUpWhileTheAppRuns) {
  run_with([&](shell::FakeApp& app) {
    EXPECT_TRUE(settings::write_language(app, "en"));
    auto store = settings::open_store(app);
    EXPECT_TRUE(store);
    if (!store) return 1;
    const auto file = (*store)->path();
    // What a script writes after the app started, pointing it at a local homeserver.
    {
      std::ofstream out(file, std::ios::trunc);
      out << R"({"customHomeserverEnabled": true, "customHomeserver": "http://127.0.0.1:8008",)"
          << R"( "language": "en"})";
    }
    EXPECT_TRUE(pump_until(app, [&] {
      return call(app, "settings_get_custom_homeserver").json() ==
             R"({"enabled":true,"homeserver":"http://127.0.0.1:8008"})";
    }));
    EXPECT_TRUE(pump_until(
        app, [&] { return last_event(app, "settings:custom-homeserver-changed").has_value(); }));
    auto announced = last_event(app, "settings:custom-homeserver-changed");
    EXPECT_EQ(announced.value_or(""), R"({"enabled":true,"homeserver":"http://127.0.0.1:8008"})");

    // A file that is not a JSON object changes nothing; the next good one is taken up again.
    {
      std::ofstream out(file, std::ios::trunc);
      out << R"({"customHomeserverEnabled": fa)";
    }
    EXPECT_TRUE(signin::take_up_settings_file(app).empty());
    {
      std::ofstream out(file, std::ios::trunc);
      out << R"({"customHomeserverEnabled": false, "customHomeserver": "http://127.0.0.1:8008"})";
    }
    auto changed = signin::take_up_settings_file(app);
    EXPECT_EQ(changed, (std::vector<std::string>{"customHomeserverEnabled", "language"}));
    EXPECT_EQ(call(app, "settings_get_custom_homeserver").json(),
              R"({"enabled":false,"homeserver":"http://127.0.0.1:8008"})");
    return 0;
  });
}

}  // namespace
}  // namespace app::testing

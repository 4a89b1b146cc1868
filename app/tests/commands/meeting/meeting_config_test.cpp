// The effective meeting configuration against the fake shell, with the settings store in a
// fresh data folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/commands/meeting/meeting_config_commands.hpp"
#include "app/settings/settings.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::commands {
namespace {

// Sends matrix_get_effective_meeting_config through the command table and compares the complete
// reply text. The origin comes from the custom server when that is enabled together with developer
// mode, otherwise from the advertisement in the arguments, otherwise from a built-in constant. The
// fixture writes the three settings before a call, and the helpers below build the expected JSON.
// The first call is made before the application knows its data folder, so the order of steps in
// the test matters.
constexpr const char* kPage = "tovra://localhost/index.html";

class MeetingConfigCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = std::filesystem::temp_directory_path() /
            ("app-meeting-config-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Settings are kept on disk, so a folder left by an earlier run with the same process id would
    // bring its values along.
    std::filesystem::remove_all(data_);
    std::filesystem::create_directories(data_);
    auto table = std::make_shared<ipc::CommandTable>();
    register_meeting_config_commands(*table);
    shell::AppBuilder builder;
    builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
      return table->dispatch(app, std::move(invoke));
    });
    app_ = std::make_unique<shell::FakeApp>(std::move(builder));
    shell::WindowOptions o;
    o.label = "main";
    EXPECT_TRUE(app_->build_window(o));
  }
  void TearDown() override {
    // The application is dropped before the folder that holds its settings is removed.
    app_.reset();
    std::filesystem::remove_all(data_);
  }
  // The values are raw JSON text, so a server is passed with its quotes, while the two switches
  // are bare true or false. The store can be opened only after a SettingsLocation is managed.
  void settings(std::string_view enabled, std::string_view server, std::string_view dev) {
    auto store = app::settings::open_store(*app_);
    ASSERT_TRUE(store) << store.error().display();
    ASSERT_TRUE((*store)->update({{"customMeetingServerEnabled", std::string(enabled)},
                                  {"customMeetingServer", std::string(server)},
                                  {"devMode", std::string(dev)}}));
  }
  std::string call(std::string args) {
    auto c = app_->invoke("main", kPage, "matrix_get_effective_meeting_config", std::move(args));
    EXPECT_TRUE(c.answered());
    // The prefix keeps a success and an error with the same JSON apart, so one string comparison
    // covers both outcome and content.
    return (c.ok() ? "ok: " : "error: ") + c.json();
  }

  std::filesystem::path data_;
  std::unique_ptr<shell::FakeApp> app_;
};

// The text is compared exactly, so the order of the keys counts. The origin is inserted without
// escaping.
std::string answer(std::string_view origin, bool seamless) {
  return R"(ok: {"origin":")" + std::string(origin) + R"(","seamlessLogin":)" +
         (seamless ? "true" : "false") + "}";
}
// The reason appears twice: bare as the argument and behind a fixed prefix in the message.
std::string invalid(std::string_view text) {
  return R"(error: {"arg":")" + std::string(text) + R"(","code":"InvalidArgument",)" +
         R"("message":"invalid argument: )" + std::string(text) + R"("})";
}
std::string advertised(std::string_view base_url, bool seamless) {
  return R"({"advertised":{"baseUrl":")" + std::string(base_url) + R"(","seamlessLogin":)" +
         (seamless ? "true" : "false") + "}}";
}

TEST_F(MeetingConfigCommand, TheOriginComesFromTheCustomServerTheAdvertisementOrTheDefault) {
  // Without a settings store the call fails as a whole.
  EXPECT_EQ(call("{}"),
            R"(error: {"arg":"open settings store: the application data folder is not known",)"
            R"("code":"Storage","message":"storage error: open settings store: the )"
            R"(application data folder is not known"})");
  // From here on the settings store can be opened. Managing the location any earlier would make
  // the failure above impossible to observe.
  app_->manage(std::make_shared<app::settings::SettingsLocation>(
      app::settings::SettingsLocation{data_}));
  struct Case {
    std::string enabled, server, dev, args, answer;
  };
  const std::vector<Case> cases = {
      {"false", R"("")", "false", "{}", answer("https://meet.tovra.chat/", false)},
      {"false", R"("")", "false", R"({"advertised":null})", answer("https://meet.tovra.chat/", false)},
      {"false", R"("")", "false", "[1]", answer("https://meet.tovra.chat/", false)},
      {"false", R"("")", "false", advertised("https://Meet.Example:8443", true),
       answer("https://meet.example:8443/", true)},
      {"false", R"("")", "false", advertised("https://meet.example:443/", true),
       answer("https://meet.example/", true)},
      // The custom server needs developer mode too.
      {"true", R"("https://custom.example")", "false", advertised("https://meet.example", true),
       answer("https://meet.example/", true)},
      {"true", R"("  https://custom.example  ")", "true", advertised("https://meet.example", true),
       answer("https://custom.example/", false)},
      {"true", R"("")", "true", "{}", invalid("Meeting origin: relative URL without a base")},
      {"false", R"("")", "false", advertised("http://meet.example", false),
       invalid("invalid Meeting origin")},
      {"false", R"("")", "false", advertised("https://meet.example/room", false),
       invalid("invalid Meeting origin")},
      {"false", R"("")", "false", advertised("https://meet.example/?a=1", false),
       invalid("invalid Meeting origin")},
      {"false", R"("")", "false", advertised("https://u:p@meet.example", false),
       invalid("invalid Meeting origin")},
      {"false", R"("")", "false", R"({"advertised":{"baseUrl":"https://meet.example"}})",
       R"(error: "invalid args `advertised` for command `matrix_get_effective_meeting_config`: )"
       R"(missing field `seamlessLogin`")"},
      {"false", R"("")", "false", R"({"advertised":["https://meet.example",true]})",
       answer("https://meet.example/", true)},
  };
  for (const Case& c : cases) {
    // All three settings are written again for each row, so no row depends on the one before it.
    settings(c.enabled, c.server, c.dev);
    EXPECT_EQ(call(c.args), c.answer) << c.server << " " << c.args;
  }
  // The built-in origin is a constant: nothing the application manages replaces it.
  settings("false", R"("")", "false");
  EXPECT_EQ(call("{}"), answer(meeting::kDefaultMeetingOrigin, false));
  EXPECT_EQ(meeting::kDefaultMeetingOrigin, "https://meet.tovra.chat/");
  // Parsing the constant must give back the same text. Otherwise the default answer would be
  // spelled differently from an advertised one for the same server.
  auto parsed = meeting::parse_meeting_origin(meeting::kDefaultMeetingOrigin);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, meeting::kDefaultMeetingOrigin) << "the constant is already normalised";
}

}  // namespace
}  // namespace app::commands

// The log and runtime commands through the dispatcher against the fake shell, with the log
// lines they write captured.

#include "app/commands/app_shell/app_log.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "base/log/log.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::commands {
namespace {

// Runs the log, crash report, clipboard, restart and log folder commands and checks both the JSON
// they answer and the log lines they leave behind. The first two tests call the text helpers
// directly. The others share a fixture that installs a capturing logger, fills a command table and
// makes that table the invoke handler of a fake app. A test then sends a command name and JSON
// arguments through call(), and reads the captured output through lines(). The logger is
// process-wide, so it is installed in SetUp and taken out again in TearDown.
constexpr const char* kPage = "tovra://localhost/index.html";

// Error answers are JSON strings, so the expected text has to be escaped the same way: the quotes
// around boom in an expected message become \" in the answer.
std::string quote(std::string_view text) {
  return base::json::Value(text).to_string();
}

TEST(ClipLogText, SingleLineAndCutAtACharacterBoundary) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  const std::string e_acute = "\xC3\xA9";  // two bytes
  // The limit counts bytes, and the ellipsis is added on top of it: 65 letters at limit 64 give 64
  // letters plus the ellipsis. A carriage return and a line feed become one space each, which is
  // why "a\r\nb" ends up with two. A cut never splits a character: 62 letters and the two-byte one
  // fill 64 bytes exactly and stay, while the four-byte one after "ab" would end at byte 6 and is
  // dropped whole.
  const std::vector<Case> cases = {
      {"a\r\nb", 10, "a  b"},
      {std::string(64, 's'), 64, std::string(64, 's')},
      {std::string(65, 's'), 64, std::string(64, 's') + "\u2026"},
      // Byte 64 falls inside the two-byte character that starts at byte 63.
      {std::string(63, 's') + e_acute + "x", 64, std::string(63, 's') + "\u2026"},
      {std::string(62, 's') + e_acute + "xy", 64, std::string(62, 's') + e_acute + "\u2026"},
      // A four-byte character straddling the limit.
      {"ab\xF0\x9F\x98\x80", 4, "ab\u2026"},
      {"", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(clip_log_text(c.text, c.limit), c.expected) << c.text;
}

TEST(FrontendLogLevel, NamesAfterTrimmingAndLowering) {
  using L = base::log::Level;
  // Trimming also covers Unicode spaces, here the ideographic space and the no-break space. A name
  // that is not recognised falls back to info rather than failing, and that includes "trace",
  // "fatal" and the empty string. Space inside a word is kept, so "err or" matches nothing.
  const std::vector<std::pair<std::string, L>> cases = {
      {"debug", L::kDebug},
      {" Warning ", L::kWarn},
      {"WARN", L::kWarn},
      {"ERROR", L::kError},
      {"\u3000error\u00A0", L::kError},
      {"Info", L::kInfo},
      {"trace", L::kInfo},
      {"fatal", L::kInfo},
      {"", L::kInfo},
      {"err or", L::kInfo},
  };
  for (const auto& [text, level] : cases) EXPECT_EQ(frontend_log_level(text), level) << text;
}

class AppLogCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    logger_ = std::make_shared<base::log::Logger>(
        base::log::LoggerOptions{.filter = base::log::Filter::default_filter(),
                                 .color = false,
                                 .clock = {},
                                 .output = [this](std::string&& line) {
                                   std::lock_guard lock(mutex_);
                                   lines_.push_back(std::move(line));
                                 }});
    // A fatal failure in SetUp makes gtest skip the test body, which would otherwise use an app_
    // that was never created.
    ASSERT_TRUE(base::log::install_logger(logger_));
    // Shared because the invoke handler keeps its own reference to the table after SetUp has
    // returned.
    auto table = std::make_shared<ipc::CommandTable>();
    register_app_log_commands(*table);
    shell::AppBuilder builder;
    // The identifier, the third value, comes back as a folder name in the log directory test.
    builder.info({"Tovra", "1.0.0", "tamsi.messenger"});
    builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
      return table->dispatch(app, std::move(invoke));
    });
    app_ = std::make_unique<shell::FakeApp>(std::move(builder));
  }
  // Runs before the fixture's members are destroyed, while the lines_ and mutex_ that the callback
  // uses still exist.
  void TearDown() override { base::log::uninstall_logger(logger_.get()); }

  shell::FakeCall call(std::string command, std::string args = "{}") {
    auto c = app_->invoke("main", kPage, std::move(command), std::move(args));
    EXPECT_TRUE(c.answered());  // synchronous: answered inside the call
    return c;
  }
  // Hands out a copy taken under the lock, so a test can examine the lines without holding the
  // mutex.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // Members are destroyed in reverse order, so declaring the mutex and the lines first keeps them
  // alive until the app and the fixture's hold on the logger are gone.
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::shared_ptr<base::log::Logger> logger_;
  std::unique_ptr<shell::FakeApp> app_;
};

TEST_F(AppLogCommands, FrontendLineIsLoggedAtItsLevelUnderItsTarget) {
  // In the raw literal \r\n is a JSON escape, so the command receives a real carriage return and
  // line feed and has to flatten them itself.
  auto c = call("app_log_frontend", R"({"level":" Warning ","message":"a\r\nb"})");
  EXPECT_EQ(c.json(), "null");
  auto written = lines();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_NE(written[0].find("WARN"), std::string::npos) << written[0];
  EXPECT_NE(written[0].find("app::frontend"), std::string::npos) << written[0];
  EXPECT_NE(written[0].find("a  b"), std::string::npos) << written[0];
}

TEST_F(AppLogCommands, ArgumentErrorsLogNothing) {
  struct Case {
    std::string command, args, answer;
  };
  // The answer names the argument and the command, then the reason. A null message is refused
  // here, although the crash report test below passes null for the stack and is accepted.
  for (const Case& c : std::vector<Case>{
           {"app_log_frontend", R"({"message":"m"})",
            "invalid args `level` for command `app_log_frontend`: command app_log_frontend "
            "missing required key level"},
           {"app_log_frontend", R"({"level":"info","message":3})",
            "invalid args `message` for command `app_log_frontend`: invalid type: integer `3`, "
            "expected a string"},
           {"app_log_crash", R"({"report":{"message":null}})",
            "invalid args `report` for command `app_log_crash`: invalid type: null, expected a "
            "string"},
           {"app_log_crash", R"({"report":"boom"})",
            "invalid args `report` for command `app_log_crash`: invalid type: string \"boom\", "
            "expected struct FrontendCrashReport"},
           {"edit_clipboard", R"({})",
            "invalid args `action` for command `edit_clipboard`: command edit_clipboard missing "
            "required key action"},
       }) {
    auto answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok()) << c.args;
    EXPECT_EQ(answer.json(), quote(c.answer)) << c.args;
  }
  // Checked once after the loop, so a line written by any of the cases fails the test.
  EXPECT_TRUE(lines().empty());
}

TEST_F(AppLogCommands, CrashReportIsOneErrorRecordWithItsEightFieldsInOrder) {
  // An empty report is valid: it still produces a full record, with the eight keys present.
  EXPECT_EQ(call("app_log_crash", R"({"report":{}})").json(), "null");
  // The unknown key "extra" is ignored, and a null stack counts as a missing one.
  EXPECT_EQ(call("app_log_crash", R"({"report":{"source":"boundary","message":"x\ny","stack":null,)"
                                  R"("componentStack":"at A","route":"/chat","windowLabel":"main",)"
                                  R"("appVersion":"1.0","platform":"linux","extra":1}})")
                .json(),
            "null");
  // The array form, by position.
  EXPECT_EQ(call("app_log_crash", R"({"report":["s","m",null,null,"r","w","v","p"]})").json(),
            "null");
  auto written = lines();
  ASSERT_EQ(written.size(), 3u);
  const std::vector<std::string> keys = {"source=",   "route=",   "window=", "app_version=",
                                         "platform=", "message=", "stack=",  "component_stack="};
  for (const std::string& line : written) {
    EXPECT_NE(line.find("ERROR"), std::string::npos) << line;
    EXPECT_NE(line.find("app::frontend_crash"), std::string::npos) << line;
    EXPECT_NE(line.find("frontend crash"), std::string::npos) << line;
    // Each search starts just past the previous match, which is what enforces the order. The
    // leading space matters too: without it "stack=" would also match inside "component_stack=".
    std::size_t at = 0;
    for (const std::string& key : keys) {
      std::size_t found = line.find(" " + key, at);
      ASSERT_NE(found, std::string::npos) << key << " in " << line;
      at = found + 1;
    }
  }
  // The line break in the message was written as a space, so the record stays on one line.
  EXPECT_NE(written[1].find("x y"), std::string::npos) << written[1];
  EXPECT_NE(written[1].find("at A"), std::string::npos) << written[1];
}

TEST_F(AppLogCommands, EditActionsGoToTheFocusedWindowOnly) {
  shell::WindowOptions options;
  options.label = "main";
  ASSERT_TRUE(app_->build_window(options));
  auto main = app_->fake_window("main");
  // The edit goes to whichever window has focus, so without this step there would be no target for
  // the paste.
  ASSERT_TRUE(main && main->focus());
  EXPECT_EQ(call("edit_clipboard", R"({"action":"paste"})").json(), "true");
  // Action names are matched exactly, without the trimming and lowering that log levels get, and
  // an unknown one answers false instead of an error.
  EXPECT_EQ(call("edit_clipboard", R"({"action":"Copy"})").json(), "false");
  EXPECT_EQ(call("edit_clipboard", R"({"action":" copy"})").json(), "false");
  EXPECT_EQ(main->edits(), (std::vector<shell::EditAction>{shell::EditAction::Paste}));
}

// Without the updater's hook the restart is still the update's relaunch; with nothing known of
// the launch it cannot be scheduled, says so, and the shell's own restart runs.
TEST_F(AppLogCommands, RestartWithoutTheUpdatersHookTriesTheRelaunchFirst) {
  EXPECT_EQ(call("app_restart").json(), "null");
  EXPECT_TRUE(app_->restart_requested());
  auto written = lines();
  // The failed relaunch shows up only as this one warning, which carries both the failure and its
  // reason; the page still gets null.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_NE(written[0].find("WARN"), std::string::npos) << written[0];
  EXPECT_NE(written[0].find("failed to schedule the macOS update restart"), std::string::npos)
      << written[0];
  EXPECT_NE(written[0].find("the executable's path is not known"), std::string::npos)
      << written[0];
}

TEST_F(AppLogCommands, RestartAndLogFolder) {
  // Neither command here reads arguments, so an array, a null and an empty object are equally
  // accepted.
  EXPECT_EQ(call("app_restart", "[1]").json(), "null");
  EXPECT_TRUE(app_->restart_requested());

  // The process id keeps test processes running at the same time out of each other's folder.
  auto root =
      std::filesystem::temp_directory_path() / ("tovra-app-log-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  const char* previous = std::getenv("XDG_STATE_HOME");
  // Copied before setenv, which may invalidate the pointer getenv returned. Afterwards the pointer
  // only tells whether the variable was set at all, so an empty value is restored as empty and not
  // removed.
  std::string saved = previous ? previous : "";
  setenv("XDG_STATE_HOME", root.c_str(), 1);
  auto first = call("app_open_log_directory", "null");
  auto second = call("app_open_log_directory");
  // Restored before the checks, so later tests in this process do not inherit the temporary
  // folder.
  if (previous) {
    setenv("XDG_STATE_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_STATE_HOME");
  }
  const std::string dir = (root / "tamsi.messenger" / "logs").string();
  EXPECT_EQ(first.json(), quote(dir));
  EXPECT_EQ(second.json(), quote(dir));
  // The root was removed beforehand, so the command itself must have created the folder; the
  // second call finds it there and gives the same answer.
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_EQ(app_->revealed_paths(), (std::vector<std::string>{dir, dir}));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace app::commands

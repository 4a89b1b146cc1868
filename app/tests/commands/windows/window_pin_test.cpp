// The pin commands of auxiliary windows against the fake shell, with the settings store in a
// fresh data folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/commands/windows/window_pin_commands.hpp"
#include "app/settings/settings.hpp"
#include "shell/fake/fake_app.hpp"
#include "support/log_capture.hpp"

namespace app::commands {
namespace {

// Given as the calling page's address with each command, whichever window the call comes from.
constexpr const char* kPage = "tovra://localhost/index.html";

// Sends the pin commands through a real command table into the fake application. `SetUp` does not
// tell the application where its settings are: a test that wants a store calls `manage_settings`
// first, and one that leaves it out runs without a store.
class WindowPinCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs side by side out of each other's folder. Process
    // ids come round again, so what an earlier run may have left there is removed first.
    data_ = std::filesystem::temp_directory_path() /
            ("app-window-pin-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(data_);
    std::filesystem::create_directories(data_);
    // Shared, because the handler outlives this function: the lambda holds its own reference and
    // keeps the table alive as long as the application keeps the handler.
    auto table = std::make_shared<ipc::CommandTable>();
    register_window_pin_commands(*table);
    shell::AppBuilder builder;
    builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
      return table->dispatch(app, std::move(invoke));
    });
    app_ = std::make_unique<shell::FakeApp>(std::move(builder));
  }
  void TearDown() override {
    // The application goes first, so nothing it owns can still be using the folder when it is
    // removed.
    app_.reset();
    std::filesystem::remove_all(data_);
  }
  void manage_settings() {
    app_->manage(std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{data_}));
  }
  // The label is moved into the options, so the lookup reads it from there; the parameter no
  // longer holds it.
  std::shared_ptr<shell::FakeWindow> window(std::string label) {
    shell::WindowOptions o;
    o.label = std::move(label);
    EXPECT_TRUE(app_->build_window(o));
    return app_->fake_window(o.label);
  }
  // Expects the answer to be there when `invoke` returns, then gives it as "ok: " or "error: " and
  // its JSON.
  std::string call(const std::string& label, const std::string& command,
                   std::string args = "{}") {
    auto c = app_->invoke(label, kPage, command, std::move(args));
    EXPECT_TRUE(c.answered());
    return (c.ok() ? "ok: " : "error: ") + c.json();
  }
  // Opens the store anew and returns the text under the pins key as it stands, so tests can
  // compare the order of the entries and notice any rewrite.
  std::optional<std::string> stored_pins() {
    auto store = settings::open_store(*app_);
    EXPECT_TRUE(store);
    return store ? (*store)->get(std::string(kWindowPinsKey)) : std::nullopt;
  }

  std::filesystem::path data_;
  std::unique_ptr<shell::FakeApp> app_;
};

TEST_F(WindowPinCommands, OnlyPinnableWindowsMayPin) {
  manage_settings();
  struct Case {
    std::string label;
    bool pinnable;
  };
  // "task-board-" is matched as a prefix, hyphen included: the bare prefix passes and
  // "task-boardx" does not.
  for (const Case& c : std::vector<Case>{{"code-view", true},
                                         {"task-board-abc", true},
                                         {"task-board-", true},
                                         {"task-boardx", false},
                                         {"room-schedule-1", true},
                                         {"html-preview", false},
                                         {"main", false}}) {
    auto w = window(c.label);
    const std::string refused = R"(error: "window )" + c.label + R"( cannot be pinned")";
    EXPECT_EQ(call(c.label, "set_window_pin", R"({"pinned":true})"),
              c.pinnable ? "ok: true" : refused)
        << c.label;
    // Asking for the state is refused for the same windows as setting it, with the same message.
    EXPECT_EQ(call(c.label, "window_pin_state"), c.pinnable ? "ok: true" : refused) << c.label;
    EXPECT_EQ(w->is_always_on_top().value_or(false), c.pinnable) << c.label;
  }
  // Sorted by label and not by the order of the calls, in which the task boards came before the
  // room schedule. The refused labels left no entry.
  EXPECT_EQ(stored_pins(), R"({"code-view":true,"room-schedule-1":true,"task-board-":true,)"
                           R"("task-board-abc":true})");
  // The code-view window from the loop is still open and may pin, so the missing argument is the
  // cause of this error.
  EXPECT_EQ(call("code-view", "set_window_pin", "{}"),
            R"(error: "invalid args `pinned` for command `set_window_pin`: command )"
            R"(set_window_pin missing required key pinned")");
}

TEST_F(WindowPinCommands, UnpinningKeepsTheLabelAndABadStoredValueIsReplaced) {
  manage_settings();
  auto w = window("event-source");
  window("media-preview");
  // A stored value that is not a boolean costs that entry alone.
  {
    auto store = settings::open_store(*app_);
    ASSERT_TRUE(store);
    ASSERT_TRUE((*store)->update(
        {{std::string(kWindowPinsKey), R"({"code-view":"yes","tool-call-detail":true})"}}));
  }
  EXPECT_EQ(call("event-source", "set_window_pin", R"({"pinned":true})"), "ok: true");
  // "code-view" held the string "yes" and is dropped by the rewrite; the valid "tool-call-detail"
  // survives next to the new entry.
  EXPECT_EQ(stored_pins(), R"({"event-source":true,"tool-call-detail":true})");
  ASSERT_TRUE((*settings::open_store(*app_))
                  ->update({{std::string(kWindowPinsKey), R"({"code-view":"yes"})"}}));
  EXPECT_EQ(call("event-source", "set_window_pin", R"({"pinned":true})"), "ok: true");
  EXPECT_EQ(stored_pins(), R"({"event-source":true})");
  EXPECT_EQ(call("media-preview", "set_window_pin", R"({"pinned":true})"), "ok: true");
  EXPECT_EQ(call("event-source", "set_window_pin", R"({"pinned":false})"), "ok: false");
  // Unpinning stores false and does not remove the entry.
  EXPECT_EQ(stored_pins(), R"({"event-source":false,"media-preview":true})");
  // The state is the window's own level, not the setting.
  EXPECT_EQ(call("event-source", "window_pin_state"), "ok: false");
  // Changes the level behind the command's back: the store still says false, and the state must
  // answer true.
  ASSERT_TRUE(w->set_always_on_top(true));
  EXPECT_EQ(call("event-source", "window_pin_state"), "ok: true");

  EXPECT_EQ(parse_window_pins(nullptr).size(), 0u);
  for (std::string bad : {"[]", "true", "not json"}) {
    EXPECT_TRUE(parse_window_pins(&bad).empty()) << bad;
  }
  // Of the four entries the two booleans are kept, false included; the number and the null are
  // skipped without losing the rest.
  std::string mixed = R"({"a":true,"b":1,"c":false,"d":null})";
  EXPECT_EQ(parse_window_pins(&mixed), (std::map<std::string, bool>{{"a", true}, {"c", false}}));
}

// A pin that cannot be saved is reported, and the window is back at the level it had.
TEST_F(WindowPinCommands, AFailedSaveIsReportedAndTheWindowKeepsItsLevel) {
  // The data folder is a file: the store opens empty, and nothing can be saved below it.
  std::filesystem::remove_all(data_);
  // The temporary stream closes at the end of the statement, so the file is in place before the
  // store is first opened.
  std::ofstream(data_) << "x";
  manage_settings();
  auto w = window("code-view");
  testing::LogCapture logs;
  const std::string answer = call("code-view", "set_window_pin", R"({"pinned":true})");
  // Just the start is compared, since the rest is the cause of the failed write and depends on the
  // system.
  EXPECT_TRUE(answer.starts_with(R"(error: "save window pins: )")) << answer;
  EXPECT_TRUE(logs.has({"WARN", "failed to save window pins", "error="}));
  EXPECT_TRUE(logs.has({"WARN", "failed to toggle window pin", "error=\"save window pins: ",
                        "label=\"code-view\""}));
  EXPECT_FALSE(w->is_always_on_top().value_or(true));
  // The failed pin must not linger in what is read afterwards either, or a later restore would
  // bring it back.
  EXPECT_TRUE(read_window_pins(*app_).empty());
}

// Restoring takes the pinned state of the label from all stored pins, a label not stored as
// not pinned.
TEST_F(WindowPinCommands, ReadingThePinsAnswersEveryStoredLabel) {
  manage_settings();
  EXPECT_TRUE(read_window_pins(*app_).empty());
  {
    auto store = settings::open_store(*app_);
    ASSERT_TRUE(store);
    ASSERT_TRUE((*store)->update(
        {{std::string(kWindowPinsKey), R"({"code-view":true,"event-source":false})"}}));
  }
  EXPECT_EQ(read_window_pins(*app_),
            (std::map<std::string, bool>{{"code-view", true}, {"event-source", false}}));
  // The three labels cover a stored true, a stored false and no entry at all.
  EXPECT_TRUE(restore_window_pin(*app_, "code-view"));
  EXPECT_FALSE(restore_window_pin(*app_, "event-source"));
  EXPECT_FALSE(restore_window_pin(*app_, "media-preview"));
}

// Restoring reads the stored pins and writes nothing, not even for a window that takes no pin.
TEST_F(WindowPinCommands, RestoringAPinLeavesTheStoredPinsAsTheyAre) {
  manage_settings();
  // "html-preview" is stored as pinned though such a window takes no pin. Restoring must answer
  // false for it and still leave the entry, so the text is compared unchanged at the end.
  const std::string stored = R"({"code-view":true,"html-preview":true})";
  {
    auto store = settings::open_store(*app_);
    ASSERT_TRUE(store);
    ASSERT_TRUE((*store)->update({{std::string(kWindowPinsKey), stored}}));
  }
  EXPECT_TRUE(restore_window_pin(*app_, "code-view"));
  EXPECT_FALSE(restore_window_pin(*app_, "html-preview"));
  EXPECT_EQ(stored_pins(), stored);
}

TEST_F(WindowPinCommands, WithoutASettingsStoreThePinStillApplies) {
  auto w = window("tool-call-detail");
  {
    // Restoring the pin without a store: not pinned, and nothing to warn about.
    testing::LogCapture restoring;
    // The check below is for a message that is absent, and it would pass for nothing if the
    // capture were not in place.
    ASSERT_TRUE(restoring.installed());
    EXPECT_FALSE(restore_window_pin(*app_, "tool-call-detail"));
    EXPECT_FALSE(restoring.has({"failed to open settings store for window pin"}));
  }
  testing::LogCapture logs;
  // The pin applies to the window even though it cannot be remembered. Here, unlike in the restore
  // above, the absent store is worth a warning.
  EXPECT_EQ(call("tool-call-detail", "set_window_pin", R"({"pinned":true})"), "ok: true");
  EXPECT_TRUE(
      logs.has({"WARN", "failed to open settings store for window pin", "tool-call-detail"}));
  EXPECT_TRUE(w->is_always_on_top().value_or(false));
  ASSERT_TRUE(w->destroy());
  // The label no longer names a window, so the command fails before it comes to whether the window
  // may be pinned.
  EXPECT_EQ(call("tool-call-detail", "window_pin_state"),
            R"(error: "current webview is not a WebviewWindow")");
}

}  // namespace
}  // namespace app::commands

// The recorder sync commands that need no pen and no session, against the fake shell and a
// runtime ledger in a fresh data folder.
#include "app/commands/minutes/minutes_recorder_sync_commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/commands/core/app_state.hpp"
#include "minutes/ledger/runtime_ledger.hpp"
#include "minutes/recorder_sync/runner.hpp"
#include "app/settings/settings.hpp"
#include "base/runtime/runtime.hpp"
#include "shell/fake/fake_app.hpp"

namespace app::commands {
namespace {

// Invokes two recorder sync commands as a page would and checks what they leave behind: one sets a
// process-wide flag, the other changes the ledger on disk. SetUp routes the fake app's invocations
// into a command table and manages the runtime, the settings folder and the app state. The ledger
// test opens the same ledger itself, under minutes in that folder, before and after the command.
constexpr const char* kPage = "tovra://localhost/index.html";

class RecorderSyncCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = std::filesystem::temp_directory_path() / ("app-recorder-sync-" + std::to_string(::getpid()));
    std::filesystem::remove_all(data_);
    std::filesystem::create_directories(data_);
    auto table = std::make_shared<ipc::CommandTable>();
    register_minutes_recorder_sync_commands(*table);
    shell::AppBuilder builder;
    // The handler captures the shared pointer by value, which keeps the table alive after SetUp
    // returns.
    builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
      return table->dispatch(app, std::move(invoke));
    });
    app_ = std::make_unique<shell::FakeApp>(std::move(builder));
    app_->manage(runtime_);
    app_->manage(std::make_shared<settings::SettingsLocation>(settings::SettingsLocation{data_}));
    app_->manage(std::make_shared<AppState>(*app_, nullptr, false));
  }
  void TearDown() override {
    runtime_->shutdown();
    std::filesystem::remove_all(data_);
  }
  std::string call(const std::string& command) {
    auto c = app_->invoke("main", kPage, command, "{}");
    // Runs main-thread work while waiting, since an answer may depend on it; 500 waits of 5 ms
    // give up after about 2.5 s.
    for (int i = 0; i < 500 && !c.answered(); ++i) app_->fake_main_thread().wait_and_run(std::chrono::milliseconds(5));
    app_->fake_main_thread().run_pending();
    // ASSERT_TRUE would not compile here, as it returns nothing from a function that returns a
    // string.
    EXPECT_TRUE(c.answered());
    return (c.ok() ? "ok: " : "error: ") + c.json();
  }

  std::filesystem::path data_;
  std::shared_ptr<base::Runtime> runtime_ = std::make_shared<base::Runtime>();
  std::unique_ptr<shell::FakeApp> app_;
};

TEST_F(RecorderSyncCommands, CancelSetsTheFlagARunReads) {
  // The flag outlives a test, so it is cleared first to prove the command set it, and again at the
  // end for whatever runs next.
  minutes::recorder_sync::recorder_sync_cancelled = false;
  EXPECT_EQ(call("minutes_recorder_sync_cancel"), "ok: null");
  EXPECT_TRUE(minutes::recorder_sync::recorder_sync_cancelled.load());
  minutes::recorder_sync::recorder_sync_cancelled = false;
}

TEST_F(RecorderSyncCommands, ClearRestorePendingForgetsEveryOwedRestore) {
  {
    auto ledger = minutes::ledger::RuntimeLedger::open(data_ / "minutes").value();
    // Two batches, so that clearing just one would fail. The block closes this ledger before the
    // command runs.
    for (const char* id : {"b1", "b2"}) {
      ASSERT_TRUE(ledger.insert_recorder_sync_batch(
          {id, "0123456789abcdef0123456789abcdef", "ws1", "tovra", "pen-1", std::nullopt, "restoring_network"}));
      ASSERT_TRUE(ledger.set_recorder_sync_network_restore_pending(id, true));
    }
  }
  EXPECT_EQ(call("minutes_recorder_sync_clear_restore_pending"), "ok: null");
  auto ledger = minutes::ledger::RuntimeLedger::open(data_ / "minutes").value();
  EXPECT_TRUE(ledger.recorder_sync_batches_with_restore_pending().value().empty());
}

}  // namespace
}  // namespace app::commands
